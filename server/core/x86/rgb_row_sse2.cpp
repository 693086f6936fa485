// The SSE2 forms of the RGB32 and RGB555 row converters: eight pixels a step, the tail plain.
//
// Each pixel sits in a 32-bit lane as two 16-bit halves (B, R) beside a lane holding G, so one
// multiply-add of 16-bit pairs gives its Q13 sum exactly as the plain tables do (every product
// and sum fits 32 bits; the shift is arithmetic in both).
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "server/core/convert_kernels.h"
#include "server/core/x86/rgb_coefficients.h"

namespace halv::server {
namespace {

struct Sums {
  __m128i y, u, v;  // four pixels' shifted sums, 32 bits each
};

__attribute__((target("sse2"))) inline Sums SumsOf(__m128i br, __m128i g, bool chroma) {
  Sums s;
  s.y = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(br, _mm_set1_epi32(kYBr)),
                                     _mm_madd_epi16(g, _mm_set1_epi32(kYG))),
                       kShift);
  if (chroma) {
    s.u = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(br, _mm_set1_epi32(kUBr)),
                                       _mm_madd_epi16(g, _mm_set1_epi32(kUG))),
                         kShift);
    s.v = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(br, _mm_set1_epi32(kVBr)),
                                       _mm_madd_epi16(g, _mm_set1_epi32(kVG))),
                         kShift);
  }
  return s;
}

// Lanes 0 and 2 of a and of b: the even pixels of eight.
__attribute__((target("sse2"))) inline __m128i EvenLanes(__m128i a, __m128i b) {
  return _mm_castps_si128(
      _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}

// Eight pixels given as two groups of four (B, R pairs and G lanes).
__attribute__((target("sse2"))) inline void Store8(__m128i br0, __m128i g0, __m128i br1, __m128i g1,
                                                   std::uint8_t* y, std::uint8_t* u,
                                                   std::uint8_t* v) {
  const bool chroma = u != nullptr;
  const Sums a = SumsOf(br0, g0, chroma);
  const Sums b = SumsOf(br1, g1, chroma);
  const __m128i luma = _mm_add_epi16(_mm_packs_epi32(a.y, b.y), _mm_set1_epi16(kLumaOffset));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(y), _mm_packus_epi16(luma, luma));
  if (!chroma) return;
  const __m128i uv = _mm_add_epi16(_mm_packs_epi32(EvenLanes(a.u, b.u), EvenLanes(a.v, b.v)),
                                   _mm_set1_epi16(kChromaOffset));
  const __m128i bytes = _mm_packus_epi16(uv, uv);  // u0 u2 u4 u6 v0 v2 v4 v6
  const auto u4 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
  const auto v4 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 4)));
  std::memcpy(u, &u4, 4);
  std::memcpy(v, &v4, 4);
}

// B, R pairs and G lanes of four B, G, R, X pixels.
__attribute__((target("sse2"))) inline void SplitBgrx(__m128i p, __m128i& br, __m128i& g) {
  br = _mm_and_si128(p, _mm_set1_epi32(0x00FF00FF));
  g = _mm_and_si128(_mm_srli_epi32(p, 8), _mm_set1_epi32(0xFF));
}

}  // namespace

__attribute__((target("sse2"))) void Rgb32RowSse2(const std::uint8_t* src, std::int32_t width,
                                                  std::uint8_t* y, std::uint8_t* u,
                                                  std::uint8_t* v) {
  std::int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const std::uint8_t* p = src + 4 * x;
    __m128i br0, g0, br1, g1;
    SplitBgrx(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), br0, g0);
    SplitBgrx(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), br1, g1);
    Store8(br0, g0, br1, g1, y + x, u ? u + x / 2 : nullptr, v ? v + x / 2 : nullptr);
  }
  if (x < width)
    Rgb32RowPlain(src + 4 * x, width - x, y + x, u ? u + x / 2 : nullptr, v ? v + x / 2 : nullptr);
}

__attribute__((target("sse2"))) void Rgb555RowSse2(const std::uint8_t* src, std::int32_t width,
                                                   std::uint8_t* y, std::uint8_t* u,
                                                   std::uint8_t* v) {
  const __m128i top5 = _mm_set1_epi16(0xF8);
  const __m128i zero = _mm_setzero_si128();
  std::int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * x));
    const __m128i b = _mm_and_si128(_mm_slli_epi16(w, 3), top5);
    const __m128i g = _mm_and_si128(_mm_srli_epi16(w, 2), top5);
    const __m128i r = _mm_and_si128(_mm_srli_epi16(w, 7), top5);
    Store8(_mm_unpacklo_epi16(b, r), _mm_unpacklo_epi16(g, zero), _mm_unpackhi_epi16(b, r),
           _mm_unpackhi_epi16(g, zero), y + x, u ? u + x / 2 : nullptr, v ? v + x / 2 : nullptr);
  }
  if (x < width)
    Rgb555RowPlain(src + 2 * x, width - x, y + x, u ? u + x / 2 : nullptr, v ? v + x / 2 : nullptr);
}

}  // namespace halv::server
