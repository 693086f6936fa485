// SSE2 forms of the SADs and deviations of sad.h, sixteen pixels per row in one register.
#include <emmintrin.h>

#include "codec/sad.h"

namespace halv::codec {

namespace {

inline __m128i Load16(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Sum of the two 64-bit halves that _mm_sad_epu8 leaves.
inline std::int32_t HorizontalSum(__m128i sad) {
  return _mm_cvtsi128_si32(sad) + _mm_cvtsi128_si32(_mm_srli_si128(sad, 8));
}

// (a + b + 1 - r) >> 1 per byte: the rounded-up average, less one where the sum is odd when r = 1.
inline __m128i Average2(__m128i a, __m128i b, __m128i rounding_mask) {
  const __m128i up = _mm_avg_epu8(a, b);
  return _mm_sub_epi8(up, _mm_and_si128(_mm_xor_si128(a, b), rounding_mask));
}

// The row loop of every SSE2 SAD. The limit is tested after each pair of rows: the running sum
// never falls, so "over the limit after some row" and "over the limit at the end" are the same
// test, and the result equals the plain one.
template <class Reference>
std::int32_t SadRowsSse2(const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                         int ref_stride, std::int32_t limit, Reference reference) {
  std::int32_t sum = 0;
  for (int y = 0; y < 16; y += 2) {
    const __m128i s0 = _mm_sad_epu8(Load16(cur), reference(ref));
    const __m128i s1 = _mm_sad_epu8(Load16(cur + cur_stride), reference(ref + ref_stride));
    sum += HorizontalSum(_mm_add_epi64(s0, s1));
    if (sum > limit) return kSadOverLimit;
    cur += 2 * cur_stride;
    ref += 2 * ref_stride;
  }
  return sum;
}

}  // namespace

std::int32_t SadFullSse2(const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                         int ref_stride, std::int32_t limit) {
  return SadRowsSse2(cur, ref, cur_stride, ref_stride, limit,
                     [](const std::uint8_t* r) { return Load16(r); });
}

std::int32_t SadHalfXSse2(const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                          int ref_stride, int rounding, std::int32_t limit) {
  const __m128i mask = _mm_set1_epi8(static_cast<char>(rounding & 1));
  return SadRowsSse2(cur, ref, cur_stride, ref_stride, limit, [mask](const std::uint8_t* r) {
    return Average2(Load16(r), Load16(r + 1), mask);
  });
}

std::int32_t SadHalfYSse2(const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                          int ref_stride, int rounding, std::int32_t limit) {
  const __m128i mask = _mm_set1_epi8(static_cast<char>(rounding & 1));
  return SadRowsSse2(cur, ref, cur_stride, ref_stride, limit,
                     [mask, ref_stride](const std::uint8_t* r) {
                       return Average2(Load16(r), Load16(r + ref_stride), mask);
                     });
}

std::int32_t SadHalfXYSse2(const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                           int ref_stride, int rounding, std::int32_t limit) {
  // Four-point sums need 16-bit lanes to stay exact (up to 4 * 255 + 2).
  const __m128i zero = _mm_setzero_si128();
  const __m128i bias = _mm_set1_epi16(static_cast<short>(2 - (rounding & 1)));
  return SadRowsSse2(
      cur, ref, cur_stride, ref_stride, limit, [zero, bias, ref_stride](const std::uint8_t* r) {
        const __m128i a = Load16(r);
        const __m128i b = Load16(r + 1);
        const __m128i c = Load16(r + ref_stride);
        const __m128i d = Load16(r + ref_stride + 1);
        __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
        lo = _mm_add_epi16(lo,
                           _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
        __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
        hi = _mm_add_epi16(hi,
                           _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
        lo = _mm_srli_epi16(_mm_add_epi16(lo, bias), 2);
        hi = _mm_srli_epi16(_mm_add_epi16(hi, bias), 2);
        return _mm_packus_epi16(lo, hi);
      });
}

std::int32_t MacroblockDeviationSse2(const std::uint8_t* pixels, int stride) {
  const __m128i zero = _mm_setzero_si128();
  __m128i total = zero;
  for (int y = 0; y < 16; ++y)
    total = _mm_add_epi64(total, _mm_sad_epu8(Load16(pixels + y * stride), zero));
  return DeviationFromMeanSse2(pixels, stride, HorizontalSum(total) / 256);
}

std::int32_t DeviationFromMeanSse2(const std::uint8_t* pixels, int stride, int mean) {
  // psadbw against the mean in every byte is exactly sum |pixel - mean| for a mean of 0..255.
  const __m128i mean_bytes = _mm_set1_epi8(static_cast<char>(mean));
  __m128i deviation = _mm_setzero_si128();
  for (int y = 0; y < 16; ++y)
    deviation = _mm_add_epi64(deviation, _mm_sad_epu8(Load16(pixels + y * stride), mean_bytes));
  return HorizontalSum(deviation);
}

std::int32_t ZeroVectorSadsSse2(const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                                int ref_stride, int* sums) {
  // psadbw sums each 8-byte half of a row on its own: the low half is the left block's row, the
  // high half the right block's. Against zero it gives the pixel sums of the two halves.
  const __m128i zero = _mm_setzero_si128();
  __m128i total = zero;
  for (int half = 0; half < 2; ++half) {
    __m128i sum = zero;
    for (int r = 0; r < 8; ++r, cur += cur_stride, ref += ref_stride) {
      const __m128i a = Load16(cur);
      sum = _mm_add_epi64(sum, _mm_sad_epu8(a, Load16(ref)));
      total = _mm_add_epi64(total, _mm_sad_epu8(a, zero));
    }
    sums[2 * half] = _mm_cvtsi128_si32(sum);
    sums[2 * half + 1] = _mm_cvtsi128_si32(_mm_srli_si128(sum, 8));
  }
  return HorizontalSum(total);
}

}  // namespace halv::codec
