// Feeds arbitrary bytes to the Mask.Dat parser. Whatever it accepts must be a whole, consistent
// mask (rows of the size its header says) that writes back to bytes it parses again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "station/capture/mask_file.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const auto mask = halv::ParseMaskFile(bytes);
  if (!mask) return 0;
  Check(size == halv::kMaskHeadBytes + mask->bits.size());
  Check(mask->bits.size() == mask->Stride() * static_cast<size_t>(mask->Height()));
  unsigned watched = 0;
  for (int32_t y = 0; y < mask->Height(); ++y)
    for (int32_t x = 0; x < mask->Width(); ++x) watched += mask->At(x, y) != 0 ? 1u : 0u;
  Check(watched <= static_cast<unsigned>(mask->Width()) * static_cast<unsigned>(mask->Height()));
  const auto again = halv::SerializeMaskFile(*mask);
  Check(again.size() == size);
  const auto back = halv::ParseMaskFile(again);
  Check(back && *back == *mask);
  return 0;
}
