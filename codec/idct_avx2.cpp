// The inverse transform with AVX2: the SSE2 form's arithmetic, but all eight lines of a pass in one
// set of 32-bit lanes instead of two halves. Every lane computes exactly what the plain form does
// (the same products, sums and shifts, wrapping in 32 bits), so the result is identical.
#include "codec/idct.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "codec/transpose_8x8.h"

#define HALV_AVX2 __attribute__((target("avx2")))

namespace halv::codec {
namespace {

constexpr int kW1 = 2841;
constexpr int kW2 = 2676;
constexpr int kW3 = 2408;
constexpr int kW5 = 1609;
constexpr int kW6 = 1108;
constexpr int kW7 = 565;

// Lanes alternate (a, b) for _mm256_madd_epi16.
HALV_AVX2 __m256i Pair(int a, int b) {
    return _mm256_set1_epi32(static_cast<std::int32_t>((static_cast<std::uint32_t>(b) << 16) |
                                                       (static_cast<std::uint32_t>(a) & 0xFFFF)));
}

// Lines 0..3 of a row of eight int16 into the low 128-bit half, lines 4..7 into the high half, so
// that an in-half unpack pairs them as the SSE2 form's low and high unpacks do.
HALV_AVX2 __m256i Spread(__m128i a) { return _mm256_permute4x64_epi64(_mm256_castsi128_si256(a), 0x50); }

HALV_AVX2 __m256i Add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
HALV_AVX2 __m256i Sub(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
HALV_AVX2 __m256i AddConst(__m256i a, int c) { return _mm256_add_epi32(a, _mm256_set1_epi32(c)); }

// Eight int32 lanes back to eight int16 in line order.
HALV_AVX2 __m128i Pack(__m256i v) {
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packs_epi32(v, v), 0x08));
}

template <bool Row>
HALV_AVX2 void Pass(__m128i (&vec)[8]) {
    __m256i in[8];
    for (int i = 0; i < 8; ++i) in[i] = Spread(vec[i]);
    const __m256i p17 = _mm256_unpacklo_epi16(in[1], in[7]);
    const __m256i p53 = _mm256_unpacklo_epi16(in[5], in[3]);
    const __m256i p26 = _mm256_unpacklo_epi16(in[2], in[6]);
    __m256i x4 = _mm256_madd_epi16(p17, Pair(kW1, kW7));
    __m256i x5 = _mm256_madd_epi16(p17, Pair(kW7, -kW1));
    __m256i x6 = _mm256_madd_epi16(p53, Pair(kW5, kW3));
    __m256i x7 = _mm256_madd_epi16(p53, Pair(kW3, -kW5));
    __m256i x3 = _mm256_madd_epi16(p26, Pair(kW2, kW6));
    __m256i x2 = _mm256_madd_epi16(p26, Pair(kW6, -kW2));
    const __m256i zero = _mm256_setzero_si256();
    constexpr int kDown = Row ? 16 - 11 : 16 - 8;
    __m256i x0 = _mm256_srai_epi32(_mm256_unpacklo_epi16(zero, in[0]), kDown);
    __m256i x1 = _mm256_srai_epi32(_mm256_unpacklo_epi16(zero, in[4]), kDown);
    x0 = AddConst(x0, Row ? 128 : 8192);
    if constexpr (!Row) {
        x4 = _mm256_srai_epi32(AddConst(x4, 4), 3);
        x5 = _mm256_srai_epi32(AddConst(x5, 4), 3);
        x6 = _mm256_srai_epi32(AddConst(x6, 4), 3);
        x7 = _mm256_srai_epi32(AddConst(x7, 4), 3);
        x3 = _mm256_srai_epi32(AddConst(x3, 4), 3);
        x2 = _mm256_srai_epi32(AddConst(x2, 4), 3);
    }
    // second stage
    __m256i x8 = Add(x0, x1);
    x0 = Sub(x0, x1);
    x1 = Add(x4, x6);
    x4 = Sub(x4, x6);
    x6 = Add(x5, x7);
    x5 = Sub(x5, x7);
    // third stage
    x7 = Add(x8, x3);
    x8 = Sub(x8, x3);
    x3 = Add(x0, x2);
    x0 = Sub(x0, x2);
    const __m256i k181 = _mm256_set1_epi32(181);
    x2 = _mm256_srai_epi32(AddConst(_mm256_mullo_epi32(Add(x4, x5), k181), 128), 8);
    x4 = _mm256_srai_epi32(AddConst(_mm256_mullo_epi32(Sub(x4, x5), k181), 128), 8);
    // fourth stage
    constexpr int kShift = Row ? 8 : 14;
    const __m256i out[8] = {
        _mm256_srai_epi32(Add(x7, x1), kShift), _mm256_srai_epi32(Add(x3, x2), kShift),
        _mm256_srai_epi32(Add(x0, x4), kShift), _mm256_srai_epi32(Add(x8, x6), kShift),
        _mm256_srai_epi32(Sub(x8, x6), kShift), _mm256_srai_epi32(Sub(x0, x4), kShift),
        _mm256_srai_epi32(Sub(x3, x2), kShift), _mm256_srai_epi32(Sub(x7, x1), kShift),
    };
    for (int i = 0; i < 8; ++i) {
        if constexpr (Row) {
            // The intermediate row keeps the low 16 bits, as the plain form stores it.
            vec[i] = Pack(_mm256_srai_epi32(_mm256_slli_epi32(out[i], 16), 16));
        } else {
            // packs saturates to int16 first; the clamp then brings every value to -256..255.
            vec[i] = _mm_min_epi16(_mm_max_epi16(Pack(out[i]), _mm_set1_epi16(-256)), _mm_set1_epi16(255));
        }
    }
}

HALV_AVX2 void Transform(int16_t* block) {
    __m128i vec[8];
    for (int i = 0; i < 8; ++i) vec[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * i));
    Transpose8x8(vec);
    Pass<true>(vec);
    Transpose8x8(vec);
    Pass<false>(vec);
    for (int i = 0; i < 8; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(block + 8 * i), vec[i]);
}

}  // namespace

void InverseDctAvx2(int16_t* block) { Transform(block); }

}  // namespace halv::codec

#endif
