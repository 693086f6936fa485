/*
 * Turns bytes into Base64 text and back, using one alphabet string and a reverse table built from
 * it at compile time. The encoder packs three bytes into a 24-bit word and reads it out as four
 * 6-bit indices; both decoders run that packing backwards. The line-cutting encoder works on the
 * finished text, and the coder class only keeps the results of the free functions.
 */
#include "platform/base64_coder.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace halv {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Both markers are negative, so the strict decoder refuses either one with a single `< 0` test.
constexpr int kNotInAlphabet = -1;
constexpr int kPadding = -2;

// One entry for each unsigned char value, so a lookup needs no range check as long as the
// character is cast to unsigned char first.
constexpr std::array<int, 256> MakeDecodeTable() {
  std::array<int, 256> table{};
  for (int& v : table) v = kNotInAlphabet;
  for (size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  table['='] = kPadding;
  return table;
}
constexpr std::array<int, 256> kDecodeTable = MakeDecodeTable();

bool IsBlank(unsigned char c) { return (c >= 7 && c <= 13) || c == ' '; }

std::span<const unsigned char> AsBytes(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

}  // namespace

std::string Base64Encode(std::span<const unsigned char> bytes) {
  std::string out;
  // The exact length, counting a started group as whole: 4 bytes give (4 + 2) / 3 * 4 = 8
  // characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // "Man" is 0x4D616E, which splits into 19, 22, 5, 46 and so gives "TWFu".
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The missing bytes count as zero, so the unused low bits of the last character are zero, as
    // the strict decoder demands. "M" gives "TQ==".
    uint32_t v = uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string Base64Encode(std::string_view bytes) { return Base64Encode(AsBytes(bytes)); }

std::string Base64EncodeLines(std::span<const unsigned char> bytes, size_t line_width) {
  // 78 becomes 76, and anything below 8 becomes 4. The minimum also keeps the width from being 0,
  // which would divide by zero below and never advance the loop.
  const size_t width = std::max<size_t>(4, line_width / 4 * 4);
  const std::string text = Base64Encode(bytes);
  std::string out;
  out.reserve(text.size() + text.size() / width * 2);
  for (size_t pos = 0; pos < text.size(); pos += width) {
    if (pos > 0) out += "\r\n";
    out.append(text, pos, width);
  }
  return out;
}

Base64Decoded Base64DecodeLenient(std::string_view text) {
  Base64Decoded result;
  result.bytes.reserve(text.size() / 4 * 3 + 3);
  uint32_t bits = 0;
  int count = 0;  // characters of the current group
  // Two characters hold 12 bits and three hold 18, so the shifts drop the 4 or 2 bits that fill no
  // byte. With no characters pending it does nothing, which makes the second "=" of "==" harmless.
  auto flush = [&] {
    if (count == 1) result.clean = false;  // six bits make no byte
    if (count == 2) result.bytes += static_cast<char>((bits >> 4) & 0xFF);
    if (count == 3) {
      result.bytes += static_cast<char>((bits >> 10) & 0xFF);
      result.bytes += static_cast<char>((bits >> 2) & 0xFF);
    }
    bits = 0;
    count = 0;
  };
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const int v = kDecodeTable[c];
    if (v == kPadding) {
      flush();
      continue;
    }
    if (v == kNotInAlphabet) {
      if (!IsBlank(c)) result.clean = false;
      continue;
    }
    bits = (bits << 6) | static_cast<uint32_t>(v);
    if (++count == 4) {
      result.bytes += static_cast<char>((bits >> 16) & 0xFF);
      result.bytes += static_cast<char>((bits >> 8) & 0xFF);
      result.bytes += static_cast<char>(bits & 0xFF);
      bits = 0;
      count = 0;
    }
  }
  // A final group without padding decodes as if it had been padded.
  flush();
  return result;
}

std::optional<std::vector<unsigned char>> Base64DecodeStrict(std::string_view text) {
  // An empty text passes and gives an empty vector, not nullopt.
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<unsigned char> out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int pad = 0;
    // Only the last group may be padded. A "=" anywhere else is looked up as a character below and
    // refused there.
    if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
    int v[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4 - pad; ++k) {
      v[k] = kDecodeTable[static_cast<unsigned char>(text[i + static_cast<size_t>(k)])];
      if (v[k] < 0) return std::nullopt;
    }
    // Without this, "TQ==" and "TR==" would both decode to "M"; R is 17, whose low four bits are
    // not zero, so the second is refused.
    if ((pad == 2 && (v[1] & 15) != 0) || (pad == 1 && (v[2] & 3) != 0)) return std::nullopt;
    const uint32_t word = (static_cast<uint32_t>(v[0]) << 18) |
                          (static_cast<uint32_t>(v[1]) << 12) | (static_cast<uint32_t>(v[2]) << 6) |
                          static_cast<uint32_t>(v[3]);
    out.push_back(static_cast<unsigned char>(word >> 16));
    if (pad < 2) out.push_back(static_cast<unsigned char>(word >> 8));
    if (pad < 1) out.push_back(static_cast<unsigned char>(word));
  }
  return out;
}

const std::string& CBase64Coder::Encode(std::span<const unsigned char> bytes) {
  // The new text is complete before it replaces the old one, so the input may view `encoded_`
  // itself. References returned earlier see the new text.
  encoded_ = Base64Encode(bytes);
  return encoded_;
}

const std::string& CBase64Coder::Encode(std::string_view bytes) { return Encode(AsBytes(bytes)); }

bool CBase64Coder::Decode(std::string_view text) {
  Base64Decoded d = Base64DecodeLenient(text);
  decoded_ = std::move(d.bytes);
  return d.clean;
}

}  // namespace halv
