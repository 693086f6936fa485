// AVX2 forms of the deviation from a given mean and the zero-vector SADs of sad.h, two rows per
// step.
#include <immintrin.h>

#include "codec/sad.h"

#define HALV_AVX2 __attribute__((target("avx2")))

namespace halv::codec {

namespace {

// Sum of the two 64-bit halves that _mm_sad_epu8 leaves.
inline std::int32_t HorizontalSum(__m128i sad) {
  return _mm_cvtsi128_si32(sad) + _mm_cvtsi128_si32(_mm_srli_si128(sad, 8));
}

// Rows p and p + stride of 16 pixels: the first in the low lane.
HALV_AVX2 inline __m256i LoadTwoRows16(const std::uint8_t* p, int stride) {
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + stride));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
}

// The two lanes' 64-bit sums added: [left, right] of both rows together.
HALV_AVX2 inline __m128i FoldLanes(__m256i v) {
  return _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

}  // namespace

HALV_AVX2 std::int32_t DeviationFromMeanAvx2(const std::uint8_t* pixels, int stride, int mean) {
  const __m256i mean_bytes = _mm256_set1_epi8(static_cast<char>(mean));
  __m256i deviation = _mm256_setzero_si256();
  for (int y = 0; y < 16; y += 2, pixels += 2 * stride)
    deviation =
        _mm256_add_epi64(deviation, _mm256_sad_epu8(LoadTwoRows16(pixels, stride), mean_bytes));
  return HorizontalSum(FoldLanes(deviation));
}

HALV_AVX2 std::int32_t ZeroVectorSadsAvx2(const std::uint8_t* cur, const std::uint8_t* ref,
                                          int cur_stride, int ref_stride, int* sums) {
  // Per lane as in the SSE2 form: the low 64 bits the left block's row, the high the right's.
  const __m256i zero = _mm256_setzero_si256();
  __m256i total = zero;
  for (int half = 0; half < 2; ++half) {
    __m256i sum = zero;
    for (int r = 0; r < 8; r += 2, cur += 2 * cur_stride, ref += 2 * ref_stride) {
      const __m256i a = LoadTwoRows16(cur, cur_stride);
      sum = _mm256_add_epi64(sum, _mm256_sad_epu8(a, LoadTwoRows16(ref, ref_stride)));
      total = _mm256_add_epi64(total, _mm256_sad_epu8(a, zero));
    }
    const __m128i both = FoldLanes(sum);
    sums[2 * half] = _mm_cvtsi128_si32(both);
    sums[2 * half + 1] = _mm_cvtsi128_si32(_mm_srli_si128(both, 8));
  }
  return HorizontalSum(FoldLanes(total));
}

}  // namespace halv::codec
