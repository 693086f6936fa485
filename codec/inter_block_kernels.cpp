#include "codec/inter_block_kernels.h"

#include <algorithm>
#include <cstring>

#include "codec/idct.h"

#ifdef __SSE2__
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

bool OnlyFirstLevelPlain(const std::int16_t* levels) {
    return std::all_of(levels + 1, levels + 64, [](std::int16_t l) { return l == 0; });
}

int InterDcOnlyOffset(int level, int quantizer) {
    const int d = DequantizeLevel(level, quantizer);
    return std::clamp((8 * d + 32) >> 6, -256, 255);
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

bool OnlyFirstLevelSse2(const std::int16_t* levels) {
    const auto load = [levels](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + i)); };
    __m128i any = _mm_and_si128(load(0), _mm_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0));
    for (int i = 8; i < 64; i += 8)
        any = _mm_or_si128(any, load(i));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) == 0xFFFF;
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

#else

int PixelAbsDifference8x8Sse2(const std::uint8_t* cur, const std::uint8_t* ref, int curStride, int refStride) {
    return PixelAbsDifference8x8Plain(cur, ref, curStride, refStride);
}
bool OnlyFirstLevelSse2(const std::int16_t* levels) { return OnlyFirstLevelPlain(levels); }
void AddOffsetClampedSse2(std::uint8_t* dst, const std::int16_t* prediction, int offset, int stride) {
    AddOffsetClampedPlain(dst, prediction, offset, stride);
}

#endif

}  // namespace halv::codec
