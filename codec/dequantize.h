#pragma once
// H.263 dequantisation, the one rule the decoder, the encoder's reconstruction and every SIMD form
// follow (the SIMD forms are tested against these functions for every level and quantiser).
//   - a level L of 0 gives 0; otherwise |value| = q (2 |L| + 1), one less when q is even, with the
//     sign of L;
//   - the intra DC level (1..254 in a stream; its code 0xFF stands for 128, which ReadIntraDc
//     undoes before this rule) gives 8 L;
//   - every value is clipped to -2048..2047, the range the inverse transform takes.

#include <algorithm>
#include <cstdint>

namespace halv::codec {

inline constexpr int kCoefficientMin = -2048;
inline constexpr int kCoefficientMax = 2047;

// The quantiser is taken within 1..31, so any value gives a defined result.
constexpr int DequantizeLevel(int level, int quantizer) {
  if (level == 0) return 0;
  const int q = std::clamp(quantizer, 1, 31);
  const int magnitude = level < 0 ? -level : level;
  const int value = q * (2 * magnitude + 1) - ((q & 1) ^ 1);
  return std::clamp(level < 0 ? -value : value, kCoefficientMin, kCoefficientMax);
}

constexpr int DequantizeIntraDc(int level) {
  return std::clamp(8 * level, kCoefficientMin, kCoefficientMax);
}

// All 64 coefficients by the level rule (coefficient 0 included).
inline void DequantizeInterBlock(std::int16_t* coeffs, const std::int16_t* levels, int quantizer) {
  for (int i = 0; i < 64; ++i)
    coeffs[i] = static_cast<std::int16_t>(DequantizeLevel(levels[i], quantizer));
}

// Coefficient 0 by the intra DC rule, the other 63 by the level rule.
inline void DequantizeIntraBlock(std::int16_t* coeffs, const std::int16_t* levels, int quantizer) {
  coeffs[0] = static_cast<std::int16_t>(DequantizeIntraDc(levels[0]));
  for (int i = 1; i < 64; ++i)
    coeffs[i] = static_cast<std::int16_t>(DequantizeLevel(levels[i], quantizer));
}

}  // namespace halv::codec
