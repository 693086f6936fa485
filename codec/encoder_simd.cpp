/*
 * Runs the encoder's per-block arithmetic on caller-owned buffers with SSE2 and AVX2 intrinsics,
 * and keeps no state between calls. A block is 64 int16 values in row order. Prediction widens
 * pixels to 16 bits and writes a prediction block and a residual block; quantising and
 * dequantising convert between coefficients and levels; AddResidualSse2 turns prediction plus
 * residual back into pixels. Sums of the residual can be compared with the two InterZeroLevel
 * limits to learn that a block would quantise to nothing. The plain loops near the end compute the
 * same results one value at a time and stand in where the build lacks the instruction set.
 */
#include "codec/encoder_simd.h"

#include <algorithm>

#include "codec/dequantize.h"
#include "codec/quantize.h"

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
// The attribute enables AVX2 for the marked functions alone, so the SSE2 functions here still run
// on processors without it. Helpers need the mark too, because the compiler inlines AVX2
// intrinsics only into functions built for that target.
#define HALV_AVX2 __attribute__((target("avx2")))
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace halv::codec {

// Index 0 is the DC, tested apart from the other 63. An all-zero block gives 2, a lone DC gives 3,
// and a non-zero level among 1..63 gives 1 whatever the DC is.
int LevelKindsPlain(const std::int16_t* levels) {
    const bool noAc = std::all_of(levels + 1, levels + 64, [](std::int16_t l) { return l == 0; });
    if (!noAc)
        return kBlockHasLevels;
    return levels[0] != 0 ? kBlockHasLevels | kBlockWithoutAc : kBlockWithoutAc;
}


#ifdef __SSE2__
namespace {

// Unaligned loads throughout: callers' blocks are aligned, but tests may pass any address.
__m128i Load8x16(const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void Store8x16(std::int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
// Reads exactly 8 bytes and interleaves them with zeros, giving eight int16 values of 0..255.
// Differences and small sums of such values then fit signed 16-bit lanes.
__m128i LoadPixels(const std::uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

// |v| as unsigned 16 bits (-32768 gives 32768) and the sign mask (all ones where v < 0).
__m128i Magnitude(__m128i v, __m128i sign) { return _mm_sub_epi16(_mm_xor_si128(v, sign), sign); }
// Inverse of Magnitude by the same arithmetic: with an all-ones mask, xor then subtracting -1
// negates, and with a zero mask nothing changes. For 5 and a set mask, ~5 = -6 and -6 + 1 = -5.
__m128i WithSign(__m128i magnitude, __m128i sign) {
    return _mm_sub_epi16(_mm_xor_si128(magnitude, sign), sign);
}

// Computes sign(c) * min(127, ((|c| - dz) * recip) >> 16), where the intra form leaves out dz.
// Working on magnitudes truncates toward zero for both signs: c = -100 with dz 4 and recip 4096
// gives 96 * 4096 >> 16 = 6, stored as -6. The intra instantiation never reads deadZone, so its
// caller may pass null.
template <bool kIntra>
void QuantizeRows(std::int16_t* levels, const std::int16_t* coeffs, const std::int16_t* recip,
                  const std::int16_t* deadZone) {
    // The minimum below compares as signed. That is correct because the high half is at most 32768
    // * 16384 >> 16 = 8192, far from the sign bit.
    const __m128i maxLevel = _mm_set1_epi16(127);
    for (int i = 0; i < 64; i += 8) {
        const __m128i c = Load8x16(coeffs + i);
        const __m128i sign = _mm_srai_epi16(c, 15);
        __m128i a = Magnitude(c, sign);
        // Saturating: |c| <= dz gives 0, which the product keeps at 0.
        if constexpr (!kIntra)
            a = _mm_subs_epu16(a, Load8x16(deadZone + i));
        // Both factors fit 16 bits unsigned (|c| <= 32768, recip <= 16384): the high half is the
        // exact product shifted right by 16.
        const __m128i m = _mm_min_epi16(_mm_mulhi_epu16(a, Load8x16(recip + i)), maxLevel);
        Store8x16(levels + i, WithSign(m, sign));
    }
}

// Rebuilds a magnitude as q(2|L| + 1), less 1 when q is even, then clips it, restores the sign and
// forces zero levels back to zero. With L = 3, q = 5 gives 35 and q = 4 gives 28 - 1 = 27.
template <bool kIntra>
void DequantizeRows(std::int16_t* coeffs, const std::int16_t* levels, int quantizer) {
    // Both ends of the clamp matter to the cap of 1024. At q = 31 the largest product is 31 * 2049
    // = 63519, which fits unsigned 16 bits; at q = 1 the capped level still gives 2049, above
    // either limit, so it clips as it should.
    const __m128i q = _mm_set1_epi16(static_cast<std::int16_t>(std::clamp(quantizer, 1, 31)));
    const __m128i one = _mm_set1_epi16(1);
    const __m128i cap = _mm_set1_epi16(1024);
    const __m128i positiveLimit = _mm_set1_epi16(2047);
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 8) {
        const __m128i l = Load8x16(levels + i);
        const __m128i sign = _mm_srai_epi16(l, 15);
        __m128i a = Magnitude(l, sign);
        // Any |L| >= 1024 clips to the limit whatever q is; capping keeps q(2|L|+1) in 16 bits.
        a = _mm_sub_epi16(a, _mm_subs_epu16(a, cap));
        const __m128i t = _mm_mullo_epi16(_mm_add_epi16(_mm_add_epi16(a, a), one), q);
        // Makes the result odd without a branch on q. An odd t becomes even after the subtraction
        // and the OR brings it back to t; an even t becomes t - 1, already odd.
        const __m128i magnitude = _mm_or_si128(_mm_sub_epi16(t, one), one);
        // Limit 2047 for positive, 2048 for negative levels: min(m, limit) = m - sat(m - limit).
        const __m128i limit = _mm_sub_epi16(positiveLimit, sign);
        // Magnitudes here can reach 63519, which a signed 16-bit minimum would take for a negative
        // number. The unsigned saturating subtraction gives the right minimum using SSE2 alone.
        const __m128i clipped = _mm_sub_epi16(magnitude, _mm_subs_epu16(magnitude, limit));
        // A zero level passes through the formula as q or q - 1, not 0, so its lanes must be
        // masked out at the end.
        const __m128i value = _mm_andnot_si128(_mm_cmpeq_epi16(l, zero), WithSign(clipped, sign));
        Store8x16(coeffs + i, value);
    }
    // The DC follows its own rule, so the value the loop left at index 0 is replaced. levels[0] is
    // read after coeffs has been written, so the two arrays must not overlap in the intra form.
    if constexpr (kIntra)
        coeffs[0] = static_cast<std::int16_t>(DequantizeIntraDc(levels[0]));
}

// Finishes one row for the SSE2 predictors: p is the prediction already widened and rounded, and
// the residual is current minus prediction, within -255..255 when p holds pixel values.
void StorePrediction(std::int16_t* residual, std::int16_t* prediction, const std::uint8_t* cur, __m128i p) {
    Store8x16(prediction, p);
    Store8x16(residual, _mm_sub_epi16(LoadPixels(cur), p));
}

// Sets one bit for a block with a non-zero level left after masking, the first block in bit 5 and
// the last in bit 0. If just the first and last blocks have levels, the result is 32 + 1 = 33. The
// mask applies to the first row alone, which lets the intra form ignore the DC.
int CodedBlockPattern(const std::int16_t* sixBlocks, __m128i firstRowMask) {
    int cbp = 0;
    for (int k = 0; k < 6; ++k) {
        const std::int16_t* block = sixBlocks + k * 64;
        __m128i any = _mm_and_si128(Load8x16(block), firstRowMask);
        for (int i = 8; i < 64; i += 8)
            any = _mm_or_si128(any, Load8x16(block + i));
        // The compare gives all ones in lanes equal to zero, so the byte mask is 0xFFFF exactly
        // when every collected lane is zero.
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) != 0xFFFF)
            cbp |= 1 << (5 - k);
    }
    return cbp;
}

}  // namespace

// src is a pixel plane with its own stride, while block is packed at 8 values per row.
void FetchBlockSse2(std::int16_t* block, const std::uint8_t* src, int stride) {
    for (int r = 0; r < 8; ++r, src += stride)
        Store8x16(block + r * 8, LoadPixels(src));
}

// The order of the two steps matters: QuantizeRows writes all 64 levels, index 0 included, and the
// DC level then replaces that one. coeffs[0] is read after levels has been written, so the arrays
// must not overlap. A DC of 1000 gives 1004 >> 3 = 125, and a DC of -20 gives -16 >> 3 = -2,
// raised to 1.
void QuantizeIntraSse2(std::int16_t* levels, const std::int16_t* coeffs, const std::int16_t* intraRecip) {
    QuantizeRows<true>(levels, coeffs, intraRecip, nullptr);
    // Arithmetic shift of a negative DC; any result below 1 becomes 1 (the level 0 is not allowed).
    levels[0] = static_cast<std::int16_t>(std::clamp((coeffs[0] + 4) >> 3, 1, 254));
}

// The DC gets no special treatment here: it passes through the dead zone and reciprocal at index 0
// like the other coefficients, and may become 0.
void QuantizeInterSse2(std::int16_t* levels, const std::int16_t* coeffs, const std::int16_t* interRecip,
                       const std::int16_t* deadZone) {
    QuantizeRows<false>(levels, coeffs, interRecip, deadZone);
}

void DequantizeIntraSse2(std::int16_t* coeffs, const std::int16_t* levels, int quantizer) {
    DequantizeRows<true>(coeffs, levels, quantizer);
}

void DequantizeInterSse2(std::int16_t* coeffs, const std::int16_t* levels, int quantizer) {
    DequantizeRows<false>(coeffs, levels, quantizer);
}

// Full-pel case: the reference pixels are the prediction unchanged, so no rounding argument is
// needed.
void PredictBlockSse2(std::int16_t* residual, std::int16_t* prediction, const std::uint8_t* cur,
                      const std::uint8_t* ref, int curStride, int refStride) {
    for (int r = 0; r < 8; ++r, cur += curStride, ref += refStride)
        StorePrediction(residual + r * 8, prediction + r * 8, cur, LoadPixels(ref));
}

// Same outputs as PredictBlockSse2, with the squares gathered from the residual while it is still
// in a register. The largest possible result is 64 * 255 * 255 = 4161600.
int PredictBlockSquaresSse2(std::int16_t* residual, std::int16_t* prediction, const std::uint8_t* cur,
                            const std::uint8_t* ref, int curStride, int refStride) {
    // Each residual lies within -255..255, so the 32-bit lanes hold the exact sums.
    __m128i sum = _mm_setzero_si128();
    for (int r = 0; r < 8; ++r, cur += curStride, ref += refStride) {
        const __m128i p = LoadPixels(ref);
        const __m128i d = _mm_sub_epi16(LoadPixels(cur), p);
        Store8x16(prediction + r * 8, p);
        Store8x16(residual + r * 8, d);
        // The multiply-add squares eight residuals and adds neighbours, leaving four 32-bit
        // partial sums per row.
        sum = _mm_add_epi32(sum, _mm_madd_epi16(d, d));
    }
    // Folds four lanes into one: moving the upper half down gives a + c and b + d, and the next
    // step adds those two in the lowest lane, the one that is returned.
    sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 8));
    sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 4));
    return _mm_cvtsi128_si32(sum);
}

// Averages each pixel with its right neighbour as (a + b + 1 - rounding) >> 1. For 10 and 11,
// rounding 0 gives 11 and rounding 1 gives 10. A packed byte average always rounds up, so it could
// not serve rounding 1 by itself. Nine reference pixels per row must be readable.
void PredictBlockHalfXSse2(std::int16_t* residual, std::int16_t* prediction, const std::uint8_t* cur,
                           const std::uint8_t* ref, int curStride, int refStride, int rounding) {
    const __m128i bias = _mm_set1_epi16(static_cast<std::int16_t>(1 - rounding));
    for (int r = 0; r < 8; ++r, cur += curStride, ref += refStride) {
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(LoadPixels(ref), LoadPixels(ref + 1)), bias);
        StorePrediction(residual + r * 8, prediction + r * 8, cur, _mm_srai_epi16(sum, 1));
    }
}

// Vertical counterpart of the half-pel average: the second operand lies one refStride below, so
// nine reference rows must be readable.
void PredictBlockHalfYSse2(std::int16_t* residual, std::int16_t* prediction, const std::uint8_t* cur,
                           const std::uint8_t* ref, int curStride, int refStride, int rounding) {
    const __m128i bias = _mm_set1_epi16(static_cast<std::int16_t>(1 - rounding));
    for (int r = 0; r < 8; ++r, cur += curStride, ref += refStride) {
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(LoadPixels(ref), LoadPixels(ref + refStride)), bias);
        StorePrediction(residual + r * 8, prediction + r * 8, cur, _mm_srai_epi16(sum, 1));
    }
}

// Averages four neighbours as (sum + 2 - rounding) >> 2. Pixels 1, 2, 3 and 4 sum to 10, giving 3
// with rounding 0 and 2 with rounding 1. It needs a 9 x 9 reference area, and the largest sum,
// 1022, fits a 16-bit lane easily.
void PredictBlockHalfXYSse2(std::int16_t* residual, std::int16_t* prediction, const std::uint8_t* cur,
                            const std::uint8_t* ref, int curStride, int refStride, int rounding) {
    const __m128i bias = _mm_set1_epi16(static_cast<std::int16_t>(2 - rounding));
    for (int r = 0; r < 8; ++r, cur += curStride, ref += refStride) {
        const __m128i top = _mm_add_epi16(LoadPixels(ref), LoadPixels(ref + 1));
        const __m128i bottom = _mm_add_epi16(LoadPixels(ref + refStride), LoadPixels(ref + refStride + 1));
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(top, bottom), bias);
        StorePrediction(residual + r * 8, prediction + r * 8, cur, _mm_srai_epi16(sum, 2));
    }
}

// Rebuilds pixels as prediction plus residual, limited to 0..255: 200 + 100 becomes 255 and 10 -
// 30 becomes 0.
void AddResidualSse2(std::uint8_t* dst, const std::int16_t* residual, const std::int16_t* prediction,
                     int stride) {
    for (int r = 0; r < 8; ++r, dst += stride) {
        // Saturation keeps the sign of an out-of-range sum, so the pack clamps as the plain form.
        const __m128i sum = _mm_adds_epi16(Load8x16(prediction + r * 8), Load8x16(residual + r * 8));
        // The pack fills both halves with the same eight bytes and the store writes just the lower
        // half, so pixels to the right of the block stay untouched.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(sum, sum));
    }
}

// The arguments run from the highest lane to the lowest, so the final 0 clears lane 0, the DC. An
// intra block whose only level is its DC therefore leaves its bit clear.
int CodedBlockPatternIntraSse2(const std::int16_t* sixBlocks) {
    return CodedBlockPattern(sixBlocks, _mm_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0));
}

// With all lanes kept, an inter block with nothing but a DC level does set its bit.
int CodedBlockPatternInterSse2(const std::int16_t* sixBlocks) {
    return CodedBlockPattern(sixBlocks, _mm_set1_epi16(-1));
}

// Adds the lower and upper four magnitudes of a row separately after widening. The largest total,
// 64 * 32768 = 2097152, fits the int result.
int ResidualAbsSumSse2(const std::int16_t* block) {
    __m128i sum = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 8) {
        const __m128i v = Load8x16(block + i);
        const __m128i a = Magnitude(v, _mm_srai_epi16(v, 15));
        // Widened as unsigned to 32 bits: exact for any int16 input, -32768 included.
        sum = _mm_add_epi32(sum, _mm_unpacklo_epi16(a, _mm_setzero_si128()));
        sum = _mm_add_epi32(sum, _mm_unpackhi_epi16(a, _mm_setzero_si128()));
    }
    sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 8));
    sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 4));
    return _mm_cvtsi128_si32(sum);
}

// Exact only for blocks whose magnitudes sum to less than kSquareSumAbsSumBound, so a caller that
// cannot bound its block otherwise needs the absolute sum first.
int ResidualSquareSumSse2(const std::int16_t* block) {
    // Each product pair is at most (|a| + |b|)^2 < 2^30 under the documented bound: exact.
    __m128i sum = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 8) {
        const __m128i v = Load8x16(block + i);
        sum = _mm_add_epi32(sum, _mm_madd_epi16(v, v));
    }
    sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 8));
    sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 4));
    return _mm_cvtsi128_si32(sum);
}

#endif

#ifdef HALV_AVX2
namespace {

// Two 8-pixel rows, widened to sixteen int16 (the first row in the low lane).
HALV_AVX2 __m256i LoadTwoRows(const std::uint8_t* p, int stride) {
    // Joins both rows in one 128-bit register before widening. The widening conversion keeps pixel
    // order across the two lanes, so the result can be stored as two consecutive block rows
    // without a permute.
    const __m128i rows = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride)));
    return _mm256_cvtepu8_epi16(rows);
}

HALV_AVX2 void Store16x16(std::int16_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// The sum of the eight int32 lanes.
HALV_AVX2 int SumLanes(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_srli_si128(s, 8));
    s = _mm_add_epi32(s, _mm_srli_si128(s, 4));
    return _mm_cvtsi128_si32(s);
}

}  // namespace

// Two source rows fill sixteen consecutive values, which is why r and src both advance by two
// rows.
HALV_AVX2 void FetchBlockAvx2(std::int16_t* block, const std::uint8_t* src, int stride) {
    for (int r = 0; r < 8; r += 2, src += 2 * stride)
        Store16x16(block + r * 8, LoadTwoRows(src, stride));
}

HALV_AVX2 void PredictBlockAvx2(std::int16_t* residual, std::int16_t* prediction, const std::uint8_t* cur,
                                const std::uint8_t* ref, int curStride, int refStride) {
    for (int r = 0; r < 8; r += 2, cur += 2 * curStride, ref += 2 * refStride) {
        const __m256i p = LoadTwoRows(ref, refStride);
        Store16x16(prediction + r * 8, p);
        Store16x16(residual + r * 8, _mm256_sub_epi16(LoadTwoRows(cur, curStride), p));
    }
}

// Four steps of two rows each. The multiply-add leaves eight 32-bit partial sums, which SumLanes
// folds after the last step.
HALV_AVX2 int PredictBlockSquaresAvx2(std::int16_t* residual, std::int16_t* prediction, const std::uint8_t* cur,
                                      const std::uint8_t* ref, int curStride, int refStride) {
    __m256i sum = _mm256_setzero_si256();
    for (int r = 0; r < 8; r += 2, cur += 2 * curStride, ref += 2 * refStride) {
        const __m256i p = LoadTwoRows(ref, refStride);
        const __m256i d = _mm256_sub_epi16(LoadTwoRows(cur, curStride), p);
        Store16x16(prediction + r * 8, p);
        Store16x16(residual + r * 8, d);
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(d, d));
    }
    return SumLanes(sum);
}

// Handles the upper eight rows, then the lower eight; cur and ref run on from one half into the
// next. A half yields two blocks side by side, and its accumulators start again from zero. The
// caller must point out.residuals and out.predictions at storage before the call; the sums are
// overwritten, so they need no clearing.
HALV_AVX2 std::int32_t ZeroVectorResidualsAvx2(const std::uint8_t* cur, const std::uint8_t* ref, int curStride,
                                               int refStride, ZeroVectorBlocks& out) {
    const __m256i zero = _mm256_setzero_si256();
    for (int half = 0; half < 2; ++half) {
        // Per 128-bit lane one 16-pixel row: the low 8 bytes the left block's, the high the right's.
        // Widened by unpacking, the low halves of a row pair are the left block's two rows in order.
        std::int16_t* leftResidual = out.residuals + 2 * half * 64;
        // Blocks are packed 64 values apart: the lower half starts at 2 * 1 * 64 = 128, with its
        // right-hand block at 192.
        std::int16_t* leftPrediction = out.predictions + 2 * half * 64;
        __m256i sad = zero;
        __m256i pixels = zero;
        __m256i leftSquares = zero;
        __m256i rightSquares = zero;
        for (int r = 0; r < 8; r += 2, cur += 2 * curStride, ref += 2 * refStride) {
            const __m256i a = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cur))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + curStride)), 1);
            const __m256i b = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ref))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(ref + refStride)), 1);
            // The instruction gives one 64-bit sum per 8 bytes, so even positions collect the left
            // block and odd positions the right. The additions must therefore be 64-bit ones.
            sad = _mm256_add_epi64(sad, _mm256_sad_epu8(a, b));
            // Differences against zero are the pixels themselves, so the same instruction yields
            // the pixel sums.
            pixels = _mm256_add_epi64(pixels, _mm256_sad_epu8(a, zero));
            const __m256i pLeft = _mm256_unpacklo_epi8(b, zero);
            const __m256i pRight = _mm256_unpackhi_epi8(b, zero);
            const __m256i dLeft = _mm256_sub_epi16(_mm256_unpacklo_epi8(a, zero), pLeft);
            const __m256i dRight = _mm256_sub_epi16(_mm256_unpackhi_epi8(a, zero), pRight);
            Store16x16(leftPrediction + r * 8, pLeft);
            Store16x16(leftPrediction + 64 + r * 8, pRight);
            Store16x16(leftResidual + r * 8, dLeft);
            Store16x16(leftResidual + 64 + r * 8, dRight);
            leftSquares = _mm256_add_epi32(leftSquares, _mm256_madd_epi16(dLeft, dLeft));
            rightSquares = _mm256_add_epi32(rightSquares, _mm256_madd_epi16(dRight, dRight));
        }
        // Adding the upper lane to the lower joins the row pairs, leaving the left block's total
        // in the low 64 bits and the right's in the high. A total is at most 64 * 255 = 16320, so
        // reading 32 bits loses nothing.
        const __m128i both = _mm_add_epi64(_mm256_castsi256_si128(sad), _mm256_extracti128_si256(sad, 1));
        out.absSums[2 * half] = _mm_cvtsi128_si32(both);
        out.absSums[2 * half + 1] = _mm_cvtsi128_si32(_mm_srli_si128(both, 8));
        const __m128i sums = _mm_add_epi64(_mm256_castsi256_si128(pixels), _mm256_extracti128_si256(pixels, 1));
        out.pixelSums[2 * half] = _mm_cvtsi128_si32(sums);
        out.pixelSums[2 * half + 1] = _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
        // Both square sums folded at once: [left, right] after the two horizontal adds.
        __m256i sq = _mm256_hadd_epi32(leftSquares, rightSquares);
        // After the first add a lane holds two partial sums of the left block, then two of the
        // right. This one reduces them to left, right, left, right, and adding the lanes completes
        // both totals.
        sq = _mm256_hadd_epi32(sq, sq);
        const __m128i sq2 = _mm_add_epi32(_mm256_castsi256_si128(sq), _mm256_extracti128_si256(sq, 1));
        out.squares[2 * half] = _mm_cvtsi128_si32(sq2);
        out.squares[2 * half + 1] = _mm_cvtsi128_si32(_mm_srli_si128(sq2, 4));
    }
    return out.pixelSums[0] + out.pixelSums[1] + out.pixelSums[2] + out.pixelSums[3];
}

// The return value tells whether the outputs are valid: below limit, residual, prediction and
// *squares keep their old contents, so compare the result before reading them. A limit of 0 or
// less always writes, since the sum cannot be negative.
HALV_AVX2 int PredictBlockFromLimitAvx2(std::int16_t* residual, std::int16_t* prediction, const std::uint8_t* cur,
                                        const std::uint8_t* ref, int curStride, int refStride, int limit,
                                        int* squares) {
    // All eight rows are read once into registers: the sum decides whether they are widened at all.
    __m128i a[4], b[4];
    __m128i sum = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i, cur += 2 * curStride, ref += 2 * refStride) {
        a[i] = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cur)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cur + curStride)));
        b[i] = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ref)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ref + refStride)));
        sum = _mm_add_epi64(sum, _mm_sad_epu8(a[i], b[i]));
    }
    // The two 64-bit halves hold the sums for the even and odd rows; together they are the whole
    // block's sum.
    const int absSum = _mm_cvtsi128_si32(_mm_add_epi64(sum, _mm_srli_si128(sum, 8)));
    if (absSum < limit)
        return absSum;
    __m256i sq = _mm256_setzero_si256();
    for (int i = 0; i < 4; ++i) {
        const __m256i p = _mm256_cvtepu8_epi16(b[i]);
        const __m256i d = _mm256_sub_epi16(_mm256_cvtepu8_epi16(a[i]), p);
        // Register i carries rows 2i and 2i + 1, hence the offset of 16 values per step.
        Store16x16(prediction + i * 16, p);
        Store16x16(residual + i * 16, d);
        sq = _mm256_add_epi32(sq, _mm256_madd_epi16(d, d));
    }
    *squares = SumLanes(sq);
    return absSum;
}

#else

// Without AVX2 support in the build, the Avx2 names forward to other forms with the same results,
// so callers need no conditional of their own.
int PredictBlockFromLimitAvx2(std::int16_t* residual, std::int16_t* prediction, const std::uint8_t* cur,
                              const std::uint8_t* ref, int curStride, int refStride, int limit, int* squares) {
    return PredictBlockFromLimitPlain(residual, prediction, cur, ref, curStride, refStride, limit, squares);
}
std::int32_t ZeroVectorResidualsAvx2(const std::uint8_t* cur, const std::uint8_t* ref, int curStride, int refStride,
                                     ZeroVectorBlocks& out) {
    return ZeroVectorResidualsPlain(cur, ref, curStride, refStride, out);
}
// The SSE2 form does the same work one row at a time.
void FetchBlockAvx2(std::int16_t* block, const std::uint8_t* src, int stride) { FetchBlockSse2(block, src, stride); }
void PredictBlockAvx2(std::int16_t* residual, std::int16_t* prediction, const std::uint8_t* cur,
                      const std::uint8_t* ref, int curStride, int refStride) {
    PredictBlockSse2(residual, prediction, cur, ref, curStride, refStride);
}
int PredictBlockSquaresAvx2(std::int16_t* residual, std::int16_t* prediction, const std::uint8_t* cur,
                            const std::uint8_t* ref, int curStride, int refStride) {
    return PredictBlockSquaresSse2(residual, prediction, cur, ref, curStride, refStride);
}

#endif

#ifndef __SSE2__

// In a build without SSE2 these names forward to the plain loops.
int ResidualAbsSumSse2(const std::int16_t* block) { return ResidualAbsSumPlain(block); }
int ResidualSquareSumSse2(const std::int16_t* block) { return ResidualSquareSumPlain(block); }
int PredictBlockSquaresSse2(std::int16_t* residual, std::int16_t* prediction, const std::uint8_t* cur,
                            const std::uint8_t* ref, int curStride, int refStride) {
    return PredictBlockSquaresPlain(residual, prediction, cur, ref, curStride, refStride);
}

#endif

// The transform is orthonormal with no basis value above 0.4904 in size, so each coefficient of a
// block whose magnitudes sum to S is at most 0.2405 S in size (plus rounding error far below
// 1e-9 S), and its rounded value at most that plus 0.5. A level is non-zero only from |c| = amin
// on. S < 4 amin - 2 gives S / 4 + 0.5 <= amin - 0.25, so every level is zero and the block need
// not be transformed at all.
int InterZeroLevelSumLimit(const QuantizerTables& t) {
    // For amin = 10 the limit is 38: a sum of 37 allows at most 37 / 4 + 0.5 = 9.75, still below
    // 10. The floor at 0 covers tables that give no usable amin, because no sum of magnitudes is
    // less than 0.
    return std::max(0, 4 * InterFirstNonZeroMagnitude(t) - 2);
}

// Orthonormal also means the squares of the coefficients sum to Q, the residuals' sum of squares,
// so no coefficient exceeds sqrt(Q) in size. With sqrt(Q) < amin - 0.5 (that is 4Q < (2 amin - 1)^2)
// the value rounded with the bias 0.499999 stays within -(amin - 1)..amin - 1 even with the
// transform's tiny rounding error, and every level is zero. (2 amin - 1)^2 is 1 modulo 8, so
// Q < ((2 amin - 1)^2 - 1) / 4 + 1 is the same test in integers.
int InterZeroLevelSquareLimit(const QuantizerTables& t) {
    const int amin = InterFirstNonZeroMagnitude(t);
    // Keeps odd * odd at or below 32767 * 32767 = 1073676289, inside int. Outside the range the
    // result 0 matches no block, so nothing is skipped on its strength.
    if (amin <= 0 || amin > 16384)
        return 0;
    const int odd = 2 * amin - 1;
    // For amin = 10, odd is 19 and the limit is 360 / 4 + 1 = 91: Q = 90 passes as 360 < 361, and
    // Q = 91 fails as 364 > 361. Sixty-four residuals of 1 pass here with Q = 64, though their
    // magnitude sum of 64 exceeds the other limit of 38.
    return (odd * odd - 1) / 4 + 1;
}

int ResidualSquareSumPlain(const std::int16_t* block) {
    // Unsigned, so a block beyond the documented bound wraps instead of overflowing.
    std::uint32_t sum = 0;
    // A single product is at most 2^30 and fits int; the conversion comes before the addition, so
    // just the running sum can wrap.
    for (int i = 0; i < 64; ++i)
        sum += static_cast<std::uint32_t>(block[i] * block[i]);
    return static_cast<int>(sum);
}

int PredictBlockSquaresPlain(std::int16_t* residual, std::int16_t* prediction, const std::uint8_t* cur,
                             const std::uint8_t* ref, int curStride, int refStride) {
    int sum = 0;
    for (int r = 0; r < 8; ++r, cur += curStride, ref += refStride) {
        for (int c = 0; c < 8; ++c) {
            const int d = cur[c] - ref[c];
            prediction[r * 8 + c] = static_cast<std::int16_t>(ref[c]);
            residual[r * 8 + c] = static_cast<std::int16_t>(d);
            sum += d * d;
        }
    }
    return sum;
}

// Sums first and writes later: the first pass touches no output, and the second runs only once the
// limit is reached, rereading the same pixels to fill the blocks and *squares.
int PredictBlockFromLimitPlain(std::int16_t* residual, std::int16_t* prediction, const std::uint8_t* cur,
                               const std::uint8_t* ref, int curStride, int refStride, int limit, int* squares) {
    int absSum = 0;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            const int d = cur[r * curStride + c] - ref[r * refStride + c];
            absSum += d < 0 ? -d : d;
        }
    if (absSum >= limit)
        *squares = PredictBlockSquaresPlain(residual, prediction, cur, ref, curStride, refStride);
    return absSum;
}

std::int32_t ZeroVectorResidualsPlain(const std::uint8_t* cur, const std::uint8_t* ref, int curStride,
                                      int refStride, ZeroVectorBlocks& out) {
    std::int32_t total = 0;
    // The sums are accumulated below and must start at zero. The residuals and predictions need no
    // clearing, since each of their 256 entries is assigned once.
    for (int k = 0; k < 4; ++k) {
        out.absSums[k] = 0;
        out.squares[k] = 0;
        out.pixelSums[k] = 0;
    }
    for (int y = 0; y < 16; ++y, cur += curStride, ref += refStride) {
        for (int x = 0; x < 16; ++x) {
            // Bit 3 of y and x selects the block and the low three bits the place within it. For y
            // = 9 and x = 3, k = 2 and i = 128 + 8 + 3 = 139.
            const int k = (y >> 3) * 2 + (x >> 3);
            const int i = k * 64 + (y & 7) * 8 + (x & 7);
            const int d = cur[x] - ref[x];
            out.predictions[i] = static_cast<std::int16_t>(ref[x]);
            out.residuals[i] = static_cast<std::int16_t>(d);
            out.absSums[k] += d < 0 ? -d : d;
            out.squares[k] += d * d;
            out.pixelSums[k] += cur[x];
            total += cur[x];
        }
    }
    return total;
}

// The negation happens in int after promotion, so -32768 counts as 32768 and does not overflow.
int ResidualAbsSumPlain(const std::int16_t* block) {
    int sum = 0;
    for (int i = 0; i < 64; ++i)
        sum += block[i] < 0 ? -block[i] : block[i];
    return sum;
}

}  // namespace halv::codec
