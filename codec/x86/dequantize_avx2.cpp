/*
 * Turns 64 quantised levels back into coefficients, sixteen per step, by the lane rule shared
 * through dequantize_lanes_avx2.h. The intra and inter entry points differ only in coefficient 0.
 */
#include "codec/x86/dequantize_avx2.h"

#include <algorithm>

#include "codec/dequantize.h"
#include "codec/encoder_simd.h"

#include <immintrin.h>

#include "codec/x86/dequantize_lanes_avx2.h"
#define HALV_AVX2 __attribute__((target("avx2")))

namespace halv::codec {
namespace {

template <bool kIntra>
HALV_AVX2 void DequantizeRows(std::int16_t* coeffs, const std::int16_t* levels, int quantizer) {
  const DequantizeLaneConstants k = MakeDequantizeLaneConstants(quantizer);
  for (int i = 0; i < 64; i += 16) {
    const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(levels + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(coeffs + i), DequantizeLanes(l, k));
  }
  // Replaces the value the loop stored for coefficient 0. levels[0] is read after those stores, so
  // the intra form needs coeffs and levels in separate memory.
  if constexpr (kIntra) coeffs[0] = static_cast<std::int16_t>(DequantizeIntraDc(levels[0]));
}

}  // namespace

void DequantizeIntraAvx2(std::int16_t* coeffs, const std::int16_t* levels, int quantizer) {
  DequantizeRows<true>(coeffs, levels, quantizer);
}

void DequantizeInterAvx2(std::int16_t* coeffs, const std::int16_t* levels, int quantizer) {
  DequantizeRows<false>(coeffs, levels, quantizer);
}

}  // namespace halv::codec
