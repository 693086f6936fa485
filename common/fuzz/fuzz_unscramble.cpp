// Reads arbitrary text as a scrambled password: it must never crash, and whatever it accepts
// must be at most as long as the words the text can carry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/scramble.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string out;
  if (UnscrambleText(text, out) == 1) {
    if (out.size() > 4 * static_cast<size_t>(halv::kMaxScrambleWords)) std::abort();
  } else if (!out.empty()) {
    std::abort();
  }
  return 0;
}
