/*
 * Scalar measures over a 16 x 16 macroblock, holding no state between calls. The four SADs share
 * one row loop and differ only in the lambda that supplies the reference value, so the limit
 * behaves alike in all of them. MacroblockDeviationPlain takes two passes, one for the mean and
 * one for the differences. The pixel total from ZeroVectorSadsPlain, divided by 256, is the mean
 * DeviationFromMeanPlain expects, which saves the first pass.
 */
#include "codec/sad.h"

#include <cstdlib>

namespace halv::codec {
namespace {

// The row loop shared by every plain SAD: `interpolate(ref_row, x)` gives the reference value the
// current pixel is compared with.
template <class Interpolate>
std::int32_t SadRows(const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                     int ref_stride, std::int32_t limit, Interpolate interpolate) {
  // At most 256 * 255 = 65280, so the sum cannot overflow or pass kSadNoLimit.
  std::int32_t sum = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x)
      sum += std::abs(static_cast<int>(cur[x]) - interpolate(ref, ref_stride, x));
    if (sum > limit) return kSadOverLimit;
    cur += cur_stride;
    ref += ref_stride;
  }
  // Reached only with sum <= limit, because the last row is tested too.
  return sum;
}

}  // namespace

std::int32_t SadFullPlain(const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                          int ref_stride, std::int32_t limit) {
  return SadRows(cur, ref, cur_stride, ref_stride, limit,
                 [](const std::uint8_t* r, int, int x) { return static_cast<int>(r[x]); });
}

std::int32_t SadHalfXPlain(const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                           int ref_stride, int rounding, std::int32_t limit) {
  rounding &= 1;  // the rounding value is a single bit
  return SadRows(cur, ref, cur_stride, ref_stride, limit,
                 [rounding](const std::uint8_t* r, int, int x) {
                   // Pixels 10 and 13 give 12 with rounding 0 and 11 with rounding 1.
                   return (r[x] + r[x + 1] + 1 - rounding) >> 1;
                 });
}

std::int32_t SadHalfYPlain(const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                           int ref_stride, int rounding, std::int32_t limit) {
  rounding &= 1;  // the rounding value is a single bit
  return SadRows(cur, ref, cur_stride, ref_stride, limit,
                 [rounding](const std::uint8_t* r, int s, int x) {
                   // s is the reference's row step, so r[x + s] lies directly below r[x].
                   return (r[x] + r[x + s] + 1 - rounding) >> 1;
                 });
}

std::int32_t SadHalfXYPlain(const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                            int ref_stride, int rounding, std::int32_t limit) {
  rounding &= 1;  // the rounding value is a single bit
  return SadRows(cur, ref, cur_stride, ref_stride, limit,
                 [rounding](const std::uint8_t* r, int s, int x) {
                   // Rounded once over all four: 0, 1, 0, 0 gives 3 >> 2 = 0, while averaging
                   // rounded pairs would give 1.
                   return (r[x] + r[x + 1] + r[x + s] + r[x + s + 1] + 2 - rounding) >> 2;
                 });
}

std::int32_t MacroblockDeviationPlain(const std::uint8_t* pixels, int stride) {
  std::int32_t sum = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) sum += pixels[y * stride + x];
  // Truncation matters: a sum of 1023 gives mean 3, not 4.
  return DeviationFromMeanPlain(pixels, stride, sum / 256);
}

std::int32_t DeviationFromMeanPlain(const std::uint8_t* pixels, int stride, int mean) {
  std::int32_t deviation = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) deviation += std::abs(pixels[y * stride + x] - mean);
  return deviation;
}

std::int32_t ZeroVectorSadsPlain(const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                                 int ref_stride, int* sums) {
  std::int32_t total = 0;
  // Cleared here because the loop accumulates, so the caller's array may start uninitialized.
  for (int k = 0; k < 4; ++k) sums[k] = 0;
  for (int y = 0; y < 16; ++y, cur += cur_stride, ref += ref_stride) {
    for (int x = 0; x < 16; ++x) {
      // For example, y = 9 and x = 3 select index 2, the bottom-left block.
      sums[(y >> 3) * 2 + (x >> 3)] += std::abs(cur[x] - ref[x]);
      total += cur[x];
    }
  }
  return total;
}

}  // namespace halv::codec
