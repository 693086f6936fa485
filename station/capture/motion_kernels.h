// The per-pixel work of motion detection on 8-bit brightness images: blanking the pixels the mask
// excludes, and comparing a sample with the previous one. Integer only; the SSE2 kernels give
// exactly the plain kernels' results.
#pragma once

#include <cstdint>
#include <span>

namespace halv::motion {

struct CompareResult {
  uint32_t changed = 0;  // difference bytes greater than the value threshold
  uint8_t level = 0;     // the largest difference byte
  friend bool operator==(const CompareResult&, const CompareResult&) = default;
};

// image[i] &= keep[i] over the shorter of the two; `keep` holds 0x00 (not watched) or 0xFF.
void ApplyKeepMask(std::span<uint8_t> image, std::span<const uint8_t> keep);

// difference[i] = |current[i] - reference[i]| over the shortest of the three, and what the
// differences count. The dispatching entry uses SSE2 where the build has it.
CompareResult CompareImages(std::span<const uint8_t> current, std::span<const uint8_t> reference,
                            std::span<uint8_t> difference, uint8_t value_threshold);
CompareResult CompareImagesPlain(std::span<const uint8_t> current,
                                 std::span<const uint8_t> reference, std::span<uint8_t> difference,
                                 uint8_t value_threshold);

}  // namespace halv::motion
