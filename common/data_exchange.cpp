/*
 * Checks typed field text and turns a refusal into a ready message. CheckInteger parses through
 * ParseInteger and CheckLength counts through Utf8Length; both put their limits into a
 * caller-supplied format with FormatNumbers. An empty message means accepted, so the formats
 * passed in must not be empty.
 */
#include "common/data_exchange.h"

#include <charconv>

#include "common/language.h"
#include "common/string_table.h"

namespace halv {

// The initialisers are positional, so their order must follow the fields of DataExchangeTexts.
DataExchangeTexts StationDataExchangeTexts(const CLanguage& language) {
  return {language.LangTextById(ostravane::kMsgIntegerRange),
          language.LangTextById(ostravane::kMsgInteger),
          language.LangTextById(ostravane::kMsgMaxLength)};
}

std::string FormatNumbers(std::string_view format, long long first, long long second) {
  std::string out;
  out.reserve(format.size() + 24);
  int used = 0;
  // One pass over the format, so inserted digits are never scanned again; a third "%d" is copied
  // as it stands.
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (used < 2 && format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'd') {
      out += std::to_string(used == 0 ? first : second);
      ++used;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

std::optional<long long> ParseInteger(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars would take a second sign; only digits may follow the one above.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  unsigned long long magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr unsigned long long kMax = 9223372036854775807ULL;
  // Tested before the sign is applied, so the negation below cannot overflow; -9223372036854775808
  // is refused too.
  if (magnitude > kMax) return std::nullopt;
  const auto value = static_cast<long long>(magnitude);
  return negative ? -value : value;
}

FieldCheck CheckInteger(std::string_view text, int lowest, int highest,
                        const DataExchangeTexts& texts, int& value) {
  const std::optional<long long> parsed = ParseInteger(text);
  if (!parsed) return {texts.integer};
  // Compared as 64-bit values: 4294967301 is refused here instead of wrapping to 5 in the cast
  // below.
  if (*parsed < lowest || *parsed > highest)
    return {FormatNumbers(texts.integer_range, lowest, highest)};
  value = static_cast<int>(*parsed);
  return {};
}

std::size_t Utf8Length(std::string_view text) {
  std::size_t count = 0;
  // Bytes of the form 10xxxxxx continue a character: C3 A9 counts as one, since A9 & C0 gives 80.
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

FieldCheck CheckLength(std::string_view text, std::size_t max_chars,
                       const DataExchangeTexts& texts) {
  if (Utf8Length(text) <= max_chars) return {};
  return {FormatNumbers(texts.max_length, static_cast<long long>(max_chars))};
}

}  // namespace halv
