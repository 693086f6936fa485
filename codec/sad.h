#pragma once
// Sums of absolute differences over a 16 x 16 macroblock for motion estimation, and the
// macroblock's deviation from its own mean (the measure that decides intra against inter).
//
// Early exit: the running sum is tested after every row; once it exceeds the limit the result is
// kSadOverLimit (2147483647). A sum equal to the limit is returned exactly. Since the running sum
// never falls, the result is simply "the sum, or kSadOverLimit when sum > limit", which the SSE2
// forms reproduce exactly.
//
// Half-pel forms interpolate the reference with the rounding value R (0 or 1):
//   X: (a + b + 1 - R) >> 1 with b right of a;  Y: (a + c + 1 - R) >> 1 with c below a;
//   XY: (a + b + c + d + 2 - R) >> 2 with d below b.
// They read 17 columns (X), 17 rows (Y) or both (XY) of the reference.

#include <cstdint>

#include "codec/kernels.h"

namespace halv::codec {

// No limit: the full sum is always returned.
inline constexpr std::int32_t kSadNoLimit = kSadOverLimit;

std::int32_t SadFullPlain(const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                          int ref_stride, std::int32_t limit);
std::int32_t SadHalfXPlain(const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                           int ref_stride, int rounding, std::int32_t limit);
std::int32_t SadHalfYPlain(const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                           int ref_stride, int rounding, std::int32_t limit);
std::int32_t SadHalfXYPlain(const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                            int ref_stride, int rounding, std::int32_t limit);

// SSE2 forms, bit-identical to the plain ones.
std::int32_t SadFullSse2(const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                         int ref_stride, std::int32_t limit);
std::int32_t SadHalfXSse2(const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                          int ref_stride, int rounding, std::int32_t limit);
std::int32_t SadHalfYSse2(const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                          int ref_stride, int rounding, std::int32_t limit);
std::int32_t SadHalfXYSse2(const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                           int ref_stride, int rounding, std::int32_t limit);

// mean = (sum of the 256 pixels) / 256, truncated; result = sum of |pixel - mean|.
std::int32_t MacroblockDeviationPlain(const std::uint8_t* pixels, int stride);
std::int32_t MacroblockDeviationSse2(const std::uint8_t* pixels, int stride);

// The same with the mean given (0..255): sum of |pixel - mean|.
std::int32_t DeviationFromMeanPlain(const std::uint8_t* pixels, int stride, int mean);
std::int32_t DeviationFromMeanSse2(const std::uint8_t* pixels, int stride, int mean);

// What the zero-vector decision first needs of a macroblock, with one read of each row: the four
// 8 x 8 SADs against the reference at the same place (sums: top-left, top-right, bottom-left,
// bottom-right; no limit) and, as the result, the sum of the 256 current pixels (for the mean of
// the deviation).
std::int32_t ZeroVectorSadsPlain(const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                                 int ref_stride, int* sums);
std::int32_t ZeroVectorSadsSse2(const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                                int ref_stride, int* sums);

// AVX2 forms, two rows per step.
std::int32_t DeviationFromMeanAvx2(const std::uint8_t* pixels, int stride, int mean);
std::int32_t ZeroVectorSadsAvx2(const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                                int ref_stride, int* sums);

}  // namespace halv::codec
