/*
 * Splits a server field into host and port and looks for characters that would break a command.
 * ParseMailServer trims the text, takes the bracketed or the plain path to find the host, and then
 * handles the optional port the same way for both. It works on views into the caller's text and
 * copies the host only once everything has passed.
 */
#include "station/core/mail_fields.h"

namespace halv {

namespace {

constexpr std::size_t kMaxHostChars = 253;  // the longest DNS name
constexpr int kMaxPort = 65535;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool IsHostName(std::string_view host) {
  if (host.empty() || host.size() > kMaxHostChars) return false;
  if (host.front() == '.' || host.front() == '-') return false;
  for (char c : host)
    if (!IsAlpha(c) && !IsDigit(c) && c != '-' && c != '_' && c != '.') return false;
  return true;
}

bool IsIpv6Literal(std::string_view host) {
  // "::" is the shortest, a full form with an IPv4 tail the longest (45 characters).
  if (host.size() < 2 || host.size() > 45) return false;
  bool colon = false;
  for (char c : host) {
    if (c == ':')
      colon = true;
    else if (!IsHex(c) && c != '.')
      return false;
  }
  // Requiring a colon refuses a plain dotted IPv4 address in brackets.
  return colon;
}

// 1 to 65535, decimal digits only; leading zeros are harmless but bounded by the length check.
std::optional<int> ParsePort(std::string_view text) {
  // Five digits reach at most 99999, so the sum below cannot overflow an int; "00025" gives 25,
  // and "65536" fails the range test.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > kMaxPort) return std::nullopt;
  return port;
}

}  // namespace

bool HasCommandBreak(std::string_view text) {
  // The explicit length 3 keeps the NUL in the set; built from the literal alone, the view would
  // end before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::optional<MailServerAddress> ParseMailServer(std::string_view text, bool implicit_tls) {
  text = Trim(text);
  MailServerAddress address;
  address.port = implicit_tls ? kSmtpImplicitTlsPort : kSmtpPort;
  std::string_view host;
  std::string_view rest;  // what follows the host: empty or ":port"
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // For "[::1]:587" close is 4, so the host is "::1" and the rest is ":587".
    host = text.substr(1, close - 1);
    if (!IsIpv6Literal(host)) return std::nullopt;
    rest = text.substr(close + 1);
  } else {
    const std::size_t colon = text.find(':');
    // Without a colon the count is npos and the host is the whole text. "::1" without brackets
    // leaves an empty host, which IsHostName refuses.
    host = text.substr(0, colon);
    if (!IsHostName(host)) return std::nullopt;
    if (colon != std::string_view::npos) rest = text.substr(colon);
  }
  if (!rest.empty()) {
    if (rest.front() != ':') return std::nullopt;
    const auto port = ParsePort(rest.substr(1));
    // A colon with nothing after it ends here too, because ParsePort refuses empty text.
    if (!port) return std::nullopt;
    address.port = *port;
  }
  address.host = std::string(host);
  return address;
}

}  // namespace halv
