// The pure rules of a request: the form fields of a command, the file a request path names in the
// web folder, the password of a Basic Authorization header, the same-site check of a command and
// the text of a peer's address. No file or network access here, so each rule is fuzzed alone.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

// The largest command body accepted.
inline constexpr size_t kMaxCommandBody = 4096;
// The longest request path and Authorization header looked at.
inline constexpr size_t kMaxRequestPath = 1024;
inline constexpr size_t kMaxAuthorization = 1024;

// Percent-decoding once ("%41" -> "A"); in a form, "+" is a blank as well. None for a "%" that is
// not followed by two hex digits.
std::optional<std::string> PercentDecode(std::string_view text, bool plus_is_blank);

// The command fields of an application/x-www-form-urlencoded body. A field that is not there
// stays none; the first of repeated fields counts; a field that does not decode is taken as not
// there.
struct CommandFields {
  std::optional<std::string> cmd;
  std::optional<std::string> password;
};
CommandFields DecodeCommandFields(std::string_view body);

// The file a request path names, relative to the web folder: "/" is the index page. None for a
// path that is not plainly inside the folder: not starting with one "/", a bad escape, "..", a
// segment starting with ".", an empty segment, a NUL or a backslash after decoding, or too long.
std::optional<std::string> FileOfRequestPath(std::string_view raw_path,
                                             std::string_view index_page);

// The Content-Type of a file, by its extension (case ignored).
std::string_view ContentTypeOf(std::string_view file_name);

// The password of an "Authorization: Basic <base64 user:password>" header; the user name is not
// used. None for another scheme, bad base64 or no ":".
std::optional<std::string> BasicPassword(std::string_view authorization);

// True when a request with these Origin and Host headers comes from the site it is sent to: no
// Origin at all (not a browser's cross-site request), or an Origin whose host and port are the
// Host's (default ports of http and https written or not; case ignored).
bool IsSameOrigin(std::optional<std::string_view> origin, std::string_view host);

// "192.0.2.1", "2001:db8::1"; an IPv4-mapped IPv6 address as IPv4. Empty when unknown.
std::string PeerAddressText(const sockaddr* address);

// True when `content_type` is application/x-www-form-urlencoded (parameters allowed).
bool IsFormContentType(std::string_view content_type);

// The value of a Content-Length header: decimal digits only, nothing before or after them, and
// within 64 bits. None for an empty value, a sign, a blank, any other character or an overflow.
std::optional<uint64_t> ParseContentLength(std::string_view value);

}  // namespace tandrel
