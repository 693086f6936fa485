// The inverse transform with AVX2: the SSE2 form's arithmetic, but all eight lines of a pass in one
// set of 32-bit lanes instead of two halves, and the transposes done within 128-bit halves. Every
// lane computes exactly what the plain form does (the same products, sums and shifts, wrapping in
// 32 bits), so the result is identical.
#include "codec/dequantize.h"
#include "codec/idct.h"
#include "codec/idct_weights.h"

#include <immintrin.h>

#include <algorithm>

#include "codec/x86/dequantize_lanes_avx2.h"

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

// The passes' rounding terms and the 181 of the odd part, as one table read with one load each.
// Built in registers instead, GCC spends three instructions per constant (move, move to vector,
// broadcast) on every block; the barrier in LoadConstants hides the table's contents from it.
struct PassConstants {
  __m256i row_round;     // 128, the row pass's rounding
  __m256i column_round;  // 8192, the column pass's rounding
  __m256i four;          // rounding of the column pass's products before >> 3
  __m256i k181;
};

alignas(32) constexpr std::int32_t kPassConstants[4][8] = {
    {128, 128, 128, 128, 128, 128, 128, 128},
    {8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192},
    {4, 4, 4, 4, 4, 4, 4, 4},
    {181, 181, 181, 181, 181, 181, 181, 181}};

HALV_AVX2_INLINE PassConstants LoadConstants() {
  const std::int32_t* table = &kPassConstants[0][0];
  asm("" : "+r"(table));
  const auto* v = reinterpret_cast<const __m256i*>(table);
  return {_mm256_load_si256(v), _mm256_load_si256(v + 1), _mm256_load_si256(v + 2),
          _mm256_load_si256(v + 3)};
}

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
HALV_AVX2_INLINE void Pass(const PassInput& in, __m256i (&out)[8], const PassConstants& k) {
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
  x0 = Add(x0, Row ? k.row_round : k.column_round);
  if constexpr (!Row) {
    x4 = _mm256_srai_epi32(Add(x4, k.four), 3);
    x5 = _mm256_srai_epi32(Add(x5, k.four), 3);
    x6 = _mm256_srai_epi32(Add(x6, k.four), 3);
    x7 = _mm256_srai_epi32(Add(x7, k.four), 3);
    x3 = _mm256_srai_epi32(Add(x3, k.four), 3);
    x2 = _mm256_srai_epi32(Add(x2, k.four), 3);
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
  x2 = _mm256_srai_epi32(Add(_mm256_mullo_epi32(Add(x4, x5), k.k181), k.row_round), 8);
  x4 = _mm256_srai_epi32(Add(_mm256_mullo_epi32(Sub(x4, x5), k.k181), k.row_round), 8);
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
// low 16 bits of each int32, as the plain form stores it. A blend of output j with output j + 1
// shifted up by 16 keeps those low words and pairs the two lines per row; one in-half unpack of
// two such pairs gives rows r and r + 1 of four lines, and a half swap puts lines 0..3 and 4..7
// side by side: 16 instructions where shuffling each output down to words takes 24.
HALV_AVX2_INLINE PassInput ColumnInput(const __m256i (&rows)[8]) {
  __m256i pairs[4];  // lines 2i and 2i + 1 of every row: [rows 0..3 | rows 4..7]
  for (int i = 0; i < 4; ++i)
    pairs[i] = _mm256_blend_epi16(rows[2 * i], _mm256_slli_epi32(rows[2 * i + 1], 16), 0xAA);
  // Lines 0..3 (first) and 4..7 (second): rows 0, 1 | rows 4, 5 and rows 2, 3 | rows 6, 7.
  const __m256i first01 = _mm256_unpacklo_epi32(pairs[0], pairs[1]);
  const __m256i first23 = _mm256_unpackhi_epi32(pairs[0], pairs[1]);
  const __m256i second01 = _mm256_unpacklo_epi32(pairs[2], pairs[3]);
  const __m256i second23 = _mm256_unpackhi_epi32(pairs[2], pairs[3]);
  return {{_mm256_permute2x128_si256(first01, second01, 0x20),
           _mm256_permute2x128_si256(first23, second23, 0x20),
           _mm256_permute2x128_si256(first01, second01, 0x31),
           _mm256_permute2x128_si256(first23, second23, 0x31)}};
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
  const PassConstants k = LoadConstants();
  Pass<true>(Interleave(lines), out, k);
  Pass<false>(ColumnInput(out), out, k);
  StoreClamped(out, block);
}

// Levels to transform input in registers. The rule is per coefficient, so the lines' order of
// coefficients does not matter.
HALV_AVX2_INLINE void DequantizeLines(__m256i (&lines)[4], int quantizer) {
  const DequantizeLaneConstants k = MakeDequantizeLaneConstants(quantizer);
  for (__m256i& line : lines) line = DequantizeLanes(line, k);
}

// Final rows i and i + 1 as [row i | row i + 1], saturated to int16 as the plain form's clamp
// starts.
HALV_AVX2_INLINE __m256i RowPair(const __m256i (&out)[8], int i) {
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(out[i], out[i + 1]), 0xD8);
}

HALV_AVX2_INLINE __m256i PredictedRowPair(const __m256i (&out)[8], const int16_t* prediction,
                                          int i) {
  return _mm256_adds_epi16(
      RowPair(out, i), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prediction + 8 * i)));
}

// Four rows of int16, [row i | row i + 1] and [row i + 2 | row i + 3], clamped to 0..255 and
// stored.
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

// True when the transform input (as LoadLines lays it out) holds nothing but the DC. A lone DC
// (common: a block whose only level is its mean) transforms to one value everywhere.
HALV_AVX2_INLINE bool OnlyDc(const __m256i (&lines)[4]) {
  const __m256i first_word = _mm256_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i ac =
      _mm256_or_si256(_mm256_or_si256(lines[1], lines[2]),
                      _mm256_or_si256(lines[3], _mm256_andnot_si256(first_word, lines[0])));
  return _mm256_testz_si256(ac, ac) != 0;
}

// That value for the DC d: the row pass gives (2048 d + 128) >> 8 = 8 d along row 0, the column
// pass (256 * 8 d + 8192) >> 14 = (d + 4) >> 3 everywhere, then clamped to -256..255.
inline int16_t LoneDcValue(int dc) {
  return static_cast<int16_t>(std::clamp((dc + 4) >> 3, -256, 255));
}

HALV_AVX2 void ReconstructInter(uint8_t* dst, int stride, const int16_t* levels,
                                const int16_t* prediction, int quantizer) {
  __m256i lines[4];
  LoadLines(levels, lines);
  const DequantizeLaneConstants dequantize = MakeDequantizeLaneConstants(quantizer);
  // A level of 0 dequantises to 0, so the levels tell a lone DC; only its line needs the rule.
  if (OnlyDc(lines)) {
    const int dc = static_cast<int16_t>(
        _mm_cvtsi128_si32(_mm256_castsi256_si128(DequantizeLanes(lines[0], dequantize))));
    const __m256i offset = _mm256_set1_epi16(LoneDcValue(dc));
    for (int i = 0; i < 8; i += 4) {
      const auto* p = reinterpret_cast<const __m256i*>(prediction + 8 * i);
      StoreFourRows(_mm256_adds_epi16(_mm256_loadu_si256(p), offset),
                    _mm256_adds_epi16(_mm256_loadu_si256(p + 1), offset),
                    dst + static_cast<std::ptrdiff_t>(i) * stride, stride);
    }
    return;
  }
  for (__m256i& line : lines) line = DequantizeLanes(line, dequantize);
  __m256i out[8];
  const PassConstants k = LoadConstants();
  Pass<true>(Interleave(lines), out, k);
  Pass<false>(ColumnInput(out), out, k);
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
  const int dc = DequantizeIntraDc(levels[0]);
  const __m256i first_word = _mm256_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  lines[0] = _mm256_blendv_epi8(lines[0], _mm256_set1_epi16(static_cast<int16_t>(dc)), first_word);
  if (OnlyDc(lines)) {
    // Flat blocks, common in intra pictures: one value, which the packing clamps to 0..255.
    const __m256i value = _mm256_set1_epi16(LoneDcValue(dc));
    for (int i = 0; i < 8; i += 4)
      StoreFourRows(value, value, dst + static_cast<std::ptrdiff_t>(i) * stride, stride);
    return;
  }
  __m256i out[8];
  const PassConstants k = LoadConstants();
  Pass<true>(Interleave(lines), out, k);
  Pass<false>(ColumnInput(out), out, k);
  for (int i = 0; i < 8; i += 4)
    StoreFourRows(RowPair(out, i), RowPair(out, i + 2),
                  dst + static_cast<std::ptrdiff_t>(i) * stride, stride);
}

}  // namespace

void InverseDctAvx2(int16_t* block) { Transform(block); }

void ReconstructInterAvx2(uint8_t* dst, int stride, const int16_t* levels,
                          const int16_t* prediction, int quantizer) {
  ReconstructInter(dst, stride, levels, prediction, quantizer);
}

void ReconstructIntraAvx2(uint8_t* dst, int stride, const int16_t* levels, int quantizer) {
  ReconstructIntra(dst, stride, levels, quantizer);
}

}  // namespace halv::codec
