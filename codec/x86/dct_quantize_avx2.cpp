// Transform and quantisation in single precision, eight lanes at a time, with a proof that the
// levels equal those of the double-precision transform, and that transform where the proof fails.
//
// Why the levels are certain. Let u = 2^-24 and c the transform matrix (|c| <= 0.4904). The float
// matrix differs from c by at most u|c| per entry. The inputs are integers (exact in float). Were
// each output of a pass a chain of one multiply and seven fused multiply-adds, eight roundings,
// then (with g = 8u / (1 - 8u)):
//   rows:    |t' - t| <= (g(1 + u) + u) * sum_n |c_kn||x_rn|                    <= 9.01u * a_rk
//   columns: |X' - X| <= ((g(1 + u) + u)(1 + 9.01u) + 9.01u) * B_kj           <= 18.1u * B_kj
// where B_kj = sum_n sum_m |c_kn||c_jm||x_nm| <= 0.2405 * S, S = sum |x|.
// The passes below (columns first, which changes nothing: B is the same double sum either way)
// fold the transform's symmetry in first and stay well within this (see ApproximateTransposed).
// The double transform lies within 1e-14 B of X, its rounding bias 0.499999 is added with an
// error below 1e-15 (|X| + 1), and our own float additions of the bias add at most
// u(|X'| + 1.5). Since |X'| <= B(1 + 18.1u), every coefficient the double transform rounds to
// lies between
//   floor(X' + 0.499999 - E) and floor(X' + 0.499999 + E),  E = 24u (S / 4 + 1) >= 20u(B + 1).
// Clamping to int16 and both quantisers are monotone in the coefficient, so where the levels of
// both ends agree they are the levels of the double transform. Otherwise the block is redone in
// double precision: rare once the four coefficients that are exact eighths are settled from their
// sums (SnapEighths).
#include "codec/dct_float_weights.h"
#include "codec/dct_quantize.h"

#include <algorithm>
#include <cstdint>

#include <immintrin.h>
#define HALV_AVX2 __attribute__((target("avx2,fma")))

namespace halv::codec {

namespace {

using namespace dct_float;

// Eight float rows transposed in place.
[[gnu::always_inline]] HALV_AVX2 inline void TransposeFloat8x8(__m256 (&r)[8]) {
  const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]);
  const __m256 t1 = _mm256_unpackhi_ps(r[0], r[1]);
  const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]);
  const __m256 t3 = _mm256_unpackhi_ps(r[2], r[3]);
  const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]);
  const __m256 t5 = _mm256_unpackhi_ps(r[4], r[5]);
  const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]);
  const __m256 t7 = _mm256_unpackhi_ps(r[6], r[7]);
  const __m256 s0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 s1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 s2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 s3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 s4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 s5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 s6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 s7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
  r[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
  r[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
  r[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
  r[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
  r[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
  r[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
  r[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
  r[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

// One 8-point pass over eight lines at once (lanes = lines): out[k] = sum_n c[k][n] in[n], with
// the transform's symmetry c[k][7 - n] = (-1)^k c[k][n] folded in first. The even half folds once
// more: out[0] and out[4] are c(4) times (s0 + s3) +- (s1 + s2), out[2] and out[6] two products
// of s0 - s3 and s1 - s2 (s_n = in[n] + in[7 - n]); each odd output is a chain of one multiply and
// three fused multiply-adds over d_n = in[n] - in[7 - n]. A weight's sign goes into the
// instruction (fnmadd), which rounds the same, so seven constants serve all 32 products.
[[gnu::always_inline]] HALV_AVX2 inline void Pass(const __m256 (&in)[8], __m256 (&out)[8]) {
  const __m256 c1 = _mm256_set1_ps(kC1);
  const __m256 c2 = _mm256_set1_ps(kC2);
  const __m256 c3 = _mm256_set1_ps(kC3);
  const __m256 c4 = _mm256_set1_ps(kC4);
  const __m256 c5 = _mm256_set1_ps(kC5);
  const __m256 c6 = _mm256_set1_ps(kC6);
  const __m256 c7 = _mm256_set1_ps(kC7);
  const __m256 s0 = _mm256_add_ps(in[0], in[7]);
  const __m256 s1 = _mm256_add_ps(in[1], in[6]);
  const __m256 s2 = _mm256_add_ps(in[2], in[5]);
  const __m256 s3 = _mm256_add_ps(in[3], in[4]);
  const __m256 d0 = _mm256_sub_ps(in[0], in[7]);
  const __m256 d1 = _mm256_sub_ps(in[1], in[6]);
  const __m256 d2 = _mm256_sub_ps(in[2], in[5]);
  const __m256 d3 = _mm256_sub_ps(in[3], in[4]);
  const __m256 outer = _mm256_add_ps(s0, s3);
  const __m256 inner = _mm256_add_ps(s1, s2);
  const __m256 outer_diff = _mm256_sub_ps(s0, s3);
  const __m256 inner_diff = _mm256_sub_ps(s1, s2);
  out[0] = _mm256_mul_ps(c4, _mm256_add_ps(outer, inner));
  out[4] = _mm256_mul_ps(c4, _mm256_sub_ps(outer, inner));
  out[2] = _mm256_fmadd_ps(c6, inner_diff, _mm256_mul_ps(c2, outer_diff));
  out[6] = _mm256_fnmadd_ps(c2, inner_diff, _mm256_mul_ps(c6, outer_diff));
  out[1] = _mm256_fmadd_ps(c7, d3,
                           _mm256_fmadd_ps(c5, d2, _mm256_fmadd_ps(c3, d1, _mm256_mul_ps(c1, d0))));
  out[3] = _mm256_fnmadd_ps(
      c5, d3, _mm256_fnmadd_ps(c1, d2, _mm256_fnmadd_ps(c7, d1, _mm256_mul_ps(c3, d0))));
  out[5] = _mm256_fmadd_ps(
      c3, d3, _mm256_fmadd_ps(c7, d2, _mm256_fnmadd_ps(c1, d1, _mm256_mul_ps(c5, d0))));
  out[7] = _mm256_fnmadd_ps(
      c1, d3, _mm256_fmadd_ps(c3, d2, _mm256_fnmadd_ps(c5, d1, _mm256_mul_ps(c7, d0))));
}

// Coefficients X'[k][j] and the bound E of the proof above, the columns transformed first: the
// loaded rows already hold one column per lane, so a block needs one transpose between the passes
// and leaves with out[j] holding X'[k][j] in lane k. The size test on all 64 does not care about
// the layout, so a block without levels is settled with one transpose instead of two.
// The bound, for this order (it is symmetric in the order of the passes: B_kj is the same double
// sum either way). Down the columns, on integers: sums and differences of up to eight integers of
// at most 2^15 in size are exact; out[0] and out[4] take one rounding of a product, out[2] and
// out[6] two, the odd outputs four, each over values whose weighted magnitudes add up to at most
// a_kj = sum_n |c_kn||x_nj|; with the weights' own error u|c|,
//   |t' - t| <= e1 a_kj,  e1 = g4(1 + u) + u <= 5.01u  (g4 = 4u / (1 - 4u)).
// Along the rows, on the t': every sum or difference of values within e a (relative to the a's
// they draw on) lies within e + u(1 + e) of the exact one, about e + u. The odd outputs take one
// such level and then a chain of four roundings; out[2] and out[6] two levels and two roundings;
// out[0] and out[4] three levels and one rounding; each u more for the weights:
//   odd:  |X' - X| <= ((e1 + u(1 + e1))(1 + g4)(1 + u) + g4 + u) B_kj <= 11.1u B_kj,
//   even: about (e1 + 5u) B_kj <= 10.1u B_kj
// (for out[0] and out[4] the weighted magnitudes add up to c(4) sum_j a_kj = B_kj exactly),
// below the 18.1u B_kj the bound E allows for.
// With kKnownSum the caller gives S (known_sum); it is the same integer the loop would add up, and
// exact in float either way, so the bound is the same.
// With kCentred the transform is taken of block - 128 (exact in float): every coefficient but the
// DC stays what it is, and S, with it E, shrinks several times for pixels. The caller puts the DC
// right (SnapEighths).
template <bool kKnownSum, bool kCentred = false>
[[gnu::always_inline]] HALV_AVX2 inline float ApproximateTransposed(const std::int16_t* block,
                                                                    __m256 (&out)[8],
                                                                    int known_sum) {
  const __m256 sign_bit = _mm256_set1_ps(-0.0f);
  __m256 abs_sum = _mm256_setzero_ps();
  __m256 rows[8];
  for (int r = 0; r < 8; ++r) {
    rows[r] = _mm256_cvtepi32_ps(
        _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r))));
    if constexpr (kCentred)
      rows[r] = _mm256_sub_ps(rows[r], _mm256_set1_ps(static_cast<float>(kCentre)));
    if constexpr (!kKnownSum) abs_sum = _mm256_add_ps(abs_sum, _mm256_andnot_ps(sign_bit, rows[r]));
  }
  // Down the columns: t[k] holds t[k][j] = sum_n c[k][n] x[n][j] in lane j.
  __m256 t[8];
  Pass(rows, t);
  TransposeFloat8x8(t);  // t[j] holds t[k][j] in lane k
  // Along the rows: out[j] holds X[k][j] = sum_n c[j][n] t[k][n] in lane k.
  Pass(t, out);
  // S is a sum of 64 integers of at most 2^15 in size: exact in float.
  float sum = static_cast<float>(known_sum);
  if constexpr (!kKnownSum) {
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(abs_sum), _mm256_extractf128_ps(abs_sum, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
    sum = _mm_cvtss_f32(s);
  }
  return (sum * 0.25f + 1.0f) * (24.0f / 16777216.0f);
}

// floor(X + bias) for lines a and b as 16 int16, saturated (the double transform's clamp), in
// packs' order: a0..a3 b0..b3 in the low 128 bits, a4..a7 b4..b7 in the high ones.
[[gnu::always_inline]] HALV_AVX2 inline __m256i RoundPair(__m256 a, __m256 b, __m256 bias) {
  const __m256i ia = _mm256_cvtps_epi32(_mm256_floor_ps(_mm256_add_ps(a, bias)));
  const __m256i ib = _mm256_cvtps_epi32(_mm256_floor_ps(_mm256_add_ps(b, bias)));
  return _mm256_packs_epi32(ia, ib);
}

// RoundPair's output for the transposed lines Y[0..7] (p[i] from lines 2i and 2i + 1) turned
// into row order: p[q] then holds rows 2q and 2q + 1 of X = Y^T. Each 128-bit half holds a
// 2 x 4 piece of Y (columns 0-3 low, 4-7 high), so an in-lane 8 x 4 transpose gives columns
// c (low) and c + 4 (high) of Y, and one cross-lane step pairs the rows. Cheaper than
// transposing the floats before rounding, and the int16 are all that rounding needs.
[[gnu::always_inline]] HALV_AVX2 inline void TransposeRounded(__m256i (&p)[4]) {
  const __m256i a = _mm256_unpacklo_epi16(p[0], p[1]);   // Y00 Y20 Y01 Y21 Y02 Y22 Y03 Y23
  const __m256i b = _mm256_unpackhi_epi16(p[0], p[1]);   // Y10 Y30 Y11 Y31 ...
  const __m256i c = _mm256_unpacklo_epi16(p[2], p[3]);   // Y40 Y60 Y41 Y61 ...
  const __m256i d = _mm256_unpackhi_epi16(p[2], p[3]);   // Y50 Y70 Y51 Y71 ...
  const __m256i ab0 = _mm256_unpacklo_epi16(a, b);       // Y00 Y10 Y20 Y30 Y01 Y11 Y21 Y31
  const __m256i ab1 = _mm256_unpackhi_epi16(a, b);       // Y02 .. Y32 Y03 .. Y33
  const __m256i cd0 = _mm256_unpacklo_epi16(c, d);       // Y40 .. Y70 Y41 .. Y71
  const __m256i cd1 = _mm256_unpackhi_epi16(c, d);       // Y42 .. Y72 Y43 .. Y73
  const __m256i col0 = _mm256_unpacklo_epi64(ab0, cd0);  // X row 0 (low), row 4 (high)
  const __m256i col1 = _mm256_unpackhi_epi64(ab0, cd0);  // rows 1 and 5
  const __m256i col2 = _mm256_unpacklo_epi64(ab1, cd1);  // rows 2 and 6
  const __m256i col3 = _mm256_unpackhi_epi64(ab1, cd1);  // rows 3 and 7
  p[0] = _mm256_permute2x128_si256(col0, col1, 0x20);
  p[1] = _mm256_permute2x128_si256(col2, col3, 0x20);
  p[2] = _mm256_permute2x128_si256(col0, col1, 0x31);
  p[3] = _mm256_permute2x128_si256(col2, col3, 0x31);
}

// The quantisers of quantize.h on 16 coefficients (dead zone 0 gives the intra AC rule).
[[gnu::always_inline]] HALV_AVX2 inline __m256i QuantizePair(__m256i c, __m256i recip,
                                                             __m256i dead_zone) {
  // |c| read as unsigned: -32768 gives 32768.
  const __m256i a = _mm256_subs_epu16(_mm256_abs_epi16(c), dead_zone);
  // Both factors fit 16 bits unsigned, so the high half is the exact product >> 16.
  const __m256i level = _mm256_min_epi16(_mm256_mulhi_epu16(a, recip), _mm256_set1_epi16(127));
  // c's sign back on; where c is 0 so is the level, which sign_epi16's 0 agrees with.
  return _mm256_sign_epi16(level, c);
}

int IntraDcLevel(int c) { return std::clamp((c + 4) >> 3, 1, 254); }

// Four coefficients are multiples of 1/8: X[0][0], X[0][4], X[4][0] and X[4][4] take the weights
// c(4) c(4) = 1/8 with signs, so each is an integer sum over 8. Their rounding with the bias
// 0.499999 is known exactly: floor(n / 8 + 0.499999) = (n + 3) >> 3 (a half rounds down, 1e-6
// short of the next integer, far beyond the double transform's error). X' lies within E of n / 8;
// while E < 1/16, 8 X' rounds to n exactly (for the DC, n less what centring took off: `taken`).
// Each is then replaced by its rounded value v, an integer below 2^16 in size, which both ends
// (v + 0.499999 -+ E, E < 1/16) floor to v again. Without this a coefficient right on a half,
// common in flat areas and along plain edges, would send its block to the double transform for
// nothing. Call only with E < 1/16. coeffs[j] holds X'[k][j] in lane k: lanes 0 and 4 of
// coeffs[0] and coeffs[4].
template <bool kCentred>
[[gnu::always_inline]] HALV_AVX2 inline void SnapEighths(__m256 (&coeffs)[8]) {
  // In float throughout: n, n + taken and (n + 3) / 8 are all exact (|n| < 2^20), so the floor
  // of the last is (n + 3) >> 3.
  for (const int j : {0, 4}) {
    __m256 n = _mm256_round_ps(_mm256_mul_ps(coeffs[j], _mm256_set1_ps(8.0f)),
                               _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    if (kCentred && j == 0)
      n = _mm256_add_ps(n, _mm256_setr_ps(64.0f * kCentre, 0, 0, 0, 0, 0, 0, 0));
    const __m256 rounded =
        _mm256_floor_ps(_mm256_fmadd_ps(n, _mm256_set1_ps(0.125f), _mm256_set1_ps(0.375f)));
    coeffs[j] = _mm256_blend_ps(coeffs[j], rounded, 0x11);
  }
}

// True when every coefficient is certainly below `size` in magnitude: |X'| + E below it.
[[gnu::always_inline]] HALV_AVX2 inline bool CoefficientsCertainlyBelow(const __m256 (&coeffs)[8],
                                                                        float size, float e) {
  const __m256 sign_bit = _mm256_set1_ps(-0.0f);
  __m256 largest = _mm256_andnot_ps(sign_bit, coeffs[0]);
  for (int k = 1; k < 8; ++k)
    largest = _mm256_max_ps(largest, _mm256_andnot_ps(sign_bit, coeffs[k]));
  return _mm256_movemask_ps(_mm256_cmp_ps(largest, _mm256_set1_ps(size - e), _CMP_NLT_UQ)) == 0;
}

// Both ends rounded and quantised, for a block where some coefficient's two ends round apart
// (rare): the levels may still agree. Redoes the transform rather than keep it live through the
// common path. See TryFast.
template <bool kKnownSum, bool kCentred, bool kIntra>
[[gnu::noinline, gnu::cold]] HALV_AVX2 bool TryBothEnds(std::int16_t* levels,
                                                        const std::int16_t* block,
                                                        const std::int16_t* recip,
                                                        const std::int16_t* dead_zone,
                                                        int known_sum) {
  __m256 coeffs[8];
  const float e = ApproximateTransposed<kKnownSum, kCentred>(block, coeffs, known_sum);
  if (e < 0.0625f)
    SnapEighths<kCentred>(coeffs);
  else if constexpr (kCentred)
    return false;  // the intra DC needs its exact sum
  const __m256 low = _mm256_set1_ps(static_cast<float>(kRoundingBias - e));
  const __m256 high = _mm256_set1_ps(static_cast<float>(kRoundingBias + e));
  __m256i lo[4];
  __m256i hi[4];
  for (int i = 0; i < 4; ++i) {
    lo[i] = RoundPair(coeffs[2 * i], coeffs[2 * i + 1], low);
    hi[i] = RoundPair(coeffs[2 * i], coeffs[2 * i + 1], high);
  }
  TransposeRounded(lo);
  TransposeRounded(hi);
  __m256i differ = _mm256_setzero_si256();
  __m256i out[4];
  for (int i = 0; i < 4; ++i) {
    const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(recip + 16 * i));
    const __m256i dz =
        kIntra ? _mm256_setzero_si256()
               : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dead_zone + 16 * i));
    out[i] = QuantizePair(lo[i], r, dz);
    __m256i pair_differs = _mm256_xor_si256(out[i], QuantizePair(hi[i], r, dz));
    if (i == 0 && kIntra) {
      // The DC follows its own rule (below); its AC-rule lane says nothing.
      pair_differs = _mm256_andnot_si256(
          _mm256_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), pair_differs);
    }
    differ = _mm256_or_si256(differ, pair_differs);
  }
  std::int16_t dc = 0;
  if constexpr (kIntra) {
    const int dc_low = static_cast<std::int16_t>(_mm256_extract_epi16(lo[0], 0));
    const int dc_high = static_cast<std::int16_t>(_mm256_extract_epi16(hi[0], 0));
    dc = static_cast<std::int16_t>(IntraDcLevel(dc_low));
    if (dc != IntraDcLevel(dc_high)) return false;
  }
  if (!_mm256_testz_si256(differ, differ)) return false;
  for (int i = 0; i < 4; ++i)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(levels + 16 * i), out[i]);
  if constexpr (kIntra) levels[0] = dc;
  return true;
}

// zero_below (inter only; 0: not known): the smallest rounded coefficient magnitude that gives a
// level. Most inter blocks that get this far still code nothing (noise); when every coefficient
// is certainly below it the levels are all zero without rounding and quantising.
// kCentred (intra pixels): see ApproximateTransposed. kIntra: dead_zone is unused (intra rules).
template <bool kKnownSum, bool kCentred, bool kIntra>
[[gnu::always_inline]] HALV_AVX2 inline bool TryFast(std::int16_t* levels,
                                                     const std::int16_t* block,
                                                     const std::int16_t* recip,
                                                     const std::int16_t* dead_zone, int known_sum,
                                                     int zero_below) {
  __m256 coeffs[8];
  const float e = ApproximateTransposed<kKnownSum, kCentred>(block, coeffs, known_sum);
  // Below zero_below - 0.5 (with room for the bias 0.499999 and the double transform's own
  // error) the double transform rounds to at most zero_below - 1 in size. The test only saves
  // time, so it is left out where it practically never succeeds: past a summed residual of
  // about 24 times zero_below blocks code, on moving and still material alike (and with a
  // known sum the comparison also covers zero_below = 0).
  const bool may_code_nothing = kKnownSum ? known_sum < kCodesBeyond * zero_below : zero_below > 0;
  if (may_code_nothing &&
      CoefficientsCertainlyBelow(coeffs, static_cast<float>(zero_below) - 0.5001f, e)) {
    const __m256i zero = _mm256_setzero_si256();
    for (int i = 0; i < 4; ++i)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(levels + 16 * i), zero);
    return true;
  }
  if (e < 0.0625f)
    SnapEighths<kCentred>(coeffs);
  else if constexpr (kCentred)
    return false;  // the intra DC needs its exact sum
  // Rounded as they stand (coeffs[j] holds X'[k][j] in lane k) at the low end; where the high
  // end floors alike everywhere (as floats: the same test as on the integers, and cheaper), so
  // do the levels. The DC X'[0][0] is element 0 in either order.
  const __m256 low = _mm256_set1_ps(static_cast<float>(kRoundingBias - e));
  const __m256 high = _mm256_set1_ps(static_cast<float>(kRoundingBias + e));
  __m256 apart = _mm256_setzero_ps();
  __m256i lo[4];
  for (int i = 0; i < 4; ++i) {
    const __m256 a = _mm256_floor_ps(_mm256_add_ps(coeffs[2 * i], low));
    const __m256 b = _mm256_floor_ps(_mm256_add_ps(coeffs[2 * i + 1], low));
    apart = _mm256_or_ps(
        apart, _mm256_cmp_ps(a, _mm256_floor_ps(_mm256_add_ps(coeffs[2 * i], high)), _CMP_NEQ_UQ));
    apart = _mm256_or_ps(
        apart,
        _mm256_cmp_ps(b, _mm256_floor_ps(_mm256_add_ps(coeffs[2 * i + 1], high)), _CMP_NEQ_UQ));
    lo[i] = _mm256_packs_epi32(_mm256_cvtps_epi32(a), _mm256_cvtps_epi32(b));
  }
  if (_mm256_movemask_ps(apart) != 0)
    return TryBothEnds<kKnownSum, kCentred, kIntra>(levels, block, recip, dead_zone, known_sum);
  TransposeRounded(lo);
  for (int i = 0; i < 4; ++i) {
    const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(recip + 16 * i));
    const __m256i dz =
        kIntra ? _mm256_setzero_si256()
               : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dead_zone + 16 * i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(levels + 16 * i), QuantizePair(lo[i], r, dz));
  }
  if constexpr (kIntra)
    levels[0] = static_cast<std::int16_t>(
        IntraDcLevel(static_cast<std::int16_t>(_mm256_extract_epi16(lo[0], 0))));
  return true;
}

HALV_AVX2 void StoreApproximation(const std::int16_t* block, float* approx, float* bound) {
  __m256 coeffs[8];
  *bound = ApproximateTransposed<false>(block, coeffs, 0);
  TransposeFloat8x8(coeffs);
  for (int k = 0; k < 8; ++k) _mm256_storeu_ps(approx + 8 * k, coeffs[k]);
}

}  // namespace

HALV_AVX2 bool TryFastDctQuantizeAvx2(std::int16_t* levels, const std::int16_t* block,
                                      const std::int16_t* recip, const std::int16_t* dead_zone) {
  if (dead_zone == nullptr)
    return TryFast<false, true, true>(levels, block, recip, dead_zone, 0, 0);
  return TryFast<false, false, false>(levels, block, recip, dead_zone, 0, 0);
}

HALV_AVX2 bool TryFastDctQuantizeWithSumAvx2(std::int16_t* levels, const std::int16_t* block,
                                             const std::int16_t* recip,
                                             const std::int16_t* dead_zone, int abs_sum,
                                             int zero_below) {
  if (dead_zone == nullptr)
    return TryFast<true, false, true>(levels, block, recip, dead_zone, abs_sum, zero_below);
  return TryFast<true, false, false>(levels, block, recip, dead_zone, abs_sum, zero_below);
}

bool ApproximateForwardDctAvx2(const std::int16_t* block, float* approx, float* bound) {
  StoreApproximation(block, approx, bound);
  return true;
}

// The encoder's entries carry the AVX2 target themselves, so the fast path is built into them
// rather than reached through one more call per block.
HALV_AVX2 void DctQuantizeIntraAvx2(std::int16_t* levels, std::int16_t* block,
                                    const std::int16_t* intra_recip) {
  if (!TryFast<false, true, true>(levels, block, intra_recip, nullptr, 0, 0))
    DctQuantizeIntraSse2(levels, block, intra_recip);
}

HALV_AVX2 void DctQuantizeInterAvx2(std::int16_t* levels, std::int16_t* block,
                                    const std::int16_t* inter_recip,
                                    const std::int16_t* dead_zone) {
  if (!TryFast<false, false, false>(levels, block, inter_recip, dead_zone, 0, 0))
    DctQuantizeInterSse2(levels, block, inter_recip, dead_zone);
}

HALV_AVX2 void DctQuantizeInterWithSumAvx2(std::int16_t* levels, std::int16_t* block,
                                           const std::int16_t* inter_recip,
                                           const std::int16_t* dead_zone, int abs_sum,
                                           int zero_below) {
  if (!TryFast<true, false, false>(levels, block, inter_recip, dead_zone, abs_sum, zero_below))
    DctQuantizeInterSse2(levels, block, inter_recip, dead_zone);
}

}  // namespace halv::codec
