// The inverse transform with SSE2: the plain form's arithmetic on four 32-bit lanes at a time
// (wrapping exactly as the plain form's Wrap32 does), rows and columns by transposes.
#include <emmintrin.h>

#include <cstdint>

#include "codec/idct.h"
#include "codec/idct_weights.h"
#include "codec/x86/transpose_8x8.h"

namespace halv::codec {
namespace {

using namespace idct_weights;

// Four 32-bit lanes with wrapping arithmetic, mirroring Wrap32 lane by lane.
struct Lanes {
  __m128i v;
  friend Lanes operator+(Lanes a, Lanes b) { return {_mm_add_epi32(a.v, b.v)}; }
  friend Lanes operator-(Lanes a, Lanes b) { return {_mm_sub_epi32(a.v, b.v)}; }
  Lanes operator>>(int n) const { return {_mm_sra_epi32(v, _mm_cvtsi32_si128(n))}; }
  friend Lanes operator+(Lanes a, int32_t c) { return {_mm_add_epi32(a.v, _mm_set1_epi32(c))}; }
};

// Packs two sets of four int32 lanes into eight int16 lanes, keeping the low 16 bits (wrapping).
__m128i NarrowWrap(Lanes lo, Lanes hi) {
  const __m128i l = _mm_srai_epi32(_mm_slli_epi32(lo.v, 16), 16);
  const __m128i h = _mm_srai_epi32(_mm_slli_epi32(hi.v, 16), 16);
  return _mm_packs_epi32(l, h);
}

// Clamps two sets of four int32 lanes to -256..255 and packs them.
__m128i NarrowClamp(Lanes lo, Lanes hi) {
  // packs saturates to int16 first; the clamp then brings every value to -256..255.
  const __m128i packed = _mm_packs_epi32(lo.v, hi.v);
  return _mm_min_epi16(_mm_max_epi16(packed, _mm_set1_epi16(-256)), _mm_set1_epi16(255));
}

// 181 x a with wrapping, as shifts and adds (181 = 128 + 32 + 16 + 4 + 1): SSE2 has no 32-bit
// low multiply, and the sum of shifted values wraps exactly as the product does.
Lanes Times181(Lanes a) {
  const __m128i x = a.v;
  const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(x, 7), _mm_slli_epi32(x, 5)),
                                    _mm_add_epi32(_mm_slli_epi32(x, 4), _mm_slli_epi32(x, 2)));
  return {_mm_add_epi32(sum, x)};
}

// Pairs of constants for _mm_madd_epi16: lanes alternate (a, b).
__m128i Pair(int a, int b) {
  return _mm_set1_epi32(
      static_cast<int32_t>((static_cast<uint32_t>(b) << 16) | (static_cast<uint32_t>(a) & 0xFFFF)));
}

// One 8-point pass over four lanes of int16 inputs (each `in[k]` holds input k of four lines in
// its low or high half, chosen by `high`). The first-stage butterflies are folded into paired
// products: W7(a + b) + (W1 - W7)a = W1 a + W7 b and so on, exact in 32 bits for any int16
// input, so every lane equals the plain form's result; the later stages are the same sums.
template <bool Row>
[[gnu::always_inline]] inline void PassHalfSse2(const __m128i (&in)[8], bool high,
                                                Lanes (&out)[8]) {
  const auto interleave = [high](__m128i a, __m128i b) {
    return high ? _mm_unpackhi_epi16(a, b) : _mm_unpacklo_epi16(a, b);
  };
  const __m128i p17 = interleave(in[1], in[7]);
  const __m128i p53 = interleave(in[5], in[3]);
  const __m128i p26 = interleave(in[2], in[6]);
  Lanes x4{_mm_madd_epi16(p17, Pair(kW1, kW7))};
  Lanes x5{_mm_madd_epi16(p17, Pair(kW7, -kW1))};
  Lanes x6{_mm_madd_epi16(p53, Pair(kW5, kW3))};
  Lanes x7{_mm_madd_epi16(p53, Pair(kW3, -kW5))};
  Lanes x3{_mm_madd_epi16(p26, Pair(kW2, kW6))};
  Lanes x2{_mm_madd_epi16(p26, Pair(kW6, -kW2))};
  // in << scale as 32-bit lanes: the value in the upper half, shifted down arithmetically.
  const __m128i zero = _mm_setzero_si128();
  constexpr int kDown = Row ? 16 - 11 : 16 - 8;
  Lanes x0{_mm_srai_epi32(interleave(zero, in[0]), kDown)};
  Lanes x1{_mm_srai_epi32(interleave(zero, in[4]), kDown)};
  x0 = x0 + (Row ? 128 : 8192);
  if constexpr (!Row) {
    x4 = (x4 + 4) >> 3;
    x5 = (x5 + 4) >> 3;
    x6 = (x6 + 4) >> 3;
    x7 = (x7 + 4) >> 3;
    x3 = (x3 + 4) >> 3;
    x2 = (x2 + 4) >> 3;
  }
  // second stage
  Lanes x8 = x0 + x1;
  x0 = x0 - x1;
  x1 = x4 + x6;
  x4 = x4 - x6;
  x6 = x5 + x7;
  x5 = x5 - x7;
  // third stage
  x7 = x8 + x3;
  x8 = x8 - x3;
  x3 = x0 + x2;
  x0 = x0 - x2;
  x2 = Times181(x4 + x5) + 128;
  x2 = x2 >> 8;
  x4 = Times181(x4 - x5) + 128;
  x4 = x4 >> 8;
  // fourth stage
  constexpr int kShift = Row ? 8 : 14;
  out[0] = (x7 + x1) >> kShift;
  out[1] = (x3 + x2) >> kShift;
  out[2] = (x0 + x4) >> kShift;
  out[3] = (x8 + x6) >> kShift;
  out[4] = (x8 - x6) >> kShift;
  out[5] = (x0 - x4) >> kShift;
  out[6] = (x3 - x2) >> kShift;
  out[7] = (x7 - x1) >> kShift;
}

// `upper_zero`: the lines in the high halves are all zero, which the row pass turns into zeros
// ((0 + 128) >> 8), so their half is not computed.
template <bool Row>
[[gnu::always_inline]] inline void PassSse2(__m128i (&vec)[8], bool upper_zero) {
  Lanes out_lo[8];
  Lanes out_hi[8];
  PassHalfSse2<Row>(vec, false, out_lo);
  if (Row && upper_zero) {
    for (auto& out : out_hi) out.v = _mm_setzero_si128();
  } else {
    PassHalfSse2<Row>(vec, true, out_hi);
  }
  for (int i = 0; i < 8; ++i) {
    vec[i] = Row ? NarrowWrap(out_lo[i], out_hi[i]) : NarrowClamp(out_lo[i], out_hi[i]);
  }
}

}  // namespace

void InverseDctSse2(int16_t* block) {
  __m128i vec[8];
  for (int i = 0; i < 8; ++i)
    vec[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * i));
  // Rows 4..7 are often empty in coded blocks.
  const __m128i upper = _mm_or_si128(_mm_or_si128(vec[4], vec[5]), _mm_or_si128(vec[6], vec[7]));
  const bool upper_zero = _mm_movemask_epi8(_mm_cmpeq_epi16(upper, _mm_setzero_si128())) == 0xFFFF;
  // Lanes hold rows for the row pass, then columns for the column pass.
  Transpose8x8(vec);
  PassSse2<true>(vec, upper_zero);
  Transpose8x8(vec);
  PassSse2<false>(vec, false);
  for (int i = 0; i < 8; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(block + 8 * i), vec[i]);
}

}  // namespace halv::codec
