// The SSE2 form of the largest Hadamard tile energy (wht_tile_bound.h).
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include "codec/wht_tile_bound.h"
#include "codec/x86/transpose_8x8.h"

namespace halv::codec {

namespace {

[[gnu::always_inline]] inline void Butterfly(__m128i& a, __m128i& b) {
  const __m128i sum = _mm_add_epi16(a, b);
  b = _mm_sub_epi16(a, b);
  a = sum;
}

// Natural-order Hadamard butterflies across the eight registers.
[[gnu::always_inline]] inline void Hadamard8Sse2(__m128i (&x)[8]) {
  Butterfly(x[0], x[1]);
  Butterfly(x[2], x[3]);
  Butterfly(x[4], x[5]);
  Butterfly(x[6], x[7]);
  Butterfly(x[0], x[2]);
  Butterfly(x[1], x[3]);
  Butterfly(x[4], x[6]);
  Butterfly(x[5], x[7]);
  Butterfly(x[0], x[4]);
  Butterfly(x[1], x[5]);
  Butterfly(x[2], x[6]);
  Butterfly(x[3], x[7]);
}

// 32-bit squares of the low and high four int16 lanes.
[[gnu::always_inline]] inline void Squares(__m128i v, __m128i& low, __m128i& high) {
  const __m128i lo = _mm_mullo_epi16(v, v);
  const __m128i hi = _mm_mulhi_epi16(v, v);
  low = _mm_unpacklo_epi16(lo, hi);
  high = _mm_unpackhi_epi16(lo, hi);
}

}  // namespace

std::uint32_t MaxWhtTileEnergySse2(const std::int16_t* block) {
  // |v| <= 255: after one dimension at most 2040, after both at most 16320, so int16 is exact.
  __m128i v[8];
  for (int r = 0; r < 8; ++r)
    v[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
  Hadamard8Sse2(v);  // down the columns: register p holds vertical index p, lanes the columns
  // Transposed in group order, so that lanes 0..3 hold the vertical indices 0, 3, 5, 6 and
  // lanes 4..7 the group {1, 2, 4, 7}.
  __m128i t[8] = {v[0], v[3], v[5], v[6], v[1], v[2], v[4], v[7]};
  Transpose8x8(t);
  Hadamard8Sse2(t);  // along the rows: register q holds horizontal index q
  // Squares below 2^28; a group of q sums at most four of them, below 2^30.
  __m128i lo[8], hi[8];
  for (int q = 0; q < 8; ++q) Squares(t[q], lo[q], hi[q]);
  const __m128i group_lo[4] = {
      lo[0], lo[3], _mm_add_epi32(lo[5], lo[6]),
      _mm_add_epi32(_mm_add_epi32(lo[1], lo[2]), _mm_add_epi32(lo[4], lo[7]))};
  const __m128i group_hi[4] = {
      hi[0], hi[3], _mm_add_epi32(hi[5], hi[6]),
      _mm_add_epi32(_mm_add_epi32(hi[1], hi[2]), _mm_add_epi32(hi[4], hi[7]))};
  alignas(16) std::uint32_t sums[4][8];
  for (int g = 0; g < 4; ++g) {
    _mm_store_si128(reinterpret_cast<__m128i*>(sums[g]), group_lo[g]);
    _mm_store_si128(reinterpret_cast<__m128i*>(sums[g] + 4), group_hi[g]);
  }
  // Lanes: vertical index 0, 3, 5, 6, then the group {1, 2, 4, 7} (up to 16 squares, below 2^32).
  std::uint32_t most = 0;
  for (const auto& s : sums)
    most = std::max({most, s[0], s[1], s[2] + s[3], s[4] + s[5] + s[6] + s[7]});
  return most;
}

}  // namespace halv::codec
