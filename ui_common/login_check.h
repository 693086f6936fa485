// What the login dialog decides, without a widget: whether a typed password lets the user in,
// how many characters the edit takes, and the comparison itself, which takes the same time
// wherever the texts first differ.
#pragma once

#include <cstddef>
#include <string_view>

namespace halv {

// Verifying: the dialog checks the typed text against the expected password and stays open until
// it matches or the user cancels (the station, the player, the viewer's program lock).
// Capturing: the dialog only hands the typed text back; whoever asked checks it (the viewer's
// answer to a streaming server's password request).
enum class LoginMode { kVerifying, kCapturing };

// What OK does with a typed text: close with OK (handing the text back in capturing mode), or
// say "incorrect" and stay open with the text kept in the edit.
enum class LoginResult { kClose, kIncorrect };

// The characters the password edit takes. Passwords the suite stores or sends are at most 16;
// the room above that keeps a pasted text whole instead of cutting it into something else.
inline constexpr int kLoginEditMaxLength = 255;

// True when the two byte strings are equal: exact, case counts, no normalisation (UTF-8 texts
// are equal exactly when their bytes are). The time depends on the lengths only, never on where
// the texts first differ, so a caller cannot find a password character by character.
bool PasswordsMatch(std::string_view typed, std::string_view expected);

// OK with `typed` (UTF-8) in the edit. Verifying: kClose on an exact match with `expected`,
// else kIncorrect (no limit on attempts). Capturing: kClose with any text, the empty one too.
LoginResult CheckLoginEntry(LoginMode mode, std::string_view expected, std::string_view typed);

// The edit's length limit in UTF-16 units: kLoginEditMaxLength, raised in verifying mode to the
// expected password's length so that a longer stored password can still be typed.
int LoginEditMaxLength(LoginMode mode, std::string_view expected);

}  // namespace halv
