// Plain forms of the encoder's residual sums and the bounds that tell a residual block without
// levels before its transform (encoder_simd.h declares them beside their SIMD forms).
#include "codec/encoder_simd.h"

#include <algorithm>

#include "codec/dequantize.h"
#include "codec/quantize.h"

namespace halv::codec {

int LevelKindsPlain(const std::int16_t* levels) {
  const bool no_ac = std::all_of(levels + 1, levels + 64, [](std::int16_t l) { return l == 0; });
  if (!no_ac) return kBlockHasLevels;
  return levels[0] != 0 ? kBlockHasLevels | kBlockWithoutAc : kBlockWithoutAc;
}

// The transform is orthonormal with no basis value above 0.4904 in size, so each coefficient of a
// block whose magnitudes sum to S is at most 0.2405 S in size (plus rounding error far below
// 1e-9 S), and its rounded value at most that plus 0.5. A level is non-zero only from |c| = amin
// on. S < 4 amin - 2 gives S / 4 + 0.5 <= amin - 0.25, so every level is zero and the block need
// not be transformed at all.
int InterZeroLevelSumLimit(const QuantizerTables& t) {
  return std::max(0, 4 * InterFirstNonZeroMagnitude(t) - 2);
}

// Orthonormal also means the squares of the coefficients sum to Q, the residuals' sum of squares,
// so no coefficient exceeds sqrt(Q) in size. With sqrt(Q) < amin - 0.5 (that is 4Q < (2 amin -
// 1)^2) the value rounded with the bias 0.499999 stays within -(amin - 1)..amin - 1 even with the
// transform's tiny rounding error, and every level is zero. (2 amin - 1)^2 is 1 modulo 8, so
// Q < ((2 amin - 1)^2 - 1) / 4 + 1 is the same test in integers.
int InterZeroLevelSquareLimit(const QuantizerTables& t) {
  const int amin = InterFirstNonZeroMagnitude(t);
  if (amin <= 0 || amin > 16384) return 0;
  const int odd = 2 * amin - 1;
  return (odd * odd - 1) / 4 + 1;
}

int ResidualSquareSumPlain(const std::int16_t* block) {
  // Unsigned, so a block beyond the documented bound wraps instead of overflowing.
  std::uint32_t sum = 0;
  for (int i = 0; i < 64; ++i) sum += static_cast<std::uint32_t>(block[i] * block[i]);
  return static_cast<int>(sum);
}

int PredictBlockSquaresPlain(std::int16_t* residual, std::int16_t* prediction,
                             const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                             int ref_stride) {
  int sum = 0;
  for (int r = 0; r < 8; ++r, cur += cur_stride, ref += ref_stride) {
    for (int c = 0; c < 8; ++c) {
      const int d = cur[c] - ref[c];
      prediction[r * 8 + c] = static_cast<std::int16_t>(ref[c]);
      residual[r * 8 + c] = static_cast<std::int16_t>(d);
      sum += d * d;
    }
  }
  return sum;
}

int PredictBlockFromLimitPlain(std::int16_t* residual, std::int16_t* prediction,
                               const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                               int ref_stride, int limit, int* squares) {
  int abs_sum = 0;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      const int d = cur[r * cur_stride + c] - ref[r * ref_stride + c];
      abs_sum += d < 0 ? -d : d;
    }
  if (abs_sum >= limit)
    *squares = PredictBlockSquaresPlain(residual, prediction, cur, ref, cur_stride, ref_stride);
  return abs_sum;
}

std::int32_t ZeroVectorResidualsPlain(const std::uint8_t* cur, const std::uint8_t* ref,
                                      int cur_stride, int ref_stride, ZeroVectorBlocks& out) {
  std::int32_t total = 0;
  for (int k = 0; k < 4; ++k) {
    out.abs_sums[k] = 0;
    out.squares[k] = 0;
    out.pixel_sums[k] = 0;
  }
  for (int y = 0; y < 16; ++y, cur += cur_stride, ref += ref_stride) {
    for (int x = 0; x < 16; ++x) {
      const int k = (y >> 3) * 2 + (x >> 3);
      const int i = k * 64 + (y & 7) * 8 + (x & 7);
      const int d = cur[x] - ref[x];
      out.predictions[i] = static_cast<std::int16_t>(ref[x]);
      out.residuals[i] = static_cast<std::int16_t>(d);
      out.abs_sums[k] += d < 0 ? -d : d;
      out.squares[k] += d * d;
      out.pixel_sums[k] += cur[x];
      total += cur[x];
    }
  }
  return total;
}

int ResidualAbsSumPlain(const std::int16_t* block) {
  int sum = 0;
  for (int i = 0; i < 64; ++i) sum += block[i] < 0 ? -block[i] : block[i];
  return sum;
}

}  // namespace halv::codec
