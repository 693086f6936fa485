// SSE2 forms of the encoder's block kernels: fetch, quantisers, dequantisers, predictions,
// residual sums and coded block patterns.
#include "codec/encoder_simd.h"

#include <emmintrin.h>

#include <algorithm>

#include "codec/dequantize.h"
#include "codec/quantize.h"

namespace halv::codec {

namespace {

// Unaligned loads throughout: callers' blocks are aligned, but tests may pass any address.
__m128i Load8x16(const std::int16_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
void Store8x16(std::int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
__m128i LoadPixels(const std::uint8_t* p) {
  // Reads 8 bytes and interleaves them with zeros, which widens the pixels to 0..255 in int16
  // lanes.
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                           _mm_setzero_si128());
}

// |v| as unsigned 16 bits (-32768 gives 32768) and the sign mask (all ones where v < 0).
__m128i Magnitude(__m128i v, __m128i sign) { return _mm_sub_epi16(_mm_xor_si128(v, sign), sign); }
// With a mask of all ones, the xor and the subtraction of -1 negate: 5 becomes -6, then -5. With a
// mask of zero the value passes unchanged.
__m128i WithSign(__m128i magnitude, __m128i sign) {
  return _mm_sub_epi16(_mm_xor_si128(magnitude, sign), sign);
}

// Each level is (|c| - dead zone) * recip >> 16, capped at 127, with the sign put back. For |c| =
// 100, no dead zone and recip 4096 this is 409600 >> 16 = 6. The intra form never reads dead_zone.
template <bool kIntra>
void QuantizeRows(std::int16_t* levels, const std::int16_t* coeffs, const std::int16_t* recip,
                  const std::int16_t* dead_zone) {
  // A signed minimum suffices for this cap: the shifted product is at most 32768 * 16384 >> 16 =
  // 8192, so it never looks negative.
  const __m128i max_level = _mm_set1_epi16(127);
  for (int i = 0; i < 64; i += 8) {
    const __m128i c = Load8x16(coeffs + i);
    const __m128i sign = _mm_srai_epi16(c, 15);
    __m128i a = Magnitude(c, sign);
    // Saturating: |c| <= dz gives 0, which the product keeps at 0.
    if constexpr (!kIntra) a = _mm_subs_epu16(a, Load8x16(dead_zone + i));
    // Both factors fit 16 bits unsigned (|c| <= 32768, recip <= 16384): the high half is the
    // exact product shifted right by 16.
    const __m128i m = _mm_min_epi16(_mm_mulhi_epu16(a, Load8x16(recip + i)), max_level);
    // Restoring the sign after the shift makes both signs truncate toward zero; shifting a
    // negative product would round it downwards instead.
    Store8x16(levels + i, WithSign(m, sign));
  }
}

template <bool kIntra>
void DequantizeRows(std::int16_t* coeffs, const std::int16_t* levels, int quantizer) {
  // The clamp to 31 is part of the overflow bound: with |L| capped at 1024, the largest product is
  // 31 * 2049 = 63519, which fits unsigned 16 bits.
  const __m128i q = _mm_set1_epi16(static_cast<std::int16_t>(std::clamp(quantizer, 1, 31)));
  const __m128i one = _mm_set1_epi16(1);
  const __m128i cap = _mm_set1_epi16(1024);
  const __m128i positive_limit = _mm_set1_epi16(2047);
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < 64; i += 8) {
    const __m128i l = Load8x16(levels + i);
    const __m128i sign = _mm_srai_epi16(l, 15);
    __m128i a = Magnitude(l, sign);
    // Any |L| >= 1024 clips to the limit whatever q is; capping keeps q(2|L|+1) in 16 bits.
    a = _mm_sub_epi16(a, _mm_subs_epu16(a, cap));
    const __m128i t = _mm_mullo_epi16(_mm_add_epi16(_mm_add_epi16(a, a), one), q);
    // Leaves odd t alone and takes 1 off even t. Level 3 with q = 5 gives t = 35 and stays 35;
    // with q = 4 it gives 28 and becomes 27.
    const __m128i magnitude = _mm_or_si128(_mm_sub_epi16(t, one), one);
    // Limit 2047 for positive, 2048 for negative levels: min(m, limit) = m - sat(m - limit).
    const __m128i limit = _mm_sub_epi16(positive_limit, sign);
    // SSE2 has no unsigned 16-bit minimum, and magnitudes above 32767 would look negative to the
    // signed one, hence the saturating subtraction.
    const __m128i clipped = _mm_sub_epi16(magnitude, _mm_subs_epu16(magnitude, limit));
    // Level 0 needs the mask because its t is q, not 0: with q = 5 the lane would otherwise come
    // out as 5.
    const __m128i value = _mm_andnot_si128(_mm_cmpeq_epi16(l, zero), WithSign(clipped, sign));
    Store8x16(coeffs + i, value);
  }
  // Coefficient 0 follows its own rule and replaces the loop's value. It rereads levels[0] after
  // the stores, so intra input and output must not overlap.
  if constexpr (kIntra) coeffs[0] = static_cast<std::int16_t>(DequantizeIntraDc(levels[0]));
}

void StorePrediction(std::int16_t* residual, std::int16_t* prediction, const std::uint8_t* cur,
                     __m128i p) {
  Store8x16(prediction, p);
  Store8x16(residual, _mm_sub_epi16(LoadPixels(cur), p));
}

// Block 0 sets bit 5 and block 5 sets bit 0, so if only those two have nonzero values the result
// is 32 + 1 = 33. The mask applies to the first eight values of each block alone.
int CodedBlockPattern(const std::int16_t* six_blocks, __m128i first_row_mask) {
  int cbp = 0;
  for (int k = 0; k < 6; ++k) {
    const std::int16_t* block = six_blocks + k * 64;
    __m128i any = _mm_and_si128(Load8x16(block), first_row_mask);
    for (int i = 8; i < 64; i += 8) any = _mm_or_si128(any, Load8x16(block + i));
    // The byte mask is 0xFFFF only when all eight lanes compared equal to zero, that is, when no
    // counted value in the block is nonzero.
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) != 0xFFFF) cbp |= 1 << (5 - k);
  }
  return cbp;
}

}  // namespace

void FetchBlockSse2(std::int16_t* block, const std::uint8_t* src, int stride) {
  for (int r = 0; r < 8; ++r, src += stride) Store8x16(block + r * 8, LoadPixels(src));
}

void QuantizeIntraSse2(std::int16_t* levels, const std::int16_t* coeffs,
                       const std::int16_t* intra_recip) {
  // The null dead zone is fine because the intra instantiation has no load from it. This call also
  // writes levels[0], which is then replaced from coeffs[0], so the two arrays must be separate. A
  // DC of 1000 gives 1004 >> 3 = 125; 2040 gives 255, clamped to 254.
  QuantizeRows<true>(levels, coeffs, intra_recip, nullptr);
  // Arithmetic shift of a negative DC; any result below 1 becomes 1 (the level 0 is not allowed).
  levels[0] = static_cast<std::int16_t>(std::clamp((coeffs[0] + 4) >> 3, 1, 254));
}

void QuantizeInterSse2(std::int16_t* levels, const std::int16_t* coeffs,
                       const std::int16_t* inter_recip, const std::int16_t* dead_zone) {
  QuantizeRows<false>(levels, coeffs, inter_recip, dead_zone);
}

void DequantizeIntraSse2(std::int16_t* coeffs, const std::int16_t* levels, int quantizer) {
  DequantizeRows<true>(coeffs, levels, quantizer);
}

void DequantizeInterSse2(std::int16_t* coeffs, const std::int16_t* levels, int quantizer) {
  DequantizeRows<false>(coeffs, levels, quantizer);
}

void PredictBlockSse2(std::int16_t* residual, std::int16_t* prediction, const std::uint8_t* cur,
                      const std::uint8_t* ref, int cur_stride, int ref_stride) {
  for (int r = 0; r < 8; ++r, cur += cur_stride, ref += ref_stride)
    StorePrediction(residual + r * 8, prediction + r * 8, cur, LoadPixels(ref));
}

int PredictBlockSquaresSse2(std::int16_t* residual, std::int16_t* prediction,
                            const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                            int ref_stride) {
  // Each residual lies within -255..255, so the 32-bit lanes hold the exact sums.
  __m128i sum = _mm_setzero_si128();
  for (int r = 0; r < 8; ++r, cur += cur_stride, ref += ref_stride) {
    const __m128i p = LoadPixels(ref);
    const __m128i d = _mm_sub_epi16(LoadPixels(cur), p);
    Store8x16(prediction + r * 8, p);
    Store8x16(residual + r * 8, d);
    sum = _mm_add_epi32(sum, _mm_madd_epi16(d, d));
  }
  // Four lanes fold to two and then to one, leaving the total in the lowest lane.
  sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 8));
  sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 4));
  return _mm_cvtsi128_si32(sum);
}

// Averages each reference pixel with its right neighbour, so nine columns of ref must be readable.
void PredictBlockHalfXSse2(std::int16_t* residual, std::int16_t* prediction,
                           const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                           int ref_stride, int rounding) {
  // rounding 0 rounds halves up and 1 rounds them down: for pixels 10 and 13, (23 + 1) >> 1 is 12
  // but 23 >> 1 is 11.
  const __m128i bias = _mm_set1_epi16(static_cast<std::int16_t>(1 - rounding));
  for (int r = 0; r < 8; ++r, cur += cur_stride, ref += ref_stride) {
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(LoadPixels(ref), LoadPixels(ref + 1)), bias);
    StorePrediction(residual + r * 8, prediction + r * 8, cur, _mm_srai_epi16(sum, 1));
  }
}

// Averages each reference pixel with the one below it, so a ninth row of ref must be readable.
void PredictBlockHalfYSse2(std::int16_t* residual, std::int16_t* prediction,
                           const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                           int ref_stride, int rounding) {
  const __m128i bias = _mm_set1_epi16(static_cast<std::int16_t>(1 - rounding));
  for (int r = 0; r < 8; ++r, cur += cur_stride, ref += ref_stride) {
    const __m128i sum =
        _mm_add_epi16(_mm_add_epi16(LoadPixels(ref), LoadPixels(ref + ref_stride)), bias);
    StorePrediction(residual + r * 8, prediction + r * 8, cur, _mm_srai_epi16(sum, 1));
  }
}

void PredictBlockHalfXYSse2(std::int16_t* residual, std::int16_t* prediction,
                            const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                            int ref_stride, int rounding) {
  // For four pixels summing to 42, rounding 0 gives 44 >> 2 = 11 and rounding 1 gives 43 >> 2 =
  // 10.
  const __m128i bias = _mm_set1_epi16(static_cast<std::int16_t>(2 - rounding));
  for (int r = 0; r < 8; ++r, cur += cur_stride, ref += ref_stride) {
    // The four-pixel average reads nine columns and nine rows of ref. Its sum is at most 1020 plus
    // the bias, far inside int16.
    const __m128i top = _mm_add_epi16(LoadPixels(ref), LoadPixels(ref + 1));
    const __m128i bottom =
        _mm_add_epi16(LoadPixels(ref + ref_stride), LoadPixels(ref + ref_stride + 1));
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(top, bottom), bias);
    StorePrediction(residual + r * 8, prediction + r * 8, cur, _mm_srai_epi16(sum, 2));
  }
}

void AddResidualSse2(std::uint8_t* dst, const std::int16_t* residual,
                     const std::int16_t* prediction, int stride) {
  for (int r = 0; r < 8; ++r, dst += stride) {
    // Saturation keeps the sign of an out-of-range sum, so the pack clamps as the plain form.
    const __m128i sum = _mm_adds_epi16(Load8x16(prediction + r * 8), Load8x16(residual + r * 8));
    // The unsigned pack clamps to 0..255, so 300 becomes 255 and -20 becomes 0. Only the low 8
    // bytes are stored, leaving pixels beside the block untouched.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(sum, sum));
  }
}

int CodedBlockPatternIntraSse2(const std::int16_t* six_blocks) {
  // The intrinsic lists lanes from highest to lowest, so the final 0 masks coefficient 0. A block
  // whose only nonzero value is its first leaves its bit clear.
  return CodedBlockPattern(six_blocks, _mm_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0));
}

int CodedBlockPatternInterSse2(const std::int16_t* six_blocks) {
  // Here every value counts, coefficient 0 included.
  return CodedBlockPattern(six_blocks, _mm_set1_epi16(-1));
}

int ResidualAbsSumSse2(const std::int16_t* block) {
  __m128i sum = _mm_setzero_si128();
  for (int i = 0; i < 64; i += 8) {
    const __m128i v = Load8x16(block + i);
    const __m128i a = Magnitude(v, _mm_srai_epi16(v, 15));
    // Widened as unsigned to 32 bits: exact for any int16 input, -32768 included.
    sum = _mm_add_epi32(sum, _mm_unpacklo_epi16(a, _mm_setzero_si128()));
    sum = _mm_add_epi32(sum, _mm_unpackhi_epi16(a, _mm_setzero_si128()));
  }
  // Even 64 values of magnitude 32768 total only 2097152, so the folded sum fits an int.
  sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 8));
  sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 4));
  return _mm_cvtsi128_si32(sum);
}

int ResidualSquareSumSse2(const std::int16_t* block) {
  // Each product pair is at most (|a| + |b|)^2 < 2^30 under the documented bound: exact.
  __m128i sum = _mm_setzero_si128();
  for (int i = 0; i < 64; i += 8) {
    const __m128i v = Load8x16(block + i);
    // Squares eight values and adds neighbours, so each of the four lanes gathers two squares per
    // row.
    sum = _mm_add_epi32(sum, _mm_madd_epi16(v, v));
  }
  sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 8));
  sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 4));
  return _mm_cvtsi128_si32(sum);
}

}  // namespace halv::codec
