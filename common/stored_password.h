// A password as a settings file of the suite keeps it: sealed in the protected form, or in the
// older form a value may still have (the scrambled access password, or plain text for the mail
// passwords of earlier versions). The station, the viewer and the player read them the same way.
#pragma once

#include <string>
#include <string_view>

namespace halv {

enum class OldPasswordForm { kScrambled, kPlain };

// The password in `stored`, the value of key `key`; empty when the value is empty or can be read
// in neither form (said in the program's log, by key, never with the value).
std::string ReadStoredPassword(std::string_view stored, std::string_view key, OldPasswordForm old);

}  // namespace halv
