// Hostile Authorization and Origin headers: parsing stays inside the text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tandrel/request_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto password = tandrel::BasicPassword(text);
  if (password && password->size() > size) std::abort();
  const size_t half = size / 2;
  (void)tandrel::IsSameOrigin(text.substr(0, half), text.substr(half));
  return 0;
}
