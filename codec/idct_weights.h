#pragma once
// The inverse transform's fixed-point weights, shared by its plain and SIMD forms so that every
// form computes the same products.

namespace halv::codec::idct_weights {

// 2048 x sqrt(2) x cos(k x pi / 16)
inline constexpr int kW1 = 2841;
inline constexpr int kW2 = 2676;
inline constexpr int kW3 = 2408;
inline constexpr int kW5 = 1609;
inline constexpr int kW6 = 1108;
inline constexpr int kW7 = 565;

}  // namespace halv::codec::idct_weights
