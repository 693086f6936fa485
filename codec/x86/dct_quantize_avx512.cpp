// The AVX-512 transform and quantisation: two blocks at once, block A's rows in the low 256 bits
// and block B's in the high 256 bits of each register. Every step of the AVX2 form (see
// dct_quantize_avx2.cpp for the error bound and why the levels are certain) either works within
// 128-bit lanes or is replaced by a two-source permute that keeps each half to itself, so each
// half runs exactly the AVX2 arithmetic on its own block. The bound E is per block (each half its
// own S), and so are the zero test and the fallback: a block whose levels the bound leaves in
// doubt goes through the one-block AVX2 form, which settles it or takes the double transform.
#include "codec/dct_float_weights.h"
#include "codec/dct_quantize.h"

#include <algorithm>
#include <cstdint>

// GCC 12's AVX-512 intrinsics start from a self-initialised "undefined" register, which its own
// uninitialised-value warnings flag at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define HALV_AVX512 __attribute__((target("avx2,fma,avx512f,avx512bw,avx512dq,avx512vl")))

namespace halv::codec {

namespace {

using namespace dct_float;
constexpr float kEighthLimit = 0.0625f;

// Picks 128-bit lanes: result lanes (a.x, b.x, a.y, b.y), x and y given as element offsets.
// With x = 0, y = 8 it is permute2f128(.., 0x20) on each half; with 4, 12 it is 0x31.
HALV_AVX512 inline __m512i LanePickIndex(int x, int y) {
  return _mm512_setr_epi32(x, x + 1, x + 2, x + 3, 16 + x, 17 + x, 18 + x, 19 + x, y, y + 1, y + 2,
                           y + 3, 16 + y, 17 + y, 18 + y, 19 + y);
}

[[gnu::always_inline]] HALV_AVX512 inline void TransposeFloat8x8Pair(__m512 (&r)[8]) {
  const __m512i low = LanePickIndex(0, 8);
  const __m512i high = LanePickIndex(4, 12);
  const __m512 t0 = _mm512_unpacklo_ps(r[0], r[1]);
  const __m512 t1 = _mm512_unpackhi_ps(r[0], r[1]);
  const __m512 t2 = _mm512_unpacklo_ps(r[2], r[3]);
  const __m512 t3 = _mm512_unpackhi_ps(r[2], r[3]);
  const __m512 t4 = _mm512_unpacklo_ps(r[4], r[5]);
  const __m512 t5 = _mm512_unpackhi_ps(r[4], r[5]);
  const __m512 t6 = _mm512_unpacklo_ps(r[6], r[7]);
  const __m512 t7 = _mm512_unpackhi_ps(r[6], r[7]);
  const __m512 s0 = _mm512_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  const __m512 s1 = _mm512_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  const __m512 s2 = _mm512_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  const __m512 s3 = _mm512_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
  const __m512 s4 = _mm512_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
  const __m512 s5 = _mm512_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
  const __m512 s6 = _mm512_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
  const __m512 s7 = _mm512_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
  r[0] = _mm512_permutex2var_ps(s0, low, s4);
  r[1] = _mm512_permutex2var_ps(s1, low, s5);
  r[2] = _mm512_permutex2var_ps(s2, low, s6);
  r[3] = _mm512_permutex2var_ps(s3, low, s7);
  r[4] = _mm512_permutex2var_ps(s0, high, s4);
  r[5] = _mm512_permutex2var_ps(s1, high, s5);
  r[6] = _mm512_permutex2var_ps(s2, high, s6);
  r[7] = _mm512_permutex2var_ps(s3, high, s7);
}

// The AVX2 form's pass, operation for operation.
[[gnu::always_inline]] HALV_AVX512 inline void PassPair(const __m512 (&in)[8], __m512 (&out)[8]) {
  const __m512 c1 = _mm512_set1_ps(kC1);
  const __m512 c2 = _mm512_set1_ps(kC2);
  const __m512 c3 = _mm512_set1_ps(kC3);
  const __m512 c4 = _mm512_set1_ps(kC4);
  const __m512 c5 = _mm512_set1_ps(kC5);
  const __m512 c6 = _mm512_set1_ps(kC6);
  const __m512 c7 = _mm512_set1_ps(kC7);
  const __m512 s0 = _mm512_add_ps(in[0], in[7]);
  const __m512 s1 = _mm512_add_ps(in[1], in[6]);
  const __m512 s2 = _mm512_add_ps(in[2], in[5]);
  const __m512 s3 = _mm512_add_ps(in[3], in[4]);
  const __m512 d0 = _mm512_sub_ps(in[0], in[7]);
  const __m512 d1 = _mm512_sub_ps(in[1], in[6]);
  const __m512 d2 = _mm512_sub_ps(in[2], in[5]);
  const __m512 d3 = _mm512_sub_ps(in[3], in[4]);
  const __m512 outer = _mm512_add_ps(s0, s3);
  const __m512 inner = _mm512_add_ps(s1, s2);
  const __m512 outer_diff = _mm512_sub_ps(s0, s3);
  const __m512 inner_diff = _mm512_sub_ps(s1, s2);
  out[0] = _mm512_mul_ps(c4, _mm512_add_ps(outer, inner));
  out[4] = _mm512_mul_ps(c4, _mm512_sub_ps(outer, inner));
  out[2] = _mm512_fmadd_ps(c6, inner_diff, _mm512_mul_ps(c2, outer_diff));
  out[6] = _mm512_fnmadd_ps(c2, inner_diff, _mm512_mul_ps(c6, outer_diff));
  out[1] = _mm512_fmadd_ps(c7, d3,
                           _mm512_fmadd_ps(c5, d2, _mm512_fmadd_ps(c3, d1, _mm512_mul_ps(c1, d0))));
  out[3] = _mm512_fnmadd_ps(
      c5, d3, _mm512_fnmadd_ps(c1, d2, _mm512_fnmadd_ps(c7, d1, _mm512_mul_ps(c3, d0))));
  out[5] = _mm512_fmadd_ps(
      c3, d3, _mm512_fmadd_ps(c7, d2, _mm512_fnmadd_ps(c1, d1, _mm512_mul_ps(c5, d0))));
  out[7] = _mm512_fnmadd_ps(
      c1, d3, _mm512_fmadd_ps(c3, d2, _mm512_fnmadd_ps(c5, d1, _mm512_mul_ps(c7, d0))));
}

// The AVX2 form's bound from a known S.
inline float BoundFromSum(int sum) {
  return (static_cast<float>(sum) * 0.25f + 1.0f) * (24.0f / 16777216.0f);
}

// Block A's value in lanes 0-7, B's in lanes 8-15.
HALV_AVX512 inline __m512 PerHalf(float a, float b) {
  return _mm512_insertf32x8(_mm512_set1_ps(a), _mm256_set1_ps(b), 1);
}

// Coefficients of both blocks, columns first and transposed as in the AVX2 form: out[j] holds
// X'[k][j] in lane k (A) and lane 8 + k (B).
template <bool kCentred>
[[gnu::always_inline]] HALV_AVX512 inline void ApproximatePair(const std::int16_t* block_a,
                                                               const std::int16_t* block_b,
                                                               __m512 (&out)[8]) {
  __m512 rows[8];
  for (int r = 0; r < 8; ++r) {
    const __m256i both = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block_a + 8 * r))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block_b + 8 * r)), 1);
    rows[r] = _mm512_cvtepi32_ps(_mm512_cvtepi16_epi32(both));
    if constexpr (kCentred)
      rows[r] = _mm512_sub_ps(rows[r], _mm512_set1_ps(static_cast<float>(kCentre)));
  }
  __m512 t[8];
  PassPair(rows, t);
  TransposeFloat8x8Pair(t);
  PassPair(t, out);
}

// The AVX2 form's TransposeRounded on each half.
[[gnu::always_inline]] HALV_AVX512 inline void TransposeRoundedPair(__m512i (&p)[4]) {
  const __m512i a = _mm512_unpacklo_epi16(p[0], p[1]);
  const __m512i b = _mm512_unpackhi_epi16(p[0], p[1]);
  const __m512i c = _mm512_unpacklo_epi16(p[2], p[3]);
  const __m512i d = _mm512_unpackhi_epi16(p[2], p[3]);
  const __m512i ab0 = _mm512_unpacklo_epi16(a, b);
  const __m512i ab1 = _mm512_unpackhi_epi16(a, b);
  const __m512i cd0 = _mm512_unpacklo_epi16(c, d);
  const __m512i cd1 = _mm512_unpackhi_epi16(c, d);
  const __m512i col0 = _mm512_unpacklo_epi64(ab0, cd0);
  const __m512i col1 = _mm512_unpackhi_epi64(ab0, cd0);
  const __m512i col2 = _mm512_unpacklo_epi64(ab1, cd1);
  const __m512i col3 = _mm512_unpackhi_epi64(ab1, cd1);
  const __m512i low = LanePickIndex(0, 8);
  const __m512i high = LanePickIndex(4, 12);
  p[0] = _mm512_permutex2var_epi32(col0, low, col1);
  p[1] = _mm512_permutex2var_epi32(col2, low, col3);
  p[2] = _mm512_permutex2var_epi32(col0, high, col1);
  p[3] = _mm512_permutex2var_epi32(col2, high, col3);
}

// The AVX2 form's quantiser; AVX-512 has no sign_epi16, so the sign goes back by a masked
// negation (where c is 0 the level is 0 already).
[[gnu::always_inline]] HALV_AVX512 inline __m512i QuantizePair(__m512i c, __m512i recip,
                                                               __m512i dead_zone) {
  const __m512i a = _mm512_subs_epu16(_mm512_abs_epi16(c), dead_zone);
  const __m512i level = _mm512_min_epi16(_mm512_mulhi_epu16(a, recip), _mm512_set1_epi16(127));
  return _mm512_mask_sub_epi16(level, _mm512_movepi16_mask(c), _mm512_setzero_si512(), level);
}

int IntraDcLevel(int c) { return std::clamp((c + 4) >> 3, 1, 254); }

HALV_AVX512 inline void StoreZeros(std::int16_t* levels) {
  _mm512_storeu_si512(levels, _mm512_setzero_si512());
  _mm512_storeu_si512(levels + 32, _mm512_setzero_si512());
}

// Bit 0: block A is settled, bit 1: B is; the levels of a settled block are stored. For intra
// (kCentred, kIntra) sum_a/sum_b are the blocks' sums of |pixel - 128| and zero_below is 0.
template <bool kCentred, bool kIntra>
[[gnu::always_inline]] HALV_AVX512 inline int TryFastPair(
    std::int16_t* levels_a, std::int16_t* levels_b, const std::int16_t* block_a,
    const std::int16_t* block_b, const std::int16_t* recip, const std::int16_t* dead_zone,
    int sum_a, int sum_b, int zero_below) {
  __m512 coeffs[8];
  ApproximatePair<kCentred>(block_a, block_b, coeffs);
  const float e_a = BoundFromSum(sum_a);
  const float e_b = BoundFromSum(sum_b);
  int settled = 0;
  if constexpr (!kIntra) {
    const bool may_a = sum_a < kCodesBeyond * zero_below;
    const bool may_b = sum_b < kCodesBeyond * zero_below;
    if (may_a || may_b) {
      const float size = static_cast<float>(zero_below) - 0.5001f;
      __m512 largest = _mm512_abs_ps(coeffs[0]);
      for (int k = 1; k < 8; ++k) largest = _mm512_max_ps(largest, _mm512_abs_ps(coeffs[k]));
      const __mmask16 reach =
          _mm512_cmp_ps_mask(largest, PerHalf(size - e_a, size - e_b), _CMP_NLT_UQ);
      if (may_a && (reach & 0x00FF) == 0) {
        StoreZeros(levels_a);
        settled |= 1;
      }
      if (may_b && (reach & 0xFF00) == 0) {
        StoreZeros(levels_b);
        settled |= 2;
      }
      if (settled == 3) return 3;
    }
  }
  // The four exact eighths settled from their sums, per block while its E < 1/16 (see the
  // AVX2 form's SnapEighths); a centred block needs it for its DC.
  const bool snap_a = e_a < kEighthLimit;
  const bool snap_b = e_b < kEighthLimit;
  int open = ~settled & 3;
  if constexpr (kCentred) {
    if (!snap_a) open &= ~1;
    if (!snap_b) open &= ~2;
    if (open == 0) return settled;
  }
  const __mmask16 snap = static_cast<__mmask16>((snap_a ? 0x0011 : 0) | (snap_b ? 0x1100 : 0));
  if (snap != 0) {
    for (const int j : {0, 4}) {
      __m512 n = _mm512_roundscale_ps(_mm512_mul_ps(coeffs[j], _mm512_set1_ps(8.0f)),
                                      _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
      if (kCentred && j == 0) n = _mm512_mask_add_ps(n, 0x0101, n, _mm512_set1_ps(64.0f * kCentre));
      const __m512 rounded =
          _mm512_roundscale_ps(_mm512_fmadd_ps(n, _mm512_set1_ps(0.125f), _mm512_set1_ps(0.375f)),
                               _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
      coeffs[j] = _mm512_mask_blend_ps(snap, coeffs[j], rounded);
    }
  }
  const __m512 low =
      PerHalf(static_cast<float>(kRoundingBias - e_a), static_cast<float>(kRoundingBias - e_b));
  const __m512 high =
      PerHalf(static_cast<float>(kRoundingBias + e_a), static_cast<float>(kRoundingBias + e_b));
  __mmask16 apart = 0;
  __m512i lo[4];
  constexpr int kFloor = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
  for (int i = 0; i < 4; ++i) {
    const __m512 a = _mm512_roundscale_ps(_mm512_add_ps(coeffs[2 * i], low), kFloor);
    const __m512 b = _mm512_roundscale_ps(_mm512_add_ps(coeffs[2 * i + 1], low), kFloor);
    const __m512 ah = _mm512_roundscale_ps(_mm512_add_ps(coeffs[2 * i], high), kFloor);
    const __m512 bh = _mm512_roundscale_ps(_mm512_add_ps(coeffs[2 * i + 1], high), kFloor);
    apart |= _mm512_cmp_ps_mask(a, ah, _CMP_NEQ_UQ) | _mm512_cmp_ps_mask(b, bh, _CMP_NEQ_UQ);
    lo[i] = _mm512_packs_epi32(_mm512_cvtps_epi32(a), _mm512_cvtps_epi32(b));
  }
  if (apart & 0x00FF) open &= ~1;
  if (apart & 0xFF00) open &= ~2;
  if (open == 0) return settled;
  TransposeRoundedPair(lo);
  for (int i = 0; i < 4; ++i) {
    const __m512i r = _mm512_broadcast_i64x4(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(recip + 16 * i)));
    const __m512i dz = kIntra ? _mm512_setzero_si512()
                              : _mm512_broadcast_i64x4(_mm256_loadu_si256(
                                    reinterpret_cast<const __m256i*>(dead_zone + 16 * i)));
    const __m512i q = QuantizePair(lo[i], r, dz);
    if (open & 1)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(levels_a + 16 * i), _mm512_castsi512_si256(q));
    if (open & 2)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(levels_b + 16 * i),
                          _mm512_extracti64x4_epi64(q, 1));
  }
  if constexpr (kIntra) {
    alignas(64) std::int16_t first[32];
    _mm512_store_si512(first, lo[0]);
    if (open & 1) levels_a[0] = static_cast<std::int16_t>(IntraDcLevel(first[0]));
    if (open & 2) levels_b[0] = static_cast<std::int16_t>(IntraDcLevel(first[16]));
  }
  return settled | open;
}

// Sum of |block[i] - 128| over a block, the S of a centred block (exact in int: in 32 bits, as
// the AVX2 form's float sum is, for any int16 input).
HALV_AVX512 inline int CentredAbsSum(const std::int16_t* block) {
  const __m512i centre = _mm512_set1_epi32(kCentre);
  __m512i sum = _mm512_setzero_si512();
  for (int i = 0; i < 4; ++i) {
    const __m512i v =
        _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 16 * i)));
    sum = _mm512_add_epi32(sum, _mm512_abs_epi32(_mm512_sub_epi32(v, centre)));
  }
  return _mm512_reduce_add_epi32(sum);
}

}  // namespace

HALV_AVX512 int TryFastDctQuantizeInterPairAvx512(std::int16_t* levels_a, std::int16_t* levels_b,
                                                  const std::int16_t* block_a,
                                                  const std::int16_t* block_b,
                                                  const std::int16_t* inter_recip,
                                                  const std::int16_t* dead_zone, int abs_sum_a,
                                                  int abs_sum_b, int zero_below) {
  return TryFastPair<false, false>(levels_a, levels_b, block_a, block_b, inter_recip, dead_zone,
                                   abs_sum_a, abs_sum_b, zero_below);
}

HALV_AVX512 void DctQuantizeInterPairAvx512(std::int16_t* levels_a, std::int16_t* block_a,
                                            int abs_sum_a, std::int16_t* levels_b,
                                            std::int16_t* block_b, int abs_sum_b,
                                            const std::int16_t* inter_recip,
                                            const std::int16_t* dead_zone, int zero_below) {
  const int settled = TryFastPair<false, false>(levels_a, levels_b, block_a, block_b, inter_recip,
                                                dead_zone, abs_sum_a, abs_sum_b, zero_below);
  if ((settled & 1) == 0)
    DctQuantizeInterWithSumAvx2(levels_a, block_a, inter_recip, dead_zone, abs_sum_a, zero_below);
  if ((settled & 2) == 0)
    DctQuantizeInterWithSumAvx2(levels_b, block_b, inter_recip, dead_zone, abs_sum_b, zero_below);
}

HALV_AVX512 void DctQuantizeIntraPairAvx512(std::int16_t* levels_a, std::int16_t* block_a,
                                            std::int16_t* levels_b, std::int16_t* block_b,
                                            const std::int16_t* intra_recip) {
  const int settled =
      TryFastPair<true, true>(levels_a, levels_b, block_a, block_b, intra_recip, nullptr,
                              CentredAbsSum(block_a), CentredAbsSum(block_b), 0);
  if ((settled & 1) == 0) DctQuantizeIntraAvx2(levels_a, block_a, intra_recip);
  if ((settled & 2) == 0) DctQuantizeIntraAvx2(levels_b, block_b, intra_recip);
}

}  // namespace halv::codec
