// Feeds arbitrary text to the protected-form decoder, and arbitrary plain text through a round
// trip, under a fixed key so no key file is touched.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/protected_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::array<unsigned char, halv::ProtectionKey::kSize> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
  const halv::ProtectionKey key(bytes);
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  auto opened = halv::UnprotectWithKey(key, input);
  // Whatever opens must have been recognised as a protected form.
  if (opened && !halv::IsProtectedForm(input)) std::abort();

  auto sealed = halv::ProtectWithKey(key, input);
  if (size <= halv::kMaxProtectablePlainBytes) {
    if (!sealed || sealed->size() > halv::kMaxProtectedTextBytes) std::abort();
    auto back = halv::UnprotectWithKey(key, *sealed);
    if (!back || *back != input) std::abort();
  } else if (sealed) {
    std::abort();
  }
  return 0;
}
