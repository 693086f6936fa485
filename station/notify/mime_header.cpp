/*
 * Turns header values into lines a mail may carry. Plain ASCII passes through; other text is cut
 * into base64 encoded words, in ISO-2022-JP when that is asked for and possible, otherwise in
 * UTF-8. Both splitters walk the text by whole characters and size their words from the same
 * limit. Folding is a separate, later step on the finished line, and it relies on the blanks the
 * splitters leave between words.
 */
#include "station/notify/mime_header.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <type_traits>

#include "platform/base64_coder.h"
#include "station/notify/mime_encoding.h"

namespace halv {

namespace {

// Longest encoded word RFC 2047 allows.
constexpr size_t kMaxWordChars = 75;
constexpr std::string_view kJisPrefix = "=?ISO-2022-JP?B?";
constexpr std::string_view kUtf8Prefix = "=?UTF-8?B?";
constexpr std::string_view kWordSuffix = "?=";

// Bytes one word can carry: whole base64 groups that fit between prefix and suffix.
constexpr size_t PayloadBytes(std::string_view prefix) {
  // The division drops a partial group. For UTF-8, 75 - 10 - 2 = 63 leaves 15 groups, so 45 bytes
  // and a word of 72 characters; for ISO-2022-JP, 57 leaves 14 groups, so 42 bytes and 74
  // characters.
  return (kMaxWordChars - prefix.size() - kWordSuffix.size()) / 4 * 3;
}

// Length of the UTF-8 character at `pos`; a byte that starts no valid sequence counts alone.
size_t CharLength(std::string_view text, size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  size_t n = 1;
  if (lead >= 0xC2 && lead <= 0xDF)
    n = 2;
  else if (lead >= 0xE0 && lead <= 0xEF)
    n = 3;
  else if (lead >= 0xF0 && lead <= 0xF4)
    n = 4;
  // A sequence cut off by the end of the text counts as one byte, so the loop below stays within
  // the text.
  if (pos + n > text.size()) return 1;
  for (size_t i = 1; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[pos + i]);
    if (c < 0x80 || c > 0xBF) return 1;
  }
  return n;
}

struct IconvClose {
  void operator()(void* cd) const { ::iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvClose>;

// One UTF-8 piece in ISO-2022-JP, starting and ending in ASCII mode; none when it has no such
// form.
std::optional<std::string> ToIso2022Jp(iconv_t cd, std::string_view piece) {
  ::iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial (ASCII) state
  std::string in(piece);
  std::string out(piece.size() * 4 + 16, '\0');
  char* in_ptr = in.data();
  size_t in_left = in.size();
  char* out_ptr = out.data();
  size_t out_left = out.size();
  if (::iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1))
    return std::nullopt;
  // A call without input writes the pending escape back to ASCII. One kanji thus takes 8 bytes: 3
  // to enter, 2 for the character, 3 to leave.
  if (::iconv(cd, nullptr, nullptr, &out_ptr, &out_left) == static_cast<size_t>(-1))
    return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

std::string Word(std::string_view prefix, std::string_view bytes) {
  return std::string(prefix) + Base64Encode(bytes) + std::string(kWordSuffix);
}

std::string Utf8Words(std::string_view text) {
  constexpr size_t kMaxBytes = PayloadBytes(kUtf8Prefix);
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size()) {
      const size_t n = CharLength(text, end);
      // A word takes at least one character, so the outer loop moves on. Fifteen characters of 3
      // bytes fill a word exactly.
      if (end + n - start > kMaxBytes && end > start) break;
      end += n;
    }
    if (!out.empty()) out += ' ';
    out += Word(kUtf8Prefix, text.substr(start, end - start));
    start = end;
  }
  return out;
}

std::optional<std::string> JisWords(std::string_view text) {
  constexpr size_t kMaxBytes = PayloadBytes(kJisPrefix);
  IconvHandle cd(::iconv_open("ISO-2022-JP", "UTF-8"));
  // iconv_open reports failure as -1, not null, so the handle must let go of it before the deleter
  // passes it to iconv_close.
  if (cd.get() == reinterpret_cast<iconv_t>(-1)) {
    cd.release();
    return std::nullopt;
  }
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    // The longest run of whole characters whose converted form fits one word.
    size_t end = start;
    std::string bytes;
    while (end < text.size()) {
      const size_t n = CharLength(text, end);
      // The run is converted anew for each added character, because the escapes make its size
      // depend on the whole: 18 kanji give 3 + 36 + 3 = 42 bytes and fit, a 19th gives 44. One
      // character without a form fails the whole text, so a value never mixes both charsets.
      auto converted = ToIso2022Jp(cd.get(), text.substr(start, end + n - start));
      if (!converted) return std::nullopt;
      if (converted->size() > kMaxBytes && end > start) break;
      bytes = std::move(*converted);
      end += n;
    }
    if (!out.empty()) out += ' ';
    out += Word(kJisPrefix, bytes);
    start = end;
  }
  return out;
}

}  // namespace

bool IsJapaneseLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // The first variable that is set and not empty decides alone: with LC_ALL=C, a Japanese LANG
    // is not looked at.
    if (value != nullptr && *value != '\0') return std::string_view(value).starts_with("ja");
  }
  return false;
}

bool IsSafeHeaderText(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool IsPlainAscii(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != ' ' && c != '\t' && (c < 33 || c > 126)) return false;
  }
  return true;
}

std::string EncodeHeaderWord(std::string_view text) {
  if (IsPlainAscii(text)) return std::string(text);
  if (auto words = JisWords(text)) return *words;
  return Utf8Words(text);
}

std::string EncodeHeaderText(std::string_view text, bool japanese) {
  if (IsPlainAscii(text)) return std::string(text);
  return japanese ? EncodeHeaderWord(text) : Utf8Words(text);
}

bool LooksEncoded(std::string_view text) {
  // Without the length test "=?=" would pass, its one question mark serving both ends.
  return text.size() >= 4 && text.starts_with("=?") && text.ends_with("?=");
}

std::string FoldHeaderLine(std::string_view line) {
  auto is_wsp = [](char c) { return c == ' ' || c == '\t'; };
  std::string out;
  out.reserve(line.size() + 16);
  size_t seg_start = 0;
  for (;;) {
    const size_t seg_end = line.find("\r\n", seg_start);
    std::string seg(line.substr(seg_start, seg_end == std::string_view::npos
                                               ? std::string_view::npos
                                               : seg_end - seg_start));
    while (seg.size() > kMimeLineWidth) {
      // A fold goes before a blank or tab that has something other than blanks before it.
      const size_t first_text = seg.find_first_not_of(" \t");
      size_t cut = std::string::npos;
      // Index 76 is included, since a blank there still leaves 76 characters before the fold.
      // Stopping above first_text spares the blank that starts a continuation, so each such cut
      // removes some text.
      for (size_t i = std::min(kMimeLineWidth, seg.size() - 1); i > first_text; --i) {
        if (is_wsp(seg[i])) {
          cut = i;
          break;
        }
      }
      if (cut == std::string::npos) {
        for (size_t i = kMimeLineWidth + 1; i < seg.size(); ++i) {
          if (is_wsp(seg[i])) {
            cut = i;
            break;
          }
        }
      }
      if (cut == std::string::npos || cut > kMaxMailLineBytes) {
        if (seg.size() <= kMaxMailLineBytes) break;
        // No blank anywhere near: cut the run so the line stays legal.
        out += seg.substr(0, kMaxMailLineBytes);
        out += "\r\n";
        // The added blank marks the rest as a continuation of the same header line.
        seg = " " + seg.substr(kMaxMailLineBytes);
        continue;
      }
      out += seg.substr(0, cut);
      out += "\r\n";
      seg.erase(0, cut);
    }
    out += seg;
    if (seg_end == std::string_view::npos) break;
    out += "\r\n";
    seg_start = seg_end + 2;
  }
  return out;
}

}  // namespace halv
