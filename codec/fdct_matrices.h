#pragma once
// What the plain and the SSE2 forward transform share: the double-precision basis (and its
// transpose) and the rounding of a sum to a level, so that both compute the same doubles.

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace halv::codec::fdct_detail {

// c[k][n] in row order, and its transpose ct[n][k] for the row pass of the SSE2 form.
struct DctMatrices {
  alignas(16) std::array<double, 64> c;
  alignas(16) std::array<double, 64> ct;
};

inline const DctMatrices& Matrices() {
  // Function-local static: built once, safely, on the first call from any thread.
  static const DctMatrices m = [] {
    DctMatrices out{};
    for (int k = 0; k < 8; ++k) {
      const double s = k == 0 ? std::sqrt(1.0 / 8.0) : 0.5;
      for (int n = 0; n < 8; ++n) {
        const double v = s * std::cos((n + 0.5) * k * std::numbers::pi / 8.0);
        out.c[k * 8 + n] = v;
        out.ct[n * 8 + k] = v;
      }
    }
    return out;
  }();
  return m;
}

inline constexpr double kRoundingBias = 0.499999;
inline constexpr double kLowest = -32768.0;
inline constexpr double kHighest = 32767.0;

inline std::int16_t RoundToLevel(double sum) {
  double v = sum + kRoundingBias;
  v = v < kLowest ? kLowest : v;
  v = v > kHighest ? kHighest : v;
  return static_cast<std::int16_t>(std::floor(v));
}

}  // namespace halv::codec::fdct_detail
