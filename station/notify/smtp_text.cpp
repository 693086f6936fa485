/*
 * Text helpers for an SMTP session, with no state kept between calls. ParseSmtpServer rejects
 * malformed settings with nullopt, relying on the small helpers and IsIpLiteral. The two checks on
 * outgoing text only answer yes or no; acting on the answer is left to the caller.
 * ParseEhloExtensions turns a server's reply into flags and PromptForLog makes a prompt fit for a
 * log line. LocalHostNameForEhlo builds on HostNameForEhlo and asks the resolver only when the
 * plain host name has no dot.
 */
#include "station/notify/smtp_text.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <limits.h>
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "platform/base64_coder.h"

namespace halv {

namespace {

// The colon is let through for IPv6 literals only; ParseSmtpServer later requires a host that
// holds one to parse as an address.
bool IsHostChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ||
         c == ':';
}

// The end check refuses trailing text: "25x" stops at the "x". "70000" parses but fails the range
// test.
std::optional<uint16_t> ParsePort(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0 ||
      value > 65535)
    return std::nullopt;
  return static_cast<uint16_t>(value);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// Drops characters instead of replacing them, so "my_host" becomes "myhost" and the result can be
// empty.
std::string KeepHostChars(std::string_view name) {
  std::string kept;
  for (char c : name)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.') kept.push_back(c);
  return kept;
}

}  // namespace

std::optional<SmtpServerAddress> ParseSmtpServer(std::string_view server, uint16_t default_port) {
  SmtpServerAddress address{.host = {}, .port = default_port};
  std::string_view host = server;
  if (!server.empty() && server.front() == '[') {
    const size_t close = server.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // For "[::1]:465" the bracket closes at 4, so three characters from 1 give "::1" and the rest
    // is ":465".
    host = server.substr(1, close - 1);
    const std::string_view rest = server.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      const auto port = ParsePort(rest.substr(1));
      if (!port) return std::nullopt;
      address.port = *port;
    }
    if (host.find(':') == std::string_view::npos) return std::nullopt;  // brackets hold IPv6 only
  } else if (std::ranges::count(server, ':') == 1) {
    const size_t colon = server.find(':');
    host = server.substr(0, colon);
    const auto port = ParsePort(server.substr(colon + 1));
    if (!port) return std::nullopt;
    address.port = *port;
  }
  if (host.empty() || !std::ranges::all_of(host, IsHostChar)) return std::nullopt;
  address.host = std::string(host);
  // A bare "a:b:c" has two colons, so it skipped the port branch and is refused here.
  if (address.host.find(':') != std::string::npos && !IsIpLiteral(address.host))
    return std::nullopt;
  return address;
}

bool IsIpLiteral(const std::string& host) {
  std::array<unsigned char, 16> buffer{};
  return inet_pton(AF_INET, host.c_str(), buffer.data()) == 1 ||
         inet_pton(AF_INET6, host.c_str(), buffer.data()) == 1;
}

bool IsSafeMailAddress(std::string_view address) {
  // The length 5 is needed because of the NUL inside the literal; without it the set would end
  // after CR LF.
  return !address.empty() &&
         address.find_first_of(std::string_view("\r\n\0<>", 5)) == std::string_view::npos;
}

bool HasDataEndLine(std::string_view text) {
  size_t start = 0;
  // After a final line feed, start equals the size; that last round sees an empty line and breaks.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == ".") return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

SmtpExtensions ParseEhloExtensions(const SmtpReply& reply) {
  SmtpExtensions found;
  const auto params = reply.Params();
  for (size_t i = 1; i < params.size(); ++i) {  // the first line holds the server's name
    std::string_view line = params[i];
    // Splitting at "=" too makes "AUTH=LOGIN PLAIN" give the keyword "AUTH" and the rest "LOGIN
    // PLAIN".
    const size_t blank = line.find_first_of(" =");
    const std::string_view keyword = line.substr(0, blank);
    if (EqualNoCase(keyword, "STARTTLS")) {
      found.starttls = true;
    } else if (EqualNoCase(keyword, "AUTH")) {
      found.auth_listed = true;
      std::string_view rest = blank == std::string_view::npos ? "" : line.substr(blank + 1);
      while (!rest.empty()) {
        const size_t next = rest.find(' ');
        const std::string_view mechanism = rest.substr(0, next);
        if (EqualNoCase(mechanism, "LOGIN")) found.auth_login = true;
        if (EqualNoCase(mechanism, "PLAIN")) found.auth_plain = true;
        if (next == std::string_view::npos) break;
        rest.remove_prefix(next + 1);
      }
    }
  }
  return found;
}

std::string PromptForLog(std::string_view base64_text) {
  CBase64Coder coder;
  // 128 base64 characters hold up to 96 bytes, more than the 64 shown, so a long prompt costs no
  // more decoding.
  coder.Decode(base64_text.substr(0, 128));
  std::string shown;
  for (char c : coder.GetDecoded()) {
    if (shown.size() == 64) break;
    if (c == '\0') continue;
    shown.push_back(c >= 32 && c < 127 ? c : '?');
  }
  return shown;
}

std::string HostNameForEhlo() {
  // One byte more than gethostname may fill stays zero, so a cut name still ends.
  std::array<char, HOST_NAME_MAX + 1> name{};
  if (gethostname(name.data(), name.size() - 1) != 0) return "localhost";
  std::string host = KeepHostChars(name.data());
  return host.empty() ? "localhost" : host;
}

std::string LocalHostNameForEhlo() {
  std::string host = HostNameForEhlo();
  if (host.find('.') != std::string::npos) return host;
  addrinfo hints{};
  hints.ai_flags = AI_CANONNAME;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found) {
    // Copied before the list is freed, because the canonical name belongs to it.
    std::string full = found->ai_canonname ? KeepHostChars(found->ai_canonname) : std::string();
    freeaddrinfo(found);
    if (full.find('.') != std::string::npos && full.size() <= 255) return full;
  }
  return host;
}

}  // namespace halv
