// The old scrambled form of the access password: decimal numbers joined by "-". It has no key and
// only keeps the password from being read at a glance, so the programs read it (settings written
// by earlier versions) but store the password in the protected form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Scrambles `text` (cut or padded with blanks to n bytes, n a multiple of 4) with the current
// time and a pseudo-random value. An empty text gives an empty result and 1; a bad n gives 0.
int ScrambleText(std::string_view text, int n, std::string& out);

// Reads the scrambled form back. 1 done; 0 when the text is not that form (no "-", a malformed
// number, or more words than a password ever had). `out` is emptied on failure.
int UnscrambleText(std::string_view scrambled, std::string& out);

namespace halv {

// Longest text (in 32-bit words) the scrambled form carries; anything longer is refused unread.
constexpr int kMaxScrambleWords = 64;

// ScrambleText with the time and the random value given, so the result is reproducible.
int ScrambleTextAt(std::string_view text, int n, uint32_t now, uint32_t random, std::string& out);

}  // namespace halv
