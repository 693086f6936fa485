// The two mails the station sends by itself: the motion-event mail and the mail about a change of
// the local address, composed from their settings and the built-in texts; and the recipients of
// an address setting.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "station/core/settings.h"
#include "station/notify/mail_request.h"

class CLanguage;

namespace halv {

// The built-in texts the mails are made of.
struct EventMailTexts {
  std::string caption = "Halvorantis 2";                            // 61352
  std::string motion = "Event report - motion event occurred at ";  // 61329
  std::string ip_change = "Event report - IP address change to ";   // 61330
  std::string default_subject = "Default";                          // 61332
};
EventMailTexts EventMailTextsFrom(const CLanguage& language);

// The motion-event mail of `settings` at local time `now`, with the settings' pictures.
CMailRequest MakeEventMailRequest(const CEmailSettings& settings, const EventMailTexts& texts,
                                  const std::tm& now);
// The mail telling `new_address`, without pictures.
CMailRequest MakeIpChangeMailRequest(const CEmailSettings& settings, const EventMailTexts& texts,
                                     std::string_view new_address, const std::tm& now);

struct MailRecipient {
  std::string name;  // the address up to its first "@" (the whole address without one)
  std::string address;
};
// The recipients of an address setting: split on ";" and ",", blanks around each trimmed, empty
// entries left out, in the order given.
std::vector<MailRecipient> SplitRecipients(std::string_view addresses);

}  // namespace halv
