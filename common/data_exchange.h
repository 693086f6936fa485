// The checks a dialog makes on its fields when the user presses OK: an integer between two bounds,
// a text of limited length. Each check gives the value or the message to show; the dialog shows
// the first message, puts the focus back into that field and stays open. Free of any toolkit, so
// the rules and the texts are tested without windows, and every program's dialogs share them
// (each with its own message texts).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class CLanguage;

namespace halv {

// The message formats, one per kind of refusal. "%d" stands for the numbers, in order.
struct DataExchangeTexts {
  std::string integer_range;  // two numbers: the lowest and the highest allowed
  std::string integer;        // text that is no integer at all
  std::string max_length;     // one number: the most characters allowed
};

// The station's texts, looked up by id in `language`.
DataExchangeTexts StationDataExchangeTexts(const CLanguage& language);

// Replaces the first "%d" of `format` by `first`, the next by `second`; other text stays.
std::string FormatNumbers(std::string_view format, long long first, long long second = 0);

// The integer `text` holds: blanks around it allowed, an optional sign, decimal digits only.
// None for anything else (empty, "12a", "1.5", "0x10"); a number too large for 64 bits is none
// too, since no bounded field can take it.
std::optional<long long> ParseInteger(std::string_view text);

// The result of one check: the message to show, empty when the field is accepted.
struct FieldCheck {
  std::string message;
  bool ok() const { return message.empty(); }
};

// An integer from `lowest` to `highest`. Text that is no integer gets the integer message; an
// integer outside the bounds the range message. `value` is written only when accepted.
FieldCheck CheckInteger(std::string_view text, int lowest, int highest,
                        const DataExchangeTexts& texts, int& value);

// A text of at most `max_chars` characters (UTF-8 characters, not bytes).
FieldCheck CheckLength(std::string_view text, std::size_t max_chars,
                       const DataExchangeTexts& texts);

// The number of UTF-8 characters in `text` (continuation bytes not counted).
std::size_t Utf8Length(std::string_view text);

}  // namespace halv
