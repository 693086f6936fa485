// The Connect dialog without its widgets: the server's host and port, the save-to-quick-list flag,
// the quick list shown newest first and what picking one of its items puts into the two fields.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/data_exchange.h"
#include "viewer/core/remote_settings.h"

namespace halv::lindqvar {

struct ConnectForm {
  std::string host;
  std::string port;
  bool save_to_quick_list = false;
};

// What OK gives back.
struct ConnectValues {
  std::string host;
  int port = 81;
  bool save_to_quick_list = false;
};

ConnectForm ConnectFormFrom(std::string_view host, int port);

enum class ConnectField { kHost, kPort };

struct ConnectRefusal {
  ConnectField field;
  std::string message;
};

// The host first (at most 256 characters), then the port (an integer from 0 to 65535).
// Accepted: `values` takes the form over and the result is none; refused: `values` is untouched.
std::optional<ConnectRefusal> TakeConnectForm(const ConnectForm& form,
                                              const DataExchangeTexts& texts,
                                              ConnectValues& values);

// The quick list's items, newest first (item k is entry count - 1 - k of `history`).
std::vector<std::string> QuickListItems(const std::vector<std::string>& history);
// The host and port texts item `item` puts into the fields; none for no selection (-1) or an
// item the list does not have.
std::optional<HostPortText> QuickListChoice(const std::vector<std::string>& history, int item);

}  // namespace halv::lindqvar
