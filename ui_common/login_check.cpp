#include "ui_common/login_check.h"

#include <algorithm>

namespace halv {

bool PasswordsMatch(std::string_view typed, std::string_view expected) {
  // Every byte of the longer text is looked at; a missing byte counts as a difference through
  // the lengths, so "abc" never matches "abc\0".
  const std::size_t n = std::max(typed.size(), expected.size());
  unsigned diff = typed.size() == expected.size() ? 0U : 1U;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned a = i < typed.size() ? static_cast<unsigned char>(typed[i]) : 0U;
    const unsigned b = i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0U;
    diff |= a ^ b;
  }
  return diff == 0;
}

LoginResult CheckLoginEntry(LoginMode mode, std::string_view expected, std::string_view typed) {
  if (mode == LoginMode::kCapturing) return LoginResult::kClose;
  return PasswordsMatch(typed, expected) ? LoginResult::kClose : LoginResult::kIncorrect;
}

int LoginEditMaxLength(LoginMode mode, std::string_view expected) {
  if (mode == LoginMode::kCapturing || expected.size() <= std::size_t{kLoginEditMaxLength}) {
    return kLoginEditMaxLength;
  }
  // UTF-8 never takes fewer bytes than UTF-16 units, so the byte count always leaves room.
  constexpr std::size_t kEditCeiling = 32767;  // QLineEdit's own limit
  return static_cast<int>(std::min(expected.size(), kEditCeiling));
}

}  // namespace halv
