// The transfer encodings of a mail's contents: the choice among 7bit, quoted-printable and base64,
// line wrapping at 76 characters, and the dot doubling of the SMTP data phase.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace halv {

// The numbers are those the settings and callers use.
enum class TransferEncoding : int32_t {
  kAuto = 0,
  k7Bit = 1,
  k8Bit = 2,
  kQuotedPrintable = 3,
  kBase64 = 4,
};

// Longest line of an encoded body (RFC 2045) and of any line of a message (RFC 5322).
inline constexpr size_t kMimeLineWidth = 76;
inline constexpr size_t kMaxMailLineBytes = 998;

// "7bit", "8bit", "quoted-printable" or "base64" ("7bit" for kAuto).
std::string_view TransferEncodingName(TransferEncoding encoding);

// The encoding that carries `content` unchanged through any SMTP server:
// - empty: 7bit;
// - less than 90 % printable (TAB, LF, CR, 32 to 126), or not text at all (`is_text` false):
// base64;
// - a line longer than 76 bytes, or any byte that is not printable: quoted-printable;
// - otherwise 7bit.
// Never 8bit: that needs the server's 8BITMIME, which a plain DATA does not ask for.
TransferEncoding ChooseEncoding(std::string_view content, bool is_text);

// CR, LF and CRLF each become CRLF.
std::string NormalizeLineBreaks(std::string_view text);

// Every byte of 127 and above, and NUL, becomes "?".
std::string To7Bit(std::string_view text);

// Lines (ended by CR, LF or CRLF; written with CRLF; the last one with a break only when the input
// had one) longer than `width` are cut after the last of " -;.,?!" among their first `width` bytes,
// or at `width` when there is none.
std::string WrapLines(std::string_view text, size_t width = kMimeLineWidth);

// Quoted-printable (RFC 2045) of a text: bytes outside TAB, CR, LF and 32 to 126, and "=", become
// "=XX"; a blank or tab at a line's end is escaped; lines longer than 76 get soft breaks that never
// split an escape.
std::string EncodeQuotedPrintable(std::string_view text);

// A "." at the start of any line is doubled, so the data phase's end marker never occurs inside.
std::string DotStuff(std::string_view text);

struct EncodedContent {
  TransferEncoding encoding = TransferEncoding::k7Bit;  // never kAuto
  std::string text;                                     // encoded and dot-stuffed
};

// Encodes a part's content: kAuto is replaced by ChooseEncoding; 7bit and 8bit text is wrapped at
// 76; base64 comes in lines of 76. The result is dot-stuffed for the data phase.
EncodedContent EncodeContent(TransferEncoding encoding, std::string_view content, bool is_text);

}  // namespace halv
