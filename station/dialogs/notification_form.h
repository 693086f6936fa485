// The e-mail and FTP settings dialogs without their widgets: what the fields show, the checks on
// OK and the record written back. The mail form also serves the IP-change mail, which carries no
// pictures: in that mode the picture fields are neither shown nor checked, and the stored picture
// values are kept.
//
// Every text that reaches a mail header or an SMTP/FTP command (server, addresses, names, subject,
// user names, passwords, FTP address) is refused when it holds a CR, an LF or a NUL, and the SMTP
// server must read as "host[:port]" (station/core/mail_fields.h); an empty server is allowed (no
// mail account set up yet).
#pragma once

#include <optional>
#include <string>

#include "common/data_exchange.h"

class CLanguage;
#include "station/core/settings.h"

namespace halv {

inline constexpr std::size_t kAccountTextChars = 31;  // user names and passwords
inline constexpr std::size_t kSubjectChars = 255;
inline constexpr std::size_t kFtpAddressChars = 255;
inline constexpr std::size_t kAlarmFileChars = 255;
inline constexpr int kMailPicturesLowest = 0;
inline constexpr int kFtpPicturesLowest = 1;
inline constexpr int kPicturesHighest = 5;
// The picture sizes, in the order of the size rows: the frame's own, 320 x 240, 160 x 120, 80 x 60.
inline constexpr int kPictureSizeRows = 4;

struct EmailForm {
  std::string server;
  std::string user_name;
  std::string password;
  std::string from;
  std::string to;
  std::string subject;
  std::string picture_count;
  int size_row = -1;
  bool implicit_tls = false;      // TLS from the first byte (port 465 by default)
  bool accept_untrusted = false;  // accept a certificate that does not verify
};

struct FtpForm {
  std::string address;
  std::string user_name;
  std::string password;
  std::string picture_count;
  int size_row = -1;
};

EmailForm EmailFormFrom(const CEmailSettings& mail);
FtpForm FtpFormFrom(const CFtpSettings& ftp);

enum class NotifyField {
  kServer,
  kUserName,
  kPassword,
  kFrom,
  kTo,
  kSubject,
  kPictureCount,
  kFtpAddress
};

struct NotifyRefusal {
  NotifyField field;
  std::string message;
};

// The field's name as its label shows it, without the mnemonic and the colon ("SMTP Server").
std::string_view NotifyFieldName(NotifyField field);

// The messages of the mail and FTP dialogs beyond the data-exchange ones.
struct NotifyTexts {
  std::string receiver;       // the To address has no "@"
  std::string sender;         // the From address has no "@"
  std::string command_break;  // "%s": the field's name; it holds a CR, LF or NUL
  std::string smtp_server;    // the server is no "host[:port]"
};

// The station's texts, looked up by id (or key) in `language`.
NotifyTexts StationNotifyTexts(const CLanguage& language);

// Checks To, then From, for an "@"; then every field for CR, LF and NUL (in the order of the
// dialog), the server's form, the lengths (user name, password, subject) and, unless `ip_change`,
// the picture count (0 to 5). Accepted: `mail` takes the form over with the TLS choices, with the
// recipient count 1 (the settings were confirmed); in IP-change mode the picture count and size
// stay as stored. Refused: `mail` is untouched.
std::optional<NotifyRefusal> TakeEmailForm(const EmailForm& form, bool ip_change,
                                           const DataExchangeTexts& texts,
                                           const NotifyTexts& notify_texts, CEmailSettings& mail);

// Checks the address, user name and password for CR, LF and NUL, then their lengths and the
// picture count (1 to 5). Accepted: `ftp` takes the form over; refused: `ftp` is untouched.
std::optional<NotifyRefusal> TakeFtpForm(const FtpForm& form, const DataExchangeTexts& texts,
                                         const NotifyTexts& notify_texts, CFtpSettings& ftp);

}  // namespace halv
