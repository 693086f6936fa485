/*
 * Turns untrusted request text into checked values, or into none, false or an empty text when a
 * rule is not met. The functions share no state and depend only on their arguments. PercentDecode
 * serves both form fields and paths, but only forms read "+" as a blank. Paths are decoded before
 * they are checked, so the rules apply to the name that will really be used.
 */
#include "tandrel/request_rules.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <system_error>

#include "platform/base64_coder.h"

namespace tandrel {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// `prefix` must be given in lower case, since only `text` is lowered.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == prefix;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// "host:port" without the scheme's default port.
std::string WithoutDefaultPort(std::string authority, std::string_view scheme) {
  // With "http", "host:80" becomes "host", while "host:443" keeps its port. The strict size
  // comparison below leaves a bare ":80" as it is instead of emptying it.
  const std::string_view suffix = scheme == "https" ? ":443" : ":80";
  if (authority.size() > suffix.size() && authority.ends_with(suffix))
    authority.resize(authority.size() - suffix.size());
  return authority;
}

}  // namespace

std::optional<std::string> PercentDecode(std::string_view text, bool plus_is_blank) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Both digits must exist: "%4" has size 2, so 0 + 2 >= 2 refuses it, while "%41" passes.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      // For "%41" this is 4 * 16 + 1 = 65, "A". The output is not decoded again, so "%2541" yields
      // "%41".
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else if (c == '+' && plus_is_blank) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

CommandFields DecodeCommandFields(std::string_view body) {
  CommandFields fields;
  while (!body.empty()) {
    const size_t amp = body.find('&');
    const std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
    const size_t eq = pair.find('=');
    const auto name = PercentDecode(pair.substr(0, eq), true);
    // A name that does not decode skips just this pair; later pairs are still read.
    if (!name) continue;
    std::optional<std::string>* slot = nullptr;
    if (*name == "cmd") slot = &fields.cmd;
    if (*name == "password") slot = &fields.password;
    // A value that fails to decode leaves the slot empty, so a later one can fill it:
    // "cmd=%zz&cmd=a" gives "a". A bare "cmd" without "=" fills it with an empty text, which is
    // not the same as none.
    if (slot == nullptr || slot->has_value()) continue;
    *slot = eq == std::string_view::npos ? std::optional<std::string>(std::string())
                                         : PercentDecode(pair.substr(eq + 1), true);
  }
  return fields;
}

std::optional<std::string> FileOfRequestPath(std::string_view raw_path,
                                             std::string_view index_page) {
  if (raw_path.size() > kMaxRequestPath || raw_path.empty() || raw_path.front() != '/')
    return std::nullopt;
  auto decoded = PercentDecode(raw_path, false);
  if (!decoded) return std::nullopt;
  // The index page name goes through the same checks as a requested name, so an empty one is
  // refused.
  std::string relative = *decoded == "/" ? std::string(index_page) : decoded->substr(1);
  // Looks for ".." anywhere, not just as a whole segment, so "a..b" is refused too.
  if (relative.empty() || relative.find("..") != std::string::npos ||
      relative.find('\0') != std::string::npos || relative.find('\\') != std::string::npos)
    return std::nullopt;
  std::string_view rest = relative;
  while (true) {
    const size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    // The empty test refuses doubled and trailing slashes: "css/" leaves an empty last segment,
    // and "//x" an empty first one.
    if (segment.empty() || segment.front() == '.') return std::nullopt;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return relative;
}

std::string_view ContentTypeOf(std::string_view file_name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kTypes{{
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"png", "image/png"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
      {"txt", "text/plain; charset=utf-8"},
      {"json", "application/json"},
  }};
  const size_t slash = file_name.rfind('/');
  // Only the last segment is searched, so the dot in "v1.2/readme" is not taken for the start of
  // an extension.
  const std::string_view base =
      slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string extension = Lower(base.substr(dot + 1));
    for (const auto& [name, type] : kTypes)
      if (extension == name) return type;
  }
  return "application/octet-stream";
}

std::optional<std::string> BasicPassword(std::string_view authorization) {
  if (authorization.size() > kMaxAuthorization) return std::nullopt;
  authorization = Trim(authorization);
  if (!StartsWithNoCase(authorization, "basic ")) return std::nullopt;
  // 6 is the length of "basic ". A header with the scheme alone has lost its blank to Trim and was
  // refused above.
  const auto bytes = halv::Base64DecodeStrict(Trim(authorization.substr(6)));
  if (!bytes) return std::nullopt;
  const std::string text(bytes->begin(), bytes->end());
  // Splits at the first colon, so a password may contain colons: "user:a:b" gives "a:b". "user:"
  // gives an empty password, not none.
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  return text.substr(colon + 1);
}

bool IsSameOrigin(std::optional<std::string_view> origin, std::string_view host) {
  if (!origin) return true;
  const std::string text = Lower(Trim(*origin));
  const size_t sep = text.find("://");
  if (sep == std::string::npos) return false;  // "null" and the like: an opaque origin
  const std::string scheme = text.substr(0, sep);
  if (scheme != "http" && scheme != "https") return false;
  std::string authority = text.substr(sep + 3);
  // One closing slash is tolerated; any other slash means a path follows, and the check below
  // refuses it.
  if (!authority.empty() && authority.back() == '/') authority.pop_back();
  const std::string host_text = Lower(Trim(host));
  if (authority.empty() || host_text.empty() || authority.find('/') != std::string::npos)
    return false;
  return WithoutDefaultPort(authority, scheme) == WithoutDefaultPort(host_text, scheme);
}

std::string PeerAddressText(const sockaddr* address) {
  if (address == nullptr) return {};
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (address->sa_family == AF_INET) {
    sockaddr_in v4{};
    // Copied into a local of the right type to avoid alignment and aliasing trouble. The caller's
    // address must be as large as its family requires.
    std::copy_n(reinterpret_cast<const char*>(address), sizeof v4, reinterpret_cast<char*>(&v4));
    if (inet_ntop(AF_INET, &v4.sin_addr, text.data(), text.size()) == nullptr) return {};
    return text.data();
  }
  if (address->sa_family == AF_INET6) {
    sockaddr_in6 v6{};
    std::copy_n(reinterpret_cast<const char*>(address), sizeof v6, reinterpret_cast<char*>(&v6));
    if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
      in_addr v4{};
      // A mapped address keeps its IPv4 part in the last 4 of 16 bytes, hence the offset 12. A
      // peer thus has the same text whether it arrives on a dual-stack or an IPv4 socket.
      std::copy_n(reinterpret_cast<const char*>(&v6.sin6_addr) + 12, 4,
                  reinterpret_cast<char*>(&v4));
      if (inet_ntop(AF_INET, &v4, text.data(), text.size()) == nullptr) return {};
      return text.data();
    }
    if (inet_ntop(AF_INET6, &v6.sin6_addr, text.data(), text.size()) == nullptr) return {};
    return text.data();
  }
  return {};
}

bool IsFormContentType(std::string_view content_type) {
  // Without a ";" find returns npos and substr keeps the whole text.
  const std::string_view type = Trim(content_type.substr(0, content_type.find(';')));
  return Lower(type) == "application/x-www-form-urlencoded";
}

std::optional<uint64_t> ParseContentLength(std::string_view value) {
  // from_chars on an unsigned refuses an empty text, a sign and a blank; it must also use up
  // every character.
  uint64_t length = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
  // "12a" stops at the "a" and fails the end test; a number beyond 64 bits sets `error`. Leading
  // zeros pass, so "007" is 7.
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return length;
}

}  // namespace tandrel
