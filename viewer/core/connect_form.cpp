/*
 * Turns the dialog's text fields into checked connection values, and maps quick-list rows back
 * onto a history stored oldest first.
 */
#include "viewer/core/connect_form.h"

namespace halv::lindqvar {

ConnectForm ConnectFormFrom(std::string_view host, int port) {
  return {std::string(host), std::to_string(port), false};
}

std::optional<ConnectRefusal> TakeConnectForm(const ConnectForm& form,
                                              const DataExchangeTexts& texts,
                                              ConnectValues& values) {
  FieldCheck check = CheckLength(form.host, kMaxFieldChars, texts);
  if (!check.ok()) return ConnectRefusal{ConnectField::kHost, check.message};
  // A local takes the parsed port, so nothing reaches the caller's values until both fields have
  // passed.
  int port = 0;
  check = CheckInteger(form.port, kPortLowest, kPortHighest, texts, port);
  if (!check.ok()) return ConnectRefusal{ConnectField::kPort, check.message};
  values.host = form.host;
  values.port = port;
  values.save_to_quick_list = form.save_to_quick_list;
  return std::nullopt;
}

std::vector<std::string> QuickListItems(const std::vector<std::string>& history) {
  return {history.rbegin(), history.rend()};
}

std::optional<HostPortText> QuickListChoice(const std::vector<std::string>& history, int item) {
  // An empty history fails this test for every item, so the subtraction below cannot wrap; with
  // three entries, item 0 reads history[2].
  if (item < 0 || static_cast<std::size_t>(item) >= history.size()) return std::nullopt;
  return SplitHostPort(history[history.size() - 1 - static_cast<std::size_t>(item)]);
}

}  // namespace halv::lindqvar
