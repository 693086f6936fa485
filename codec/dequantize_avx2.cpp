/*
 * Dequantises a block of 64 levels, sixteen 16-bit lanes at a time, to the values DequantizeLevel
 * and DequantizeIntraDc give. Both entry points share one row loop, and the intra one then
 * replaces coefficient 0. On targets other than x86 the same entry points forward to the
 * SSE2-named functions.
 */
#include "codec/dequantize_avx2.h"

#include <algorithm>

#include "codec/encoder_simd.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Enables AVX2 for the marked function alone, so the CPU must be known to have it before the call.
#define HALV_AVX2 __attribute__((target("avx2")))

namespace halv::codec {
namespace {

// The SSE2 form's arithmetic on sixteen lanes: |L| capped at 1024 (any larger |L| clips whatever q
// is, and the cap keeps q(2|L| + 1) within 16 bits), (q(2|L| + 1) - 1) | 1, clipped to 2047 for
// positive and 2048 for negative levels, the sign restored, level 0 kept 0.
template <bool kIntra>
HALV_AVX2 void DequantizeRows(std::int16_t* coeffs, const std::int16_t* levels, int quantizer) {
    const __m256i q = _mm256_set1_epi16(static_cast<std::int16_t>(std::clamp(quantizer, 1, 31)));
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i cap = _mm256_set1_epi16(1024);
    const __m256i positiveLimit = _mm256_set1_epi16(2047);
    const __m256i zero = _mm256_setzero_si256();
    for (int i = 0; i < 64; i += 16) {
        const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(levels + i));
        const __m256i sign = _mm256_srai_epi16(l, 15);
        __m256i a = _mm256_sub_epi16(_mm256_xor_si256(l, sign), sign);
        // Unsigned saturating subtraction makes this min(a, 1024); -32768, whose negation stays
        // 0x8000, counts as 32768 and is capped too. At q = 31 the product is at most 31 * 2049 =
        // 63519.
        a = _mm256_sub_epi16(a, _mm256_subs_epu16(a, cap));
        const __m256i t = _mm256_mullo_epi16(_mm256_add_epi16(_mm256_add_epi16(a, a), one), q);
        // Subtracts one only when t, and so q, is even: level -3 with q = 4 gives t = 28, then 27,
        // and finally -27.
        const __m256i magnitude = _mm256_or_si256(_mm256_sub_epi16(t, one), one);
        // sign is -1 in negative lanes, which raises their limit to 2048.
        const __m256i limit = _mm256_sub_epi16(positiveLimit, sign);
        const __m256i clipped = _mm256_sub_epi16(magnitude, _mm256_subs_epu16(magnitude, limit));
        const __m256i value = _mm256_sub_epi16(_mm256_xor_si256(clipped, sign), sign);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(coeffs + i),
                            _mm256_andnot_si256(_mm256_cmpeq_epi16(l, zero), value));
    }
    // Reads levels[0] after the rows are stored, so coeffs and levels must not overlap.
    if constexpr (kIntra)
        coeffs[0] = static_cast<std::int16_t>(std::clamp(8 * levels[0], -2048, 2047));
}

}  // namespace

void DequantizeIntraAvx2(std::int16_t* coeffs, const std::int16_t* levels, int quantizer) {
    DequantizeRows<true>(coeffs, levels, quantizer);
}

void DequantizeInterAvx2(std::int16_t* coeffs, const std::int16_t* levels, int quantizer) {
    DequantizeRows<false>(coeffs, levels, quantizer);
}

}  // namespace halv::codec

#else

namespace halv::codec {

void DequantizeIntraAvx2(std::int16_t* coeffs, const std::int16_t* levels, int quantizer) {
    DequantizeIntraSse2(coeffs, levels, quantizer);
}

void DequantizeInterAvx2(std::int16_t* coeffs, const std::int16_t* levels, int quantizer) {
    DequantizeInterSse2(coeffs, levels, quantizer);
}

}  // namespace halv::codec

#endif
