#pragma once
// The dequantisation rule on sixteen int16 lanes, shared by the AVX2 dequantisers and the fused
// reconstruction so that both compute it the same way. Include only from code built for AVX2.

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

namespace halv::codec {

// The per-quantiser constants: 2q and q - (1 if q is even), q clamped to 1..31 as the plain form
// expects of a valid quantiser; and the rule's fixed bounds.
struct DequantizeLaneConstants {
  __m256i twice_q;
  __m256i odd_step;
  __m256i level_cap;     // 1024
  __m256i value_cap;     // 2048
  __m256i positive_max;  // 2047
};

// The fixed bounds as one table, each read with a single load. Built in registers instead, GCC
// spends three instructions per constant (move, move to vector, broadcast) on every call, and the
// barrier keeps it from doing so: the table's contents are unknown to it past the barrier.
alignas(32) inline constexpr std::uint16_t kDequantizeBounds[3][16] = {
    {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024,
     1024},
    {2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048,
     2048},
    {2047, 2047, 2047, 2047, 2047, 2047, 2047, 2047, 2047, 2047, 2047, 2047, 2047, 2047, 2047,
     2047}};

[[gnu::target("avx2")]] inline DequantizeLaneConstants MakeDequantizeLaneConstants(int quantizer) {
  const int q = std::clamp(quantizer, 1, 31);
  const auto* bounds = &kDequantizeBounds[0][0];
  asm("" : "+r"(bounds));
  const auto* v = reinterpret_cast<const __m256i*>(bounds);
  return {_mm256_set1_epi16(static_cast<std::int16_t>(2 * q)),
          _mm256_set1_epi16(static_cast<std::int16_t>(q - ((q & 1) == 0 ? 1 : 0))),
          _mm256_load_si256(v), _mm256_load_si256(v + 1), _mm256_load_si256(v + 2)};
}

// Level L to sign(L) min(q(2|L| + 1) - (q even), 2047 or 2048 for negative L); 0 stays 0.
// |L| is capped at 1024 first (any larger |L| clips whatever q is; |-32768| is 32768 unsigned), so
// t = q(2|L| + 1) = 2|L|q + q <= 63519 is exact in unsigned 16 bits. t is odd for odd q and even
// for even q, so taking 1 off for even q is the plain form's "(t - 1) | 1".
[[gnu::target("avx2")]] inline __m256i DequantizeLanes(__m256i levels,
                                                       const DequantizeLaneConstants& k) {
  const __m256i magnitude = _mm256_min_epu16(_mm256_abs_epi16(levels), k.level_cap);
  const __m256i value = _mm256_add_epi16(_mm256_mullo_epi16(magnitude, k.twice_q), k.odd_step);
  const __m256i clipped = _mm256_min_epu16(value, k.value_cap);
  // sign_epi16 negates for negative levels and zeroes for zero ones; the last min brings a
  // positive 2048 to 2047 and leaves -2048 alone.
  return _mm256_min_epi16(_mm256_sign_epi16(clipped, levels), k.positive_max);
}

}  // namespace halv::codec
