#pragma once
// SSE2 forms of the encoder's block kernels (kernels.h describes each slot). Each
// gives exactly the plain kernel's result for the inputs the encoder passes: level blocks of any
// int16 values and quantiser tables as MakeQuantizerTables builds them. The SIMD forms are built on
// x86-64 (codec/x86/); each may be called only on a processor that runs its level.

#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace halv::codec {

void FetchBlockSse2(std::int16_t* block, const std::uint8_t* src, int stride);
void QuantizeIntraSse2(std::int16_t* levels, const std::int16_t* coeffs,
                       const std::int16_t* intra_recip);
void QuantizeInterSse2(std::int16_t* levels, const std::int16_t* coeffs,
                       const std::int16_t* inter_recip, const std::int16_t* dead_zone);
void DequantizeIntraSse2(std::int16_t* coeffs, const std::int16_t* levels, int quantizer);
void DequantizeInterSse2(std::int16_t* coeffs, const std::int16_t* levels, int quantizer);
void PredictBlockSse2(std::int16_t* residual, std::int16_t* prediction, const std::uint8_t* cur,
                      const std::uint8_t* ref, int cur_stride, int ref_stride);
void PredictBlockHalfXSse2(std::int16_t* residual, std::int16_t* prediction,
                           const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                           int ref_stride, int rounding);
void PredictBlockHalfYSse2(std::int16_t* residual, std::int16_t* prediction,
                           const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                           int ref_stride, int rounding);
void PredictBlockHalfXYSse2(std::int16_t* residual, std::int16_t* prediction,
                            const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                            int ref_stride, int rounding);
// AVX2 forms, two rows per step.
void FetchBlockAvx2(std::int16_t* block, const std::uint8_t* src, int stride);
void PredictBlockAvx2(std::int16_t* residual, std::int16_t* prediction, const std::uint8_t* cur,
                      const std::uint8_t* ref, int cur_stride, int ref_stride);
void AddResidualSse2(std::uint8_t* dst, const std::int16_t* residual,
                     const std::int16_t* prediction, int stride);
int CodedBlockPatternIntraSse2(const std::int16_t* six_blocks);
// Sum of |v| over a block of 64 int16.
int ResidualAbsSumPlain(const std::int16_t* block);
int ResidualAbsSumSse2(const std::int16_t* block);

// Sum of v * v over a block of 64 int16 whose magnitudes sum to less than kSquareSumAbsSumBound
// (then every partial sum fits int32); other blocks give an unspecified value.
inline constexpr int kSquareSumAbsSumBound = 32768;
int ResidualSquareSumPlain(const std::int16_t* block);
int ResidualSquareSumSse2(const std::int16_t* block);

// PredictBlock (full pel) that also returns the residual's sum of squares, read in the same pass;
// exact for every input (a residual lies within -255..255).
int PredictBlockSquaresPlain(std::int16_t* residual, std::int16_t* prediction,
                             const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                             int ref_stride);
int PredictBlockSquaresSse2(std::int16_t* residual, std::int16_t* prediction,
                            const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                            int ref_stride);
int PredictBlockSquaresAvx2(std::int16_t* residual, std::int16_t* prediction,
                            const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                            int ref_stride);

// The sum of |current - reference| over a full-pel 8 x 8 block, as the result; only when it is at
// least limit, also PredictBlock's residual and prediction and the residual's sum of squares in
// *squares (below the limit nothing is written).
int PredictBlockFromLimitPlain(std::int16_t* residual, std::int16_t* prediction,
                               const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                               int ref_stride, int limit, int* squares);
int PredictBlockFromLimitAvx2(std::int16_t* residual, std::int16_t* prediction,
                              const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                              int ref_stride, int limit, int* squares);

// A 16 x 16 macroblock against the reference at the same place, in one read of each row: its four
// 8 x 8 blocks' (top-left, top-right, bottom-left, bottom-right) predictions and residuals as
// PredictBlock gives them, each block's sums of |residual| and of its squares and of its current
// pixels, and, as the result, the sum of the 256 current pixels. residuals and predictions:
// 4 x 64 int16 each, any alignment.
struct ZeroVectorBlocks {
  std::int16_t* residuals;
  std::int16_t* predictions;
  int abs_sums[4];
  int squares[4];
  int pixel_sums[4];
};
std::int32_t ZeroVectorResidualsPlain(const std::uint8_t* cur, const std::uint8_t* ref,
                                      int cur_stride, int ref_stride, ZeroVectorBlocks& out);
std::int32_t ZeroVectorResidualsAvx2(const std::uint8_t* cur, const std::uint8_t* ref,
                                     int cur_stride, int ref_stride, ZeroVectorBlocks& out);

// What a block of 64 levels holds, in one read: kBlockHasLevels when a level is non-zero,
// kBlockWithoutAc when levels 1..63 are all zero (both: the DC is the only level, which the
// reconstruction turns into one offset without the inverse transform). levels 16-byte aligned
// (aligned loads fold into the ORs). The SSE2 form is inline: the encoder calls it for every block
// it quantises.
inline constexpr int kBlockHasLevels = 1;
inline constexpr int kBlockWithoutAc = 2;
int LevelKindsPlain(const std::int16_t* levels);
inline int LevelKindsSse2(const std::int16_t* levels) {
#ifdef __SSE2__
  const auto load = [levels](int i) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(levels + 8 * i));
  };
  // The first row enters without its first level: the DC shifted out.
  const __m128i a = _mm_or_si128(_mm_srli_si128(load(0), 2), load(1));
  const __m128i b = _mm_or_si128(load(2), load(3));
  const __m128i c = _mm_or_si128(load(4), load(5));
  const __m128i d = _mm_or_si128(load(6), load(7));
  const __m128i ac = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
  const bool no_ac = _mm_movemask_epi8(_mm_cmpeq_epi16(ac, _mm_setzero_si128())) == 0xFFFF;
  return no_ac ? (levels[0] != 0 ? kBlockHasLevels | kBlockWithoutAc : kBlockWithoutAc)
               : kBlockHasLevels;
#else
  return LevelKindsPlain(levels);
#endif
}

struct QuantizerTables;
// A residual block whose magnitudes sum to less than this gives only zero inter levels after the
// forward transform and inter quantisation with these tables (0: no such guarantee).
int InterZeroLevelSumLimit(const QuantizerTables& tables);
// The same for the sum of squares, which catches spread-out residuals the sum bound misses.
int InterZeroLevelSquareLimit(const QuantizerTables& tables);
int CodedBlockPatternInterSse2(const std::int16_t* six_blocks);

}  // namespace halv::codec
