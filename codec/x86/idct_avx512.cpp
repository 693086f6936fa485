// The fused reconstruction with AVX-512, two blocks at once: block A's lines in the low 256 bits
// of each register, block B's in the high ones. Every step of the AVX2 form (idct_avx2.cpp) works
// within 128-bit lanes or is replaced by a permute that keeps each half to itself, so each half
// computes exactly what the AVX2 form, and with it the plain transform, computes for its block.
#include "codec/dequantize.h"
#include "codec/idct.h"
#include "codec/idct_weights.h"

// GCC 12's AVX-512 intrinsics start from a self-initialised "undefined" register, which its own
// uninitialised-value warnings flag at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <algorithm>
#include <cstddef>

#define HALV_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512dq,avx512vl")))
#define HALV_AVX512_INLINE \
  inline __attribute__((target("avx2,avx512f,avx512bw,avx512dq,avx512vl"), always_inline))

namespace halv::codec {
namespace {

using namespace idct_weights;

HALV_AVX512_INLINE __m512i Pair(int a, int b) {
  return _mm512_set1_epi32(static_cast<std::int32_t>((static_cast<std::uint32_t>(b) << 16) |
                                                     (static_cast<std::uint32_t>(a) & 0xFFFF)));
}

HALV_AVX512_INLINE __m512i Add(__m512i a, __m512i b) { return _mm512_add_epi32(a, b); }
HALV_AVX512_INLINE __m512i Sub(__m512i a, __m512i b) { return _mm512_sub_epi32(a, b); }

// Result 128-bit lanes (a.x, b.x, a.y, b.y) in 32-bit elements: x = 0, y = 8 is the AVX2
// permute2x128 0x20 on each half, x = 4, y = 12 is 0x31.
HALV_AVX512_INLINE __m512i LanePickIndex(int x, int y) {
  return _mm512_setr_epi32(x, x + 1, x + 2, x + 3, 16 + x, 17 + x, 18 + x, 19 + x, y, y + 1, y + 2,
                           y + 3, 16 + y, 17 + y, 18 + y, 19 + y);
}

struct PassInput {
  __m512i pair[4];
};

HALV_AVX512_INLINE PassInput Interleave(const __m512i (&lines)[4]) {
  const __m512i a = _mm512_unpacklo_epi16(lines[0], lines[1]);
  const __m512i b = _mm512_unpackhi_epi16(lines[0], lines[1]);
  const __m512i c = _mm512_unpacklo_epi16(lines[2], lines[3]);
  const __m512i d = _mm512_unpackhi_epi16(lines[2], lines[3]);
  return {{_mm512_unpacklo_epi32(a, c), _mm512_unpackhi_epi32(a, c), _mm512_unpacklo_epi32(b, d),
           _mm512_unpackhi_epi32(b, d)}};
}

// The AVX2 form's pass, operation for operation.
template <bool Row>
HALV_AVX512_INLINE void Pass(const PassInput& in, __m512i (&out)[8]) {
  const __m512i row_round = _mm512_set1_epi32(128);
  const __m512i p17 = _mm512_unpackhi_epi16(in.pair[0], in.pair[3]);
  const __m512i p53 = _mm512_unpackhi_epi16(in.pair[2], in.pair[1]);
  const __m512i p26 = _mm512_unpacklo_epi16(in.pair[1], in.pair[3]);
  __m512i x4 = _mm512_madd_epi16(p17, Pair(kW1, kW7));
  __m512i x5 = _mm512_madd_epi16(p17, Pair(kW7, -kW1));
  __m512i x6 = _mm512_madd_epi16(p53, Pair(kW5, kW3));
  __m512i x7 = _mm512_madd_epi16(p53, Pair(kW3, -kW5));
  __m512i x3 = _mm512_madd_epi16(p26, Pair(kW2, kW6));
  __m512i x2 = _mm512_madd_epi16(p26, Pair(kW6, -kW2));
  const __m512i zero = _mm512_setzero_si512();
  constexpr int kDown = Row ? 16 - 11 : 16 - 8;
  __m512i x0 = _mm512_srai_epi32(_mm512_unpacklo_epi16(zero, in.pair[0]), kDown);
  __m512i x1 = _mm512_srai_epi32(_mm512_unpacklo_epi16(zero, in.pair[2]), kDown);
  x0 = Add(x0, Row ? row_round : _mm512_set1_epi32(8192));
  if constexpr (!Row) {
    const __m512i four = _mm512_set1_epi32(4);
    x4 = _mm512_srai_epi32(Add(x4, four), 3);
    x5 = _mm512_srai_epi32(Add(x5, four), 3);
    x6 = _mm512_srai_epi32(Add(x6, four), 3);
    x7 = _mm512_srai_epi32(Add(x7, four), 3);
    x3 = _mm512_srai_epi32(Add(x3, four), 3);
    x2 = _mm512_srai_epi32(Add(x2, four), 3);
  }
  __m512i x8 = Add(x0, x1);
  x0 = Sub(x0, x1);
  x1 = Add(x4, x6);
  x4 = Sub(x4, x6);
  x6 = Add(x5, x7);
  x5 = Sub(x5, x7);
  x7 = Add(x8, x3);
  x8 = Sub(x8, x3);
  x3 = Add(x0, x2);
  x0 = Sub(x0, x2);
  const __m512i k181 = _mm512_set1_epi32(181);
  x2 = _mm512_srai_epi32(Add(_mm512_mullo_epi32(Add(x4, x5), k181), row_round), 8);
  x4 = _mm512_srai_epi32(Add(_mm512_mullo_epi32(Sub(x4, x5), k181), row_round), 8);
  constexpr int kShift = Row ? 8 : 14;
  out[0] = _mm512_srai_epi32(Add(x7, x1), kShift);
  out[1] = _mm512_srai_epi32(Add(x3, x2), kShift);
  out[2] = _mm512_srai_epi32(Add(x0, x4), kShift);
  out[3] = _mm512_srai_epi32(Add(x8, x6), kShift);
  out[4] = _mm512_srai_epi32(Sub(x8, x6), kShift);
  out[5] = _mm512_srai_epi32(Sub(x0, x4), kShift);
  out[6] = _mm512_srai_epi32(Sub(x3, x2), kShift);
  out[7] = _mm512_srai_epi32(Sub(x7, x1), kShift);
}

HALV_AVX512_INLINE PassInput ColumnInput(const __m512i (&rows)[8]) {
  __m512i pairs[4];
  for (int i = 0; i < 4; ++i)
    pairs[i] =
        _mm512_mask_blend_epi16(0xAAAAAAAAu, rows[2 * i], _mm512_slli_epi32(rows[2 * i + 1], 16));
  const __m512i first01 = _mm512_unpacklo_epi32(pairs[0], pairs[1]);
  const __m512i first23 = _mm512_unpackhi_epi32(pairs[0], pairs[1]);
  const __m512i second01 = _mm512_unpacklo_epi32(pairs[2], pairs[3]);
  const __m512i second23 = _mm512_unpackhi_epi32(pairs[2], pairs[3]);
  const __m512i low = LanePickIndex(0, 8);
  const __m512i high = LanePickIndex(4, 12);
  return {{_mm512_permutex2var_epi32(first01, low, second01),
           _mm512_permutex2var_epi32(first23, low, second23),
           _mm512_permutex2var_epi32(first01, high, second01),
           _mm512_permutex2var_epi32(first23, high, second23)}};
}

// lines[r] = [A row r | A row r + 4 | B row r | B row r + 4].
HALV_AVX512_INLINE void LoadLines(const int16_t* a, const int16_t* b, __m512i (&lines)[4]) {
  for (int r = 0; r < 4; ++r) {
    const __m256i first = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8 * r))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8 * (r + 4))), 1);
    const __m256i second = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8 * r))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8 * (r + 4))), 1);
    lines[r] = _mm512_inserti64x4(_mm512_castsi256_si512(first), second, 1);
  }
}

// The dequantisation rule of dequantize_lanes_avx2.h on 32 lanes; AVX-512 has no sign_epi16, so
// negative levels are negated by mask and zero ones are zero already (their magnitude 0 gives q
// or q - 1, hence the zero mask).
HALV_AVX512_INLINE __m512i DequantizeLanes(__m512i levels, int quantizer) {
  const int q = std::clamp(quantizer, 1, 31);
  const __m512i magnitude = _mm512_min_epu16(_mm512_abs_epi16(levels), _mm512_set1_epi16(1024));
  const __m512i twice_q = _mm512_set1_epi16(static_cast<int16_t>(2 * q));
  const __m512i odd_step = _mm512_set1_epi16(static_cast<int16_t>(q - ((q & 1) == 0 ? 1 : 0)));
  const __m512i value = _mm512_add_epi16(_mm512_mullo_epi16(magnitude, twice_q), odd_step);
  const __m512i clipped = _mm512_maskz_mov_epi16(_mm512_test_epi16_mask(levels, levels),
                                                 _mm512_min_epu16(value, _mm512_set1_epi16(2048)));
  const __m512i signed_value =
      _mm512_mask_sub_epi16(clipped, _mm512_movepi16_mask(levels), _mm512_setzero_si512(), clipped);
  return _mm512_min_epi16(signed_value, _mm512_set1_epi16(2047));
}

// Final rows i and i + 1 of each block: [A row i | A row i + 1 | B row i | B row i + 1].
HALV_AVX512_INLINE __m512i RowPair(const __m512i (&out)[8], int i) {
  return _mm512_permutex_epi64(_mm512_packs_epi32(out[i], out[i + 1]), 0xD8);
}

// Four rows of each block ([rows i | i + 1] and [rows i + 2 | i + 3] per half) clamped to 0..255
// and stored.
HALV_AVX512_INLINE void StoreFourRows(__m512i first, __m512i second, uint8_t* dst_a, uint8_t* dst_b,
                                      int stride) {
  const __m512i bytes = _mm512_packus_epi16(first, second);
  const __m128i even_a = _mm512_castsi512_si128(bytes);
  const __m128i odd_a = _mm512_extracti32x4_epi32(bytes, 1);
  const __m128i even_b = _mm512_extracti32x4_epi32(bytes, 2);
  const __m128i odd_b = _mm512_extracti32x4_epi32(bytes, 3);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst_a), even_a);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst_a + stride), odd_a);
  _mm_storeh_pi(reinterpret_cast<__m64*>(dst_a + 2 * stride), _mm_castsi128_ps(even_a));
  _mm_storeh_pi(reinterpret_cast<__m64*>(dst_a + 3 * stride), _mm_castsi128_ps(odd_a));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst_b), even_b);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst_b + stride), odd_b);
  _mm_storeh_pi(reinterpret_cast<__m64*>(dst_b + 2 * stride), _mm_castsi128_ps(even_b));
  _mm_storeh_pi(reinterpret_cast<__m64*>(dst_b + 3 * stride), _mm_castsi128_ps(odd_b));
}

HALV_AVX512_INLINE __m512i LoadPredictionRows(const int16_t* a, const int16_t* b, int i) {
  return _mm512_inserti64x4(
      _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 8 * i))),
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 8 * i)), 1);
}

template <bool kIntra>
HALV_AVX512_INLINE void Reconstruct(uint8_t* dst_a, uint8_t* dst_b, int stride,
                                    const int16_t* levels_a, const int16_t* levels_b,
                                    const int16_t* prediction_a, const int16_t* prediction_b,
                                    int quantizer) {
  __m512i lines[4];
  LoadLines(levels_a, levels_b, lines);
  for (__m512i& line : lines) line = DequantizeLanes(line, quantizer);
  if constexpr (kIntra) {
    // Each block's DC (the first word of each half of lines[0]) is 8 * level instead.
    const auto dc_a = static_cast<int16_t>(DequantizeIntraDc(levels_a[0]));
    const auto dc_b = static_cast<int16_t>(DequantizeIntraDc(levels_b[0]));
    lines[0] = _mm512_mask_blend_epi16(
        0x00010001u, lines[0],
        _mm512_inserti64x4(_mm512_set1_epi16(dc_a), _mm256_set1_epi16(dc_b), 1));
  }
  __m512i out[8];
  Pass<true>(Interleave(lines), out);
  Pass<false>(ColumnInput(out), out);
  for (int i = 0; i < 8; i += 4) {
    __m512i first = RowPair(out, i);
    __m512i second = RowPair(out, i + 2);
    if constexpr (!kIntra) {
      // As in the AVX2 form: with a prediction of 0..255 the saturating add keeps every
      // out-of-range sum on its side of 0..255.
      first = _mm512_adds_epi16(first, LoadPredictionRows(prediction_a, prediction_b, i));
      second = _mm512_adds_epi16(second, LoadPredictionRows(prediction_a, prediction_b, i + 2));
    }
    StoreFourRows(first, second, dst_a + static_cast<std::ptrdiff_t>(i) * stride,
                  dst_b + static_cast<std::ptrdiff_t>(i) * stride, stride);
  }
}

}  // namespace

HALV_AVX512 void ReconstructInterPairAvx512(uint8_t* dst_a, uint8_t* dst_b, int stride,
                                            const int16_t* levels_a, const int16_t* levels_b,
                                            const int16_t* prediction_a,
                                            const int16_t* prediction_b, int quantizer) {
  Reconstruct<false>(dst_a, dst_b, stride, levels_a, levels_b, prediction_a, prediction_b,
                     quantizer);
}

HALV_AVX512 void ReconstructIntraPairAvx512(uint8_t* dst_a, uint8_t* dst_b, int stride,
                                            const int16_t* levels_a, const int16_t* levels_b,
                                            int quantizer) {
  Reconstruct<true>(dst_a, dst_b, stride, levels_a, levels_b, nullptr, nullptr, quantizer);
}

}  // namespace halv::codec
