#include "common/scramble.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <random>
#include <vector>

#include "common/byte_order.h"

namespace halv {
namespace {

// A number of the scrambled form: '-'? digits, read with the 32-bit wrap of "%d" (so both the
// signed and the unsigned reading of a word give the same bits).
std::optional<uint32_t> ParseNumber(std::string_view text, size_t& pos) {
  bool negative = false;
  if (pos < text.size() && text[pos] == '-') {
    negative = true;
    ++pos;
  }
  uint64_t value = 0;
  size_t digits = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + static_cast<uint64_t>(text[pos] - '0');
    ++pos;
    // 4294967295 has 10 digits; anything longer is not a number this form ever held.
    if (++digits > 10) return std::nullopt;
  }
  if (digits == 0 || value > UINT32_MAX) return std::nullopt;
  uint32_t bits = static_cast<uint32_t>(value);
  return negative ? static_cast<uint32_t>(0u - bits) : bits;
}

}  // namespace

int ScrambleTextAt(std::string_view text, int n, uint32_t now, uint32_t random, std::string& out) {
  out.clear();
  // The text is a C string in the stored form: it ends at the first zero byte.
  text = text.substr(0, text.find('\0'));
  if (text.empty()) return 1;
  if (n <= 0 || n % 4 != 0 || n / 4 > kMaxScrambleWords) return 0;

  std::string padded(text.substr(0, static_cast<size_t>(n)));
  padded.resize(static_cast<size_t>(n), ' ');
  std::vector<uint32_t> words(static_cast<size_t>(n / 4));
  for (size_t i = 0; i < words.size(); ++i)
    words[i] = GetU32(reinterpret_cast<const uint8_t*>(padded.data()) + 4 * i);

  const uint32_t base = std::max(now, *std::max_element(words.begin(), words.end()));
  const uint32_t key = base + random;
  char number[16];
  std::snprintf(number, sizeof number, "%d", static_cast<int32_t>(key));
  out = number;
  for (uint32_t w : words) {
    std::snprintf(number, sizeof number, "-%d", static_cast<int32_t>(key - w));
    out += number;
  }
  return 1;
}

}  // namespace halv

int ScrambleText(std::string_view text, int n, std::string& out) {
  const auto now = static_cast<uint32_t>(std::time(nullptr));
  // A generator of our own: the shared rand() state is not thread-safe. The range matches the
  // values the form has always been written with.
  std::minstd_rand generator(now);
  std::uniform_int_distribution<uint32_t> pick(0, 32767);
  return halv::ScrambleTextAt(text, n, now, pick(generator), out);
}

int UnscrambleText(std::string_view scrambled, std::string& out) {
  out.clear();
  // Bound the input before anything is built: a key and kMaxScrambleWords words of at most 11
  // characters plus a separator each.
  constexpr size_t kMaxChars = (halv::kMaxScrambleWords + 1) * 12;
  if (scrambled.size() > kMaxChars || scrambled.find('-') == std::string_view::npos) return 0;

  // number ('-' number)*, where a number may carry its own minus sign: a word of 0x80000000 or
  // above, or a key after January 2038, prints negative, and counting dashes would misread it.
  size_t pos = 0;
  const auto key = halv::ParseNumber(scrambled, pos);
  if (!key) return 0;
  std::string bytes;
  while (pos < scrambled.size()) {
    if (scrambled[pos] != '-') return 0;
    ++pos;
    const auto value = halv::ParseNumber(scrambled, pos);
    if (!value || bytes.size() / 4 >= static_cast<size_t>(halv::kMaxScrambleWords)) return 0;
    uint8_t word[4];
    halv::PutU32(word, *key - *value);
    bytes.append(reinterpret_cast<const char*>(word), 4);
  }
  if (bytes.empty()) return 0;

  bytes.resize(std::min(bytes.size(), bytes.find('\0')));
  const size_t end = bytes.find_last_not_of(' ');
  bytes.resize(end == std::string::npos ? 0 : end + 1);
  out = std::move(bytes);
  return 1;
}
