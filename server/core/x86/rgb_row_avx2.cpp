// The AVX2 forms of the RGB row converters: sixteen pixels a step, the tail plain. The sums are
// those of the SSE2 forms (rgb_row_sse2.cpp); the byte shuffle also lets three-byte pixels in.
#include <immintrin.h>

#include <cstdint>

#include "server/core/convert_kernels.h"
#include "server/core/x86/rgb_coefficients.h"

namespace halv::server {
namespace {

#define HALV_AVX2 __attribute__((target("avx2")))

struct Sums {
  __m256i y, u, v;  // eight pixels' shifted sums, 32 bits each, in pixel order
};

HALV_AVX2 inline __m256i SumOf(__m256i br, __m256i g, std::int32_t br_weights,
                               std::int32_t g_weights) {
  return _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(br, _mm256_set1_epi32(br_weights)),
                                            _mm256_madd_epi16(g, _mm256_set1_epi32(g_weights))),
                           kShift);
}

// Pixels 0, 2, ... 14 of a (pixels 0..7) and b (pixels 8..15), in order.
HALV_AVX2 inline __m256i EvenLanes(__m256i a, __m256i b) {
  const __m256i evens = _mm256_castps_si256(
      _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
  return _mm256_permute4x64_epi64(evens, _MM_SHUFFLE(3, 1, 2, 0));
}

// Sixteen pixels as two groups of eight, each B, R pairs and G lanes in pixel order.
HALV_AVX2 inline void Store16(__m256i br0, __m256i g0, __m256i br1, __m256i g1, std::uint8_t* y,
                              std::uint8_t* u, std::uint8_t* v) {
  const __m256i luma =
      _mm256_add_epi16(_mm256_permute4x64_epi64(
                           _mm256_packs_epi32(SumOf(br0, g0, kYBr, kYG), SumOf(br1, g1, kYBr, kYG)),
                           _MM_SHUFFLE(3, 1, 2, 0)),
                       _mm256_set1_epi16(kLumaOffset));
  _mm_storeu_si128(
      reinterpret_cast<__m128i*>(y),
      _mm_packus_epi16(_mm256_castsi256_si128(luma), _mm256_extracti128_si256(luma, 1)));
  if (u == nullptr) return;
  const __m256i us = EvenLanes(SumOf(br0, g0, kUBr, kUG), SumOf(br1, g1, kUBr, kUG));
  const __m256i vs = EvenLanes(SumOf(br0, g0, kVBr, kVG), SumOf(br1, g1, kVBr, kVG));
  // Per half: four U then four V.
  const __m256i uv = _mm256_add_epi16(_mm256_packs_epi32(us, vs), _mm256_set1_epi16(kChromaOffset));
  const __m128i bytes =
      _mm_packus_epi16(_mm256_castsi256_si128(uv), _mm256_extracti128_si256(uv, 1));
  const __m128i ordered = _mm_shuffle_epi32(bytes, _MM_SHUFFLE(3, 1, 2, 0));  // 8 U then 8 V
  _mm_storel_epi64(reinterpret_cast<__m128i*>(u), ordered);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(v), _mm_srli_si128(ordered, 8));
}

HALV_AVX2 inline void SplitBgrx(__m256i p, __m256i& br, __m256i& g) {
  br = _mm256_and_si256(p, _mm256_set1_epi32(0x00FF00FF));
  g = _mm256_and_si256(_mm256_srli_epi32(p, 8), _mm256_set1_epi32(0xFF));
}

// Byte-shuffle masks taking four three-byte pixels that start at byte `o` of a 16-byte load into
// (B, R) pairs and G lanes; -1 gives a zero byte.
#define HALV_BR_MASK(o)                                                                      \
  (o) + 0, -1, (o) + 2, -1, (o) + 3, -1, (o) + 5, -1, (o) + 6, -1, (o) + 8, -1, (o) + 9, -1, \
      (o) + 11, -1
#define HALV_G_MASK(o) \
  (o) + 1, -1, -1, -1, (o) + 4, -1, -1, -1, (o) + 7, -1, -1, -1, (o) + 10, -1, -1, -1

HALV_AVX2 inline __m128i Load16(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

HALV_AVX2 void Rgb24RowAvx2(const std::uint8_t* src, std::int32_t width, std::uint8_t* y,
                            std::uint8_t* u, std::uint8_t* v) {
  // Pixels 0..7 from loads at bytes 0 and 12; pixels 8..15 from loads at bytes 24 and 32 (the
  // second shifted by 4, so no load passes the 48 bytes of the sixteen pixels).
  const __m256i br_low = _mm256_setr_epi8(HALV_BR_MASK(0), HALV_BR_MASK(0));
  const __m256i g_low = _mm256_setr_epi8(HALV_G_MASK(0), HALV_G_MASK(0));
  const __m256i br_high = _mm256_setr_epi8(HALV_BR_MASK(0), HALV_BR_MASK(4));
  const __m256i g_high = _mm256_setr_epi8(HALV_G_MASK(0), HALV_G_MASK(4));
  std::int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const std::uint8_t* p = src + 3 * x;
    const __m256i low = _mm256_setr_m128i(Load16(p), Load16(p + 12));
    const __m256i high = _mm256_setr_m128i(Load16(p + 24), Load16(p + 32));
    Store16(_mm256_shuffle_epi8(low, br_low), _mm256_shuffle_epi8(low, g_low),
            _mm256_shuffle_epi8(high, br_high), _mm256_shuffle_epi8(high, g_high), y + x,
            u ? u + x / 2 : nullptr, v ? v + x / 2 : nullptr);
  }
  if (x < width)
    Rgb24RowPlain(src + 3 * x, width - x, y + x, u ? u + x / 2 : nullptr, v ? v + x / 2 : nullptr);
}

HALV_AVX2 void Rgb32RowAvx2(const std::uint8_t* src, std::int32_t width, std::uint8_t* y,
                            std::uint8_t* u, std::uint8_t* v) {
  std::int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const std::uint8_t* p = src + 4 * x;
    __m256i br0, g0, br1, g1;
    SplitBgrx(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), br0, g0);
    SplitBgrx(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), br1, g1);
    Store16(br0, g0, br1, g1, y + x, u ? u + x / 2 : nullptr, v ? v + x / 2 : nullptr);
  }
  if (x < width)
    Rgb32RowPlain(src + 4 * x, width - x, y + x, u ? u + x / 2 : nullptr, v ? v + x / 2 : nullptr);
}

HALV_AVX2 void Rgb555RowAvx2(const std::uint8_t* src, std::int32_t width, std::uint8_t* y,
                             std::uint8_t* u, std::uint8_t* v) {
  const __m256i top5 = _mm256_set1_epi16(0xF8);
  const __m256i zero = _mm256_setzero_si256();
  std::int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    // Quarters 0, 2, 1, 3, so that the in-half unpacks below give pixels 0..7 and 8..15 in order.
    const __m256i w = _mm256_permute4x64_epi64(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * x)), _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i b = _mm256_and_si256(_mm256_slli_epi16(w, 3), top5);
    const __m256i g = _mm256_and_si256(_mm256_srli_epi16(w, 2), top5);
    const __m256i r = _mm256_and_si256(_mm256_srli_epi16(w, 7), top5);
    Store16(_mm256_unpacklo_epi16(b, r), _mm256_unpacklo_epi16(g, zero),
            _mm256_unpackhi_epi16(b, r), _mm256_unpackhi_epi16(g, zero), y + x,
            u ? u + x / 2 : nullptr, v ? v + x / 2 : nullptr);
  }
  if (x < width)
    Rgb555RowPlain(src + 2 * x, width - x, y + x, u ? u + x / 2 : nullptr, v ? v + x / 2 : nullptr);
}

#undef HALV_BR_MASK
#undef HALV_G_MASK
#undef HALV_AVX2

}  // namespace halv::server
