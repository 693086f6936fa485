/*
 * Turns blocks of 64 coefficients into signed levels without dividing. MakeQuantizerTables
 * prepares reciprocals and dead zones, which the caller passes to QuantizeIntra or QuantizeInter.
 * InterFirstNonZeroMagnitude inverts the inter formula, giving the magnitude below which a
 * coefficient at any position becomes 0.
 */
#include "codec/quantize.h"

#include <algorithm>
#include <cstdlib>

namespace halv::codec {
namespace {

constexpr int kMaxLevel = 127;

std::int16_t WithSign(int magnitude, int sign_source) {
  return static_cast<std::int16_t>(sign_source < 0 ? -magnitude : magnitude);
}

}  // namespace

int InterFirstNonZeroMagnitude(const QuantizerTables& t) {
  int amin = 1 << 30;
  for (int i = 0; i < 64; ++i) {
    const int recip = t.inter_recip[i];
    const int dz = t.dead_zone[i];
    if (recip <= 0 || dz < 0) return 0;
    // Rounded up because the product must reach 65536 to survive the shift. For q = 10 this is 5 +
    // 21 = 26, as 20 * 3276 = 65520 still gives 0.
    amin = std::min(amin, dz + (65536 + recip - 1) / recip);
  }
  return amin;
}

void MakeQuantizerTables(int quantizer, QuantizerTables* tables) {
  const int q = std::clamp(quantizer, 2, 31);
  const auto recip = static_cast<std::int16_t>(65536 / (2 * q));
  const auto dz = static_cast<std::int16_t>(q / 2);
  for (int i = 0; i < 64; ++i) {
    tables->intra_recip[i] = recip;
    tables->inter_recip[i] = recip;
    tables->dead_zone[i] = dz;
  }
  tables->intra_recip[0] = 65536 / 8;
}

void QuantizeIntra(std::int16_t* levels, const std::int16_t* coeffs,
                   const std::int16_t* intra_recip) {
  // Arithmetic shift of a negative DC; any result below 1 becomes 1 (the level 0 is not allowed).
  levels[0] = static_cast<std::int16_t>(std::clamp((coeffs[0] + 4) >> 3, 1, 254));
  for (int i = 1; i < 64; ++i) {
    const int c = coeffs[i];
    // Limited before the sign returns, so levels stay within -127..127.
    const int magnitude = std::min((std::abs(c) * intra_recip[i]) >> 16, kMaxLevel);
    levels[i] = WithSign(magnitude, c);
  }
}

void QuantizeInter(std::int16_t* levels, const std::int16_t* coeffs,
                   const std::int16_t* inter_recip, const std::int16_t* dead_zone) {
  for (int i = 0; i < 64; ++i) {
    const int c = coeffs[i];
    const int a = std::abs(c);
    const int dz = dead_zone[i];
    // Without the test, a small coefficient would give a negative product, which shifts to -1
    // rather than 0.
    const int magnitude = a > dz ? std::min(((a - dz) * inter_recip[i]) >> 16, kMaxLevel) : 0;
    levels[i] = WithSign(magnitude, c);
  }
}

}  // namespace halv::codec
