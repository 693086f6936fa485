/*
 * Works on 8 x 8 pixel blocks one sample at a time: widens pixels to 16 bits, forms a prediction
 * with its residual, adds the two back into pixels, and reports which of six blocks hold nonzero
 * levels. The four prediction kernels share one loop and differ only in the interpolation they
 * pass to it. Nothing is kept between calls.
 */
#include "codec/block_kernels.h"

#include <algorithm>

namespace halv::codec {
namespace {

// Writes prediction p and residual current - p for one 8 x 8 block; Interpolate(ref, c) gives p.
template <class Interpolate>
void PredictWith(std::int16_t* residual, std::int16_t* prediction, const std::uint8_t* cur,
                 const std::uint8_t* ref, int cur_stride, int ref_stride, Interpolate interpolate) {
  for (int r = 0; r < 8; ++r, cur += cur_stride, ref += ref_stride) {
    for (int c = 0; c < 8; ++c) {
      const int p = interpolate(ref, c);
      prediction[r * 8 + c] = static_cast<std::int16_t>(p);
      // Both operands lie in 0..255, so the difference lies in -255..255 and the narrowing loses
      // nothing.
      residual[r * 8 + c] = static_cast<std::int16_t>(cur[c] - p);
    }
  }
}

int CodedBlockPattern(const std::int16_t* six_blocks, int first_position) {
  int cbp = 0;
  for (int k = 0; k < 6; ++k) {
    const std::int16_t* block = six_blocks + k * 64;
    const bool coded =
        std::any_of(block + first_position, block + 64, [](std::int16_t l) { return l != 0; });
    // The first block takes the highest of six bits: with only blocks 0 and 5 coded the result is
    // 32 + 1 = 33.
    if (coded) cbp |= 1 << (5 - k);
  }
  return cbp;
}

}  // namespace

void FetchBlockPlain(std::int16_t* block, const std::uint8_t* src, int stride) {
  for (int r = 0; r < 8; ++r, src += stride)
    for (int c = 0; c < 8; ++c) block[r * 8 + c] = src[c];
}

void PredictBlockPlain(std::int16_t* residual, std::int16_t* prediction, const std::uint8_t* cur,
                       const std::uint8_t* ref, int cur_stride, int ref_stride) {
  PredictWith(residual, prediction, cur, ref, cur_stride, ref_stride,
              [](const std::uint8_t* r, int c) { return int{r[c]}; });
}

// Reads nine pixels per row, since column 7 averages with column 8. For neighbours 10 and 11,
// rounding 0 gives 22 >> 1 = 11 and rounding 1 gives 21 >> 1 = 10.
void PredictBlockHalfXPlain(std::int16_t* residual, std::int16_t* prediction,
                            const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                            int ref_stride, int rounding) {
  PredictWith(
      residual, prediction, cur, ref, cur_stride, ref_stride,
      [rounding](const std::uint8_t* r, int c) { return (r[c] + r[c + 1] + 1 - rounding) >> 1; });
}

void PredictBlockHalfYPlain(std::int16_t* residual, std::int16_t* prediction,
                            const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                            int ref_stride, int rounding) {
  PredictWith(residual, prediction, cur, ref, cur_stride, ref_stride,
              [rounding, ref_stride](const std::uint8_t* r, int c) {
                return (r[c] + r[c + ref_stride] + 1 - rounding) >> 1;
              });
}

// Needs a readable 9 x 9 area at ref. Pixels 1, 2, 2, 1 give 8 >> 2 = 2 with rounding 0, but 7 >>
// 2 = 1 with rounding 1.
void PredictBlockHalfXYPlain(std::int16_t* residual, std::int16_t* prediction,
                             const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                             int ref_stride, int rounding) {
  PredictWith(
      residual, prediction, cur, ref, cur_stride, ref_stride,
      [rounding, ref_stride](const std::uint8_t* r, int c) {
        return (r[c] + r[c + 1] + r[c + ref_stride] + r[c + ref_stride + 1] + 2 - rounding) >> 2;
      });
}

// The sum is formed in int, so 250 + 20 reaches the clamp as 270 and is stored as 255 instead of
// wrapping.
void AddResidualPlain(std::uint8_t* dst, const std::int16_t* residual,
                      const std::int16_t* prediction, int stride) {
  for (int r = 0; r < 8; ++r, dst += stride)
    for (int c = 0; c < 8; ++c)
      dst[c] = static_cast<std::uint8_t>(
          std::clamp(prediction[r * 8 + c] + residual[r * 8 + c], 0, 255));
}

// Entry 0 is left out, so a block whose only nonzero value is there counts as not coded.
int CodedBlockPatternIntraPlain(const std::int16_t* six_blocks) {
  return CodedBlockPattern(six_blocks, 1);
}
int CodedBlockPatternInterPlain(const std::int16_t* six_blocks) {
  return CodedBlockPattern(six_blocks, 0);
}

}  // namespace halv::codec
