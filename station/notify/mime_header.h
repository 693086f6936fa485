// Header lines of a mail: RFC 2047 encoded words for texts that are not plain ASCII, the folding
// that keeps every line within the RFC's limits, and the check that keeps values on one line.
#pragma once

#include <string>
#include <string_view>

namespace halv {

// True when the user's language is Japanese (LC_ALL, else LC_MESSAGES, else LANG begins "ja").
bool IsJapaneseLocale();

// True when `text` holds no CR, LF or NUL: it cannot end a header line or start another.
bool IsSafeHeaderText(std::string_view text);

// True when every byte is a blank, a tab or 33 to 126.
bool IsPlainAscii(std::string_view text);

// A UTF-8 text as RFC 2047 encoded words in ISO-2022-JP ("=?ISO-2022-JP?B?...?=", each word
// starting and ending in ASCII mode), the mail charset Japanese readers expect. A text that has no
// ISO-2022-JP form (half-width katakana, characters outside JIS X 0208) is written as
// "=?UTF-8?B?...?=" words instead. Plain ASCII stays as it is. Words are at most 75 characters,
// split between characters and joined by one blank, which a reader drops between encoded words
// and where a header line may be folded.
std::string EncodeHeaderWord(std::string_view text);

// The header form of a UTF-8 text: plain ASCII as it is; otherwise EncodeHeaderWord when
// `japanese`, else "=?UTF-8?B?...?=" words.
std::string EncodeHeaderText(std::string_view text, bool japanese);

// True when `text` is one or more encoded words (starts "=?" and ends "?=").
bool LooksEncoded(std::string_view text);

// Folds one header line ("Name: value", which may already hold CRLF + blank or tab, or CRLF and a
// further "Name:" line) so that each line is at most 76 characters where a blank or tab allows,
// and never more than 998: a run without any blank longer than that is cut.
std::string FoldHeaderLine(std::string_view line);

}  // namespace halv
