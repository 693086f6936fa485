#include "codec/inter_block_kernels.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define HALV_AVX2 __attribute__((target("avx2")))
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace halv::codec {

int PixelAbsDifference8x8Plain(const std::uint8_t* cur, const std::uint8_t* ref, int curStride, int refStride) {
    int sum = 0;
    for (int r = 0; r < 8; ++r, cur += curStride, ref += refStride)
        for (int c = 0; c < 8; ++c)
            sum += cur[c] > ref[c] ? cur[c] - ref[c] : ref[c] - cur[c];
    return sum;
}

void AddOffsetClampedPlain(std::uint8_t* dst, const std::int16_t* prediction, int offset, int stride) {
    for (int r = 0; r < 8; ++r, dst += stride)
        for (int c = 0; c < 8; ++c)
            dst[c] = static_cast<std::uint8_t>(std::clamp(prediction[r * 8 + c] + offset, 0, 255));
}

void CopyBlock16x16(std::uint8_t* dst, const std::uint8_t* src, int dstStride, int srcStride) {
    for (int r = 0; r < 16; ++r, dst += dstStride, src += srcStride)
        std::memcpy(dst, src, 16);
}

#ifdef __SSE2__

int PixelAbsDifference8x8Sse2(const std::uint8_t* cur, const std::uint8_t* ref, int curStride, int refStride) {
    __m128i sum = _mm_setzero_si128();
    for (int r = 0; r < 8; r += 2, cur += 2 * curStride, ref += 2 * refStride) {
        const __m128i a = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cur)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cur + curStride)));
        const __m128i b = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ref)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ref + refStride)));
        sum = _mm_add_epi64(sum, _mm_sad_epu8(a, b));
    }
    return _mm_cvtsi128_si32(_mm_add_epi64(sum, _mm_srli_si128(sum, 8)));
}

void AddOffsetClampedSse2(std::uint8_t* dst, const std::int16_t* prediction, int offset, int stride) {
    const __m128i add = _mm_set1_epi16(static_cast<std::int16_t>(offset));
    for (int r = 0; r < 8; ++r, dst += stride) {
        // Predictions 0..255 plus -256..255 stay within int16; the pack clamps to 0..255.
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prediction + 8 * r));
        const __m128i sum = _mm_add_epi16(p, add);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(sum, sum));
    }
}

#ifdef HALV_AVX2
HALV_AVX2 void AddOffsetClampedAvx2(std::uint8_t* dst, const std::int16_t* prediction, int offset, int stride) {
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
#else
void AddOffsetClampedAvx2(std::uint8_t* dst, const std::int16_t* prediction, int offset, int stride) {
    AddOffsetClampedSse2(dst, prediction, offset, stride);
}
#endif

#else

void AddOffsetClampedAvx2(std::uint8_t* dst, const std::int16_t* prediction, int offset, int stride) {
    AddOffsetClampedPlain(dst, prediction, offset, stride);
}
int PixelAbsDifference8x8Sse2(const std::uint8_t* cur, const std::uint8_t* ref, int curStride, int refStride) {
    return PixelAbsDifference8x8Plain(cur, ref, curStride, refStride);
}
void AddOffsetClampedSse2(std::uint8_t* dst, const std::int16_t* prediction, int offset, int stride) {
    AddOffsetClampedPlain(dst, prediction, offset, stride);
}

#endif

}  // namespace halv::codec
