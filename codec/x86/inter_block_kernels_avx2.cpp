// The AVX2 form of the lone-DC reconstruction (inter_block_kernels.h), four rows per step.
#include <immintrin.h>

#include "codec/inter_block_kernels.h"

#define HALV_AVX2 __attribute__((target("avx2")))

namespace halv::codec {

HALV_AVX2 void AddOffsetClampedAvx2(std::uint8_t* dst, const std::int16_t* prediction, int offset,
                                    int stride) {
  const __m256i add = _mm256_set1_epi16(static_cast<std::int16_t>(offset));
  const auto* p = reinterpret_cast<const __m256i*>(prediction);
  for (int r = 0; r < 8; r += 4, p += 2, dst += 4 * stride) {
    // Rows r, r + 1 and r + 2, r + 3; packed per 128-bit lane: [r, r + 2] and [r + 1, r + 3].
    const __m256i upper = _mm256_add_epi16(_mm256_loadu_si256(p), add);
    const __m256i lower = _mm256_add_epi16(_mm256_loadu_si256(p + 1), add);
    const __m256i bytes = _mm256_packus_epi16(upper, lower);
    const __m128i even = _mm256_castsi256_si128(bytes);
    const __m128i odd = _mm256_extracti128_si256(bytes, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), even);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + stride), odd);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 2 * stride), _mm_unpackhi_epi64(even, even));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 3 * stride), _mm_unpackhi_epi64(odd, odd));
  }
}

}  // namespace halv::codec
