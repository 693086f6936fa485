// SSE2 forms of the inter path's shortcuts (inter_block_kernels.h).
#include <emmintrin.h>

#include "codec/inter_block_kernels.h"

namespace halv::codec {

// Returns the sum of |cur - ref| over an 8 x 8 block, taking two rows per step.
int PixelAbsDifference8x8Sse2(const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                              int ref_stride) {
  __m128i sum = _mm_setzero_si128();
  for (int r = 0; r < 8; r += 2, cur += 2 * cur_stride, ref += 2 * ref_stride) {
    // Two rows share one register: _mm_sad_epu8 then leaves the first row's sum in the low 64 bits
    // and the second's in the high.
    const __m128i a =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cur)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cur + cur_stride)));
    const __m128i b =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ref)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ref + ref_stride)));
    sum = _mm_add_epi64(sum, _mm_sad_epu8(a, b));
  }
  // Both halves are folded together; the total is at most 64 * 255 = 16320, so the low 32 bits
  // hold it whole.
  return _mm_cvtsi128_si32(_mm_add_epi64(sum, _mm_srli_si128(sum, 8)));
}

void AddOffsetClampedSse2(std::uint8_t* dst, const std::int16_t* prediction, int offset,
                          int stride) {
  const __m128i add = _mm_set1_epi16(static_cast<std::int16_t>(offset));
  for (int r = 0; r < 8; ++r, dst += stride) {
    // Predictions 0..255 plus -256..255 stay within int16; the pack clamps to 0..255.
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prediction + 8 * r));
    // For example, 250 + 20 = 270 is stored as 255, and 10 - 30 = -20 as 0.
    const __m128i sum = _mm_add_epi16(p, add);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(sum, sum));
  }
}

}  // namespace halv::codec
