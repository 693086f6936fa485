// The inverse transform with AVX2: the SSE2 form's arithmetic, but all eight lines of a pass in one
// set of 32-bit lanes instead of two halves, and the transposes done within 128-bit halves. Every
// lane computes exactly what the plain form does (the same products, sums and shifts, wrapping in
// 32 bits), so the result is identical.
#include "codec/idct.h"
#include "codec/idct_weights.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <algorithm>

#include "codec/dequantize_lanes_avx2.h"

#define HALV_AVX2 __attribute__((target("avx2")))
// The pieces of the transforms below: inlined so that the values stay in registers throughout.
#define HALV_AVX2_INLINE inline __attribute__((target("avx2"), always_inline))

namespace halv::codec {
namespace {

using namespace idct_weights;

// Lanes alternate (a, b) for _mm256_madd_epi16.
HALV_AVX2_INLINE __m256i Pair(int a, int b) {
    return _mm256_set1_epi32(static_cast<std::int32_t>((static_cast<std::uint32_t>(b) << 16) |
                                                       (static_cast<std::uint32_t>(a) & 0xFFFF)));
}

HALV_AVX2_INLINE __m256i Add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
HALV_AVX2_INLINE __m256i Sub(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
HALV_AVX2_INLINE __m256i AddConst(__m256i a, int c) { return _mm256_add_epi32(a, _mm256_set1_epi32(c)); }

// The eight lines of a pass sit four per 128-bit half: lines 0..3 in the low half, 4..7 in the
// high one. A pass reads its inputs in pairs: in.pair[m] holds input 2m of each line in the low
// 64 bits of a half and input 2m + 1 in the high 64 bits, so that the in-half unpacks pair them as
// the butterflies need without any lane crossing.
struct PassInput {
    __m256i pair[4];
};

// From lines[r] = [line r's eight inputs | line r + 4's eight inputs] (int16), r = 0..3: an 8 x 4
// transpose within each half.
HALV_AVX2_INLINE PassInput Interleave(const __m256i (&lines)[4]) {
    const __m256i a = _mm256_unpacklo_epi16(lines[0], lines[1]);
    const __m256i b = _mm256_unpackhi_epi16(lines[0], lines[1]);
    const __m256i c = _mm256_unpacklo_epi16(lines[2], lines[3]);
    const __m256i d = _mm256_unpackhi_epi16(lines[2], lines[3]);
    return {{_mm256_unpacklo_epi32(a, c), _mm256_unpackhi_epi32(a, c), _mm256_unpacklo_epi32(b, d),
             _mm256_unpackhi_epi32(b, d)}};
}

// The butterflies of one pass over all eight lines; out[i] holds output i of every line as int32
// (lines 0..3 in the low half, 4..7 in the high half).
template <bool Row>
HALV_AVX2_INLINE void Pass(const PassInput& in, __m256i (&out)[8]) {
    const __m256i p17 = _mm256_unpackhi_epi16(in.pair[0], in.pair[3]);
    const __m256i p53 = _mm256_unpackhi_epi16(in.pair[2], in.pair[1]);
    const __m256i p26 = _mm256_unpacklo_epi16(in.pair[1], in.pair[3]);
    __m256i x4 = _mm256_madd_epi16(p17, Pair(kW1, kW7));
    __m256i x5 = _mm256_madd_epi16(p17, Pair(kW7, -kW1));
    __m256i x6 = _mm256_madd_epi16(p53, Pair(kW5, kW3));
    __m256i x7 = _mm256_madd_epi16(p53, Pair(kW3, -kW5));
    __m256i x3 = _mm256_madd_epi16(p26, Pair(kW2, kW6));
    __m256i x2 = _mm256_madd_epi16(p26, Pair(kW6, -kW2));
    const __m256i zero = _mm256_setzero_si256();
    constexpr int kDown = Row ? 16 - 11 : 16 - 8;
    __m256i x0 = _mm256_srai_epi32(_mm256_unpacklo_epi16(zero, in.pair[0]), kDown);
    __m256i x1 = _mm256_srai_epi32(_mm256_unpacklo_epi16(zero, in.pair[2]), kDown);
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
    out[0] = _mm256_srai_epi32(Add(x7, x1), kShift);
    out[1] = _mm256_srai_epi32(Add(x3, x2), kShift);
    out[2] = _mm256_srai_epi32(Add(x0, x4), kShift);
    out[3] = _mm256_srai_epi32(Add(x8, x6), kShift);
    out[4] = _mm256_srai_epi32(Sub(x8, x6), kShift);
    out[5] = _mm256_srai_epi32(Sub(x0, x4), kShift);
    out[6] = _mm256_srai_epi32(Sub(x3, x2), kShift);
    out[7] = _mm256_srai_epi32(Sub(x7, x1), kShift);
}

// The row pass's output j over all rows is the column pass's line j. The intermediate keeps the
// low 16 bits of each int32, as the plain form stores it: the shuffle gathers each half's low
// words, the unpack and permute give [line j | line j + 4].
HALV_AVX2_INLINE PassInput ColumnInput(const __m256i (&rows)[8]) {
    const __m256i lowWords = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1,
                                              0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    __m256i lines[4];
    for (int j = 0; j < 4; ++j) {
        const __m256i a = _mm256_shuffle_epi8(rows[j], lowWords);
        const __m256i b = _mm256_shuffle_epi8(rows[j + 4], lowWords);
        lines[j] = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), 0xD8);
    }
    return Interleave(lines);
}

// The final rows, two at a time: packs saturates to int16 first, the clamp then brings every
// value to -256..255.
HALV_AVX2_INLINE void StoreClamped(const __m256i (&out)[8], int16_t* block) {
    const __m256i low = _mm256_set1_epi16(-256);
    const __m256i high = _mm256_set1_epi16(255);
    for (int i = 0; i < 8; i += 2) {
        const __m256i rows = _mm256_permute4x64_epi64(_mm256_packs_epi32(out[i], out[i + 1]), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 8 * i),
                            _mm256_min_epi16(_mm256_max_epi16(rows, low), high));
    }
}

// The row pass's lines are the block's rows: lines[r] = [row r | row r + 4].
HALV_AVX2_INLINE void LoadLines(const int16_t* block, __m256i (&lines)[4]) {
    for (int r = 0; r < 4; ++r) {
        const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
        const __m128i bottom = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * (r + 4)));
        lines[r] = _mm256_inserti128_si256(_mm256_castsi128_si256(top), bottom, 1);
    }
}

HALV_AVX2 void Transform(int16_t* block) {
    __m256i lines[4];
    LoadLines(block, lines);
    __m256i out[8];
    Pass<true>(Interleave(lines), out);
    Pass<false>(ColumnInput(out), out);
    StoreClamped(out, block);
}

// Levels to transform input in registers. The rule is per coefficient, so the lines' order of
// coefficients does not matter.
HALV_AVX2_INLINE void DequantizeLines(__m256i (&lines)[4], int quantizer) {
    const DequantizeLaneConstants k = MakeDequantizeLaneConstants(quantizer);
    for (__m256i& line : lines)
        line = DequantizeLanes(line, k);
}

// Final rows i and i + 1 as [row i | row i + 1], saturated to int16 as the plain form's clamp
// starts.
HALV_AVX2_INLINE __m256i RowPair(const __m256i (&out)[8], int i) {
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(out[i], out[i + 1]), 0xD8);
}

HALV_AVX2_INLINE __m256i PredictedRowPair(const __m256i (&out)[8], const int16_t* prediction, int i) {
    return _mm256_adds_epi16(RowPair(out, i),
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prediction + 8 * i)));
}

// Four rows of int16, [row i | row i + 1] and [row i + 2 | row i + 3], clamped to 0..255 and stored.
HALV_AVX2_INLINE void StoreFourRows(__m256i first, __m256i second, uint8_t* dst, int stride) {
    // Low half: row i then row i + 2; high half: row i + 1 then row i + 3.
    const __m256i bytes = _mm256_packus_epi16(first, second);
    const __m128i even = _mm256_castsi256_si128(bytes);
    const __m128i odd = _mm256_extracti128_si256(bytes, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), even);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + stride), odd);
    _mm_storeh_pi(reinterpret_cast<__m64*>(dst + 2 * stride), _mm_castsi128_ps(even));
    _mm_storeh_pi(reinterpret_cast<__m64*>(dst + 3 * stride), _mm_castsi128_ps(odd));
}

HALV_AVX2 void ReconstructInter(uint8_t* dst, int stride, const int16_t* levels, const int16_t* prediction,
                                int quantizer) {
    __m256i lines[4];
    LoadLines(levels, lines);
    DequantizeLines(lines, quantizer);
    __m256i out[8];
    Pass<true>(Interleave(lines), out);
    Pass<false>(ColumnInput(out), out);
    // With a prediction of 0..255, clamping the residual to -256..255 first changes no clamped
    // sum, and the saturating add keeps every out-of-range sum on its side of 0..255.
    for (int i = 0; i < 8; i += 4)
        StoreFourRows(PredictedRowPair(out, prediction, i), PredictedRowPair(out, prediction, i + 2),
                      dst + static_cast<std::ptrdiff_t>(i) * stride, stride);
}

HALV_AVX2 void ReconstructIntra(uint8_t* dst, int stride, const int16_t* levels, int quantizer) {
    __m256i lines[4];
    LoadLines(levels, lines);
    DequantizeLines(lines, quantizer);
    // The intra DC (row 0, column 0: the first word of lines[0]) is 8 * level instead.
    const int dc = std::clamp(8 * levels[0], -2048, 2047);
    const __m256i firstWord = _mm256_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    lines[0] = _mm256_blendv_epi8(lines[0], _mm256_set1_epi16(static_cast<int16_t>(dc)), firstWord);
    __m256i out[8];
    Pass<true>(Interleave(lines), out);
    Pass<false>(ColumnInput(out), out);
    for (int i = 0; i < 8; i += 4)
        StoreFourRows(RowPair(out, i), RowPair(out, i + 2), dst + static_cast<std::ptrdiff_t>(i) * stride, stride);
}

}  // namespace

void InverseDctAvx2(int16_t* block) { Transform(block); }

void ReconstructInterAvx2(uint8_t* dst, int stride, const int16_t* levels, const int16_t* prediction,
                          int quantizer) {
    ReconstructInter(dst, stride, levels, prediction, quantizer);
}

void ReconstructIntraAvx2(uint8_t* dst, int stride, const int16_t* levels, int quantizer) {
    ReconstructIntra(dst, stride, levels, quantizer);
}

}  // namespace halv::codec

#else

#include <algorithm>

namespace halv::codec {

void ReconstructInterAvx2(uint8_t* dst, int stride, const int16_t* levels, const int16_t* prediction,
                          int quantizer) {
    alignas(16) int16_t block[64];
    DequantizeInterBlock(block, levels, quantizer);
    InverseDctC(block);
    for (int r = 0; r < 8; ++r, dst += stride)
        for (int c = 0; c < 8; ++c)
            dst[c] = static_cast<uint8_t>(std::clamp(prediction[8 * r + c] + block[8 * r + c], 0, 255));
}

void ReconstructIntraAvx2(uint8_t* dst, int stride, const int16_t* levels, int quantizer) {
    alignas(16) int16_t block[64];
    DequantizeIntraBlock(block, levels, quantizer);
    InverseDctC(block);
    for (int r = 0; r < 8; ++r, dst += stride)
        for (int c = 0; c < 8; ++c)
            dst[c] = static_cast<uint8_t>(std::clamp<int>(block[8 * r + c], 0, 255));
}

}  // namespace halv::codec

#endif
