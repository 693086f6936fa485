/*
 * Composes mail requests from the settings and texts, and sends nothing itself. Both makers build
 * their body sentence and hand it to one helper, which fills in sender, recipient and subject; the
 * motion mail then adds its picture fields. Splitting an address list is a separate step: a
 * request carries the address setting unsplit.
 */
#include "station/notify/event_mails.h"

#include <algorithm>

#include "common/language.h"

namespace halv {
namespace {

std::string LocalTimeText(const std::tm& now) {
  char text[64];
  const size_t n = std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &now);
  return std::string(text, n);
}

std::string UpToAt(std::string_view address) {
  // Without an "@" find gives npos, and substr then keeps the whole text.
  return std::string(address.substr(0, address.find('@')));
}

// Everything the two mails share: sender, recipient and the subject rule.
CMailRequest MailOf(const CEmailSettings& settings, const EventMailTexts& texts, std::string body) {
  CMailRequest r;
  // Copies the body when it doubles as the subject, so this must come before the move below.
  r.subject = settings.m_sSubject == texts.default_subject ? body : settings.m_sSubject;
  r.body = std::move(body);
  r.sender_name = texts.caption;
  r.from = settings.m_sFrom;
  r.recipient_count = settings.m_nToCount;
  r.recipient_name = UpToAt(settings.m_sTo);
  r.recipient_address = settings.m_sTo;
  return r;
}

std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

EventMailTexts EventMailTextsFrom(const CLanguage& language) {
  EventMailTexts t;
  t.caption = language.LangTextById(61352);
  t.motion = language.LangTextById(61329);
  t.ip_change = language.LangTextById(61330);
  t.default_subject = language.LangTextById(61332);
  return t;
}

CMailRequest MakeEventMailRequest(const CEmailSettings& settings, const EventMailTexts& texts,
                                  const std::tm& now) {
  CMailRequest r =
      MailOf(settings, texts, texts.caption + " " + texts.motion + LocalTimeText(now) + ".");
  // Out-of-range settings go to the nearest bound: a size of 7 becomes 3, a count of -1 becomes 0.
  r.picture_count = std::clamp(settings.m_nPicNum, 0, kMailMaxPictures);
  r.picture_size = std::clamp(settings.m_nSize, 0, 3);
  return r;
}

CMailRequest MakeIpChangeMailRequest(const CEmailSettings& settings, const EventMailTexts& texts,
                                     std::string_view new_address, const std::tm& now) {
  return MailOf(settings, texts,
                texts.caption + " " + texts.ip_change + std::string(new_address) + " at " +
                    LocalTimeText(now) + ".");
}

std::vector<MailRecipient> SplitRecipients(std::string_view addresses) {
  std::vector<MailRecipient> out;
  while (!addresses.empty()) {
    const size_t end = addresses.find_first_of(";,");
    const std::string_view one = Trimmed(addresses.substr(0, end));
    if (!one.empty()) out.push_back({UpToAt(one), std::string(one)});
    // The last entry has no separator after it. Going on would compute npos + 1, which wraps to 0
    // and removes nothing, so the loop would never end.
    if (end == std::string_view::npos) break;
    addresses.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace halv
