/*
 * Prepares the content of a mail part for sending: it picks a transfer encoding, applies it and
 * escapes leading dots for SMTP. EncodeContent runs these steps in order and returns the text with
 * the encoding really used, so that both can be stated alike. The text functions share one line
 * splitter, which takes CR, LF and CRLF as a break, and they write each break as CRLF.
 */
#include "station/notify/mime_encoding.h"

#include <span>

#include "platform/base64_coder.h"

namespace halv {

namespace {

bool IsPrintable(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\r' || (c >= 32 && c <= 126);
}

bool IsBreakChar(char c) {
  return c == ' ' || c == '-' || c == ';' || c == '.' || c == ',' || c == '?' || c == '!';
}

// Calls `line(text, had_break)` for every line of `text`; a line ends at CR, LF or CRLF.
template <typename F>
void ForEachLine(std::string_view text, F&& line) {
  // A break at the very end adds no empty line: "a\n" gives one call, ("a", true), and empty text
  // gives none. Callers write a break only when told of one, so an unfinished last line stays
  // unfinished.
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      line(text.substr(start), false);
      return;
    }
    line(text.substr(start, end - start), true);
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
}

}  // namespace

std::string_view TransferEncodingName(TransferEncoding encoding) {
  switch (encoding) {
    case TransferEncoding::k8Bit:
      return "8bit";
    case TransferEncoding::kQuotedPrintable:
      return "quoted-printable";
    case TransferEncoding::kBase64:
      return "base64";
    case TransferEncoding::kAuto:
    case TransferEncoding::k7Bit:
      break;
  }
  return "7bit";
}

TransferEncoding ChooseEncoding(std::string_view content, bool is_text) {
  // This also keeps the percentage below from dividing by zero.
  if (content.empty()) return TransferEncoding::k7Bit;
  if (!is_text) return TransferEncoding::kBase64;
  size_t printable = 0;
  for (const char c : content) printable += IsPrintable(static_cast<unsigned char>(c)) ? 1 : 0;
  // Below 90 percent printable, base64 is used. The division rounds down, so 899 of 1000 counts as
  // 89.
  if (printable * 100 / content.size() < 90) return TransferEncoding::kBase64;
  bool long_line = false;
  ForEachLine(content, [&](std::string_view line, bool) {
    long_line = long_line || line.size() > kMimeLineWidth;
  });
  if (long_line || printable != content.size()) return TransferEncoding::kQuotedPrintable;
  return TransferEncoding::k7Bit;
}

std::string NormalizeLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  ForEachLine(text, [&](std::string_view line, bool had_break) {
    out += line;
    if (had_break) out += "\r\n";
  });
  return out;
}

std::string To7Bit(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 127 || u == 0) c = '?';
  }
  return out;
}

// Cuts after the last break character that fits, or at the full width when there is none. At width
// 10 "hello world again" becomes "hello ", "world " and "again". The added breaks are real ones
// that the reader sees. The width must be at least 1, or the loop would remove nothing and never
// end.
std::string WrapLines(std::string_view text, size_t width) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  ForEachLine(text, [&](std::string_view line, bool had_break) {
    while (line.size() > width) {
      size_t cut = width;
      for (size_t i = width; i > 0; --i) {
        if (IsBreakChar(line[i - 1])) {
          cut = i;
          break;
        }
      }
      out += line.substr(0, cut);
      out += "\r\n";
      line.remove_prefix(cut);
    }
    out += line;
    if (had_break) out += "\r\n";
  });
  return out;
}

std::string EncodeQuotedPrintable(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto escape = [](unsigned char c) { return std::string{'=', kHex[c >> 4], kHex[c & 15]}; };
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  ForEachLine(text, [&](std::string_view raw, bool had_break) {
    std::string line;
    line.reserve(raw.size());
    for (const char ch : raw) {
      const auto c = static_cast<unsigned char>(ch);
      // A literal "=" becomes "=3D", so every "=" in the finished line starts an escape. The cuts
      // below rely on that.
      if (c == '=' || !IsPrintable(c))
        line += escape(c);
      else
        line += ch;
    }
    std::string_view rest = line;
    std::string tail;  // the rest once its last blank is escaped
    for (;;) {
      if (rest.size() > kMimeLineWidth) {
        size_t n = kMimeLineWidth - 1;  // 75 characters and the soft break's "="
        if (rest[74] == '=')
          n = 74;  // keep "=XX" at 74..76 whole
        else if (rest[73] == '=')
          n = 73;  // and "=XX" at 73..75
        out += rest.substr(0, n);
        out += "=\r\n";
        rest.remove_prefix(n);
        continue;
      }
      // A blank at the end of a line may be lost on the way, so it becomes "=20" or "=09". This
      // happens at most once a line, as the line then ends in a digit. The two extra characters
      // can push it past the limit, hence another round of the loop.
      if (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) {
        tail = std::string(rest.substr(0, rest.size() - 1)) +
               escape(static_cast<unsigned char>(rest.back()));
        rest = tail;
        continue;
      }
      break;
    }
    out += rest;
    if (had_break) out += "\r\n";
  });
  return out;
}

// SMTP ends a mail at a line holding only ".", and the receiver takes one leading dot off other
// lines, so ".a" goes out as "..a". Only CRLF starts a new line here, so breaks must already be
// normalized.
std::string DotStuff(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  bool line_start = true;
  for (size_t i = 0; i < text.size(); ++i) {
    if (line_start && text[i] == '.') out += '.';
    out += text[i];
    line_start = text[i] == '\n' && i > 0 && text[i - 1] == '\r';
  }
  return out;
}

EncodedContent EncodeContent(TransferEncoding encoding, std::string_view content, bool is_text) {
  EncodedContent result;
  result.encoding =
      encoding == TransferEncoding::kAuto ? ChooseEncoding(content, is_text) : encoding;
  switch (result.encoding) {
    case TransferEncoding::kBase64:
      result.text = Base64EncodeLines(
          std::span(reinterpret_cast<const unsigned char*>(content.data()), content.size()),
          kMimeLineWidth);
      break;
    case TransferEncoding::kQuotedPrintable:
      result.text = EncodeQuotedPrintable(content);
      break;
    case TransferEncoding::k8Bit:
      result.text = WrapLines(content);
      break;
    case TransferEncoding::kAuto:
    case TransferEncoding::k7Bit:
      result.encoding = TransferEncoding::k7Bit;
      result.text = WrapLines(To7Bit(content));
      break;
  }
  // Stuffing comes last because wrapping and soft breaks can move a dot to the start of a line.
  result.text = DotStuff(result.text);
  return result;
}

}  // namespace halv
