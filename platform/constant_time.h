// Comparing secrets without telling an attacker, through the time taken, how much of a guess was
// right.
#pragma once

#include <string_view>

namespace halv {

// True when `a` and `b` are equal byte for byte. The time depends on the lengths, never on where
// the bytes differ.
bool EqualInConstantTime(std::string_view a, std::string_view b);

}  // namespace halv
