// What a mail or FTP setting may hold before it goes into a mail header or an SMTP or FTP command:
// no line break and no NUL (either would end the command or header early and start another), and
// an SMTP server written as "host" or "host:port". Shared by the settings (on load) and the
// dialogs (on OK), so a value the dialog refuses never reaches the mail queue from the file either.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halv {

inline constexpr int kSmtpPort = 25;
inline constexpr int kSmtpImplicitTlsPort = 465;

// True when `text` holds a CR, an LF or a NUL.
bool HasCommandBreak(std::string_view text);

struct MailServerAddress {
  std::string host;  // a name, a dotted address or an IPv6 address (without its brackets)
  int port = kSmtpPort;

  friend bool operator==(const MailServerAddress&, const MailServerAddress&) = default;
};

// The server field: "host", "host:port", "[ipv6]" or "[ipv6]:port", blanks around the whole
// allowed. The port is 1 to 65535 in decimal; without one it is 25, or 465 when the connection
// is TLS from the first byte. A host name holds letters, digits, '-', '_' and '.'; an IPv6
// address in brackets hex digits, ':' and '.' (an IPv4 tail). None for anything else, an empty
// field included; an IPv6 address without brackets is refused because its last part would read
// as a port.
std::optional<MailServerAddress> ParseMailServer(std::string_view text, bool implicit_tls);

}  // namespace halv
