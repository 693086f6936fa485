// The fixed-point tables of the BT.601 studio-range colour equations (Y 16..235, chroma centred on
// 128) and the clamp to a byte. Every entry is Q13: C x (i - offset) for i = 0..255, so a pixel
// costs table look-ups and additions, never a multiplication.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace halv::color {

inline constexpr int kFractionBits = 13;  // Q13: value x 8192
inline constexpr size_t kTableCount = 14;

using ColorTable = std::array<int32_t, 256>;
using ColorTables = std::array<ColorTable, kTableCount>;

// Which table holds which product. The U/V ones marked "subtracted" enter their sum negatively.
enum TableIndex : size_t {
  kYToRgb = 0,  // Y to every RGB component
  kUToB = 1,
  kUToG = 2,  // subtracted
  kVToG = 3,  // subtracted
  kVToR = 4,
  kRToY = 5,
  kGToY = 6,
  kBToY = 7,
  kRToU = 8,  // subtracted
  kGToU = 9,  // subtracted
  kBToU = 10,
  kRToV = 11,
  kGToV = 12,  // subtracted
  kBToV = 13,  // subtracted
};

struct TableFactor {
  int32_t factor;  // the coefficient x 8192
  int32_t offset;  // subtracted from the index before multiplying
};

// The coefficients 1.164, 2.018, 0.391, 0.813, 1.596, 0.257, 0.504, 0.098, 0.148, 0.291, 0.439,
// 0.439, 0.368, 0.071, scaled by 8192. Five of them (4129, 803, 2384, 3015, 582) are rounded
// rather than truncated; those are the values the stored pictures were made with, and only
// with them does white give a brightness of exactly 235.
inline constexpr std::array<TableFactor, kTableCount> kTableFactors{{
    {9535, 16},
    {16531, 128},
    {3203, 128},
    {6660, 128},
    {13074, 128},
    {2105, 0},
    {4129, 0},
    {803, 0},
    {1212, 0},
    {2384, 0},
    {3596, 0},
    {3596, 0},
    {3015, 0},
    {582, 0},
}};

constexpr ColorTables MakeColorTables() {
  ColorTables t{};
  for (size_t k = 0; k < kTableCount; ++k) {
    for (int32_t i = 0; i < 256; ++i)
      t[k][static_cast<size_t>(i)] = kTableFactors[k].factor * (i - kTableFactors[k].offset);
  }
  return t;
}

// Clamp by look-up, so the pixel loops carry no branch. The table covers every value the
// equations above can produce from byte inputs (checked at compile time below).
inline constexpr int32_t kClampLow = -512;
inline constexpr int32_t kClampHigh = 767;

constexpr std::array<uint8_t, kClampHigh - kClampLow + 1> MakeClampTable() {
  std::array<uint8_t, kClampHigh - kClampLow + 1> c{};
  for (int32_t v = kClampLow; v <= kClampHigh; ++v)
    c[static_cast<size_t>(v - kClampLow)] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  return c;
}
inline constexpr auto kClampTable = MakeClampTable();

// v must come from the pixel equations (always inside kClampLow..kClampHigh).
inline uint8_t ClampToByte(int32_t v) { return kClampTable[static_cast<size_t>(v - kClampLow)]; }

namespace detail {
// The extreme sums of the YUV-to-RGB and RGB-to-YUV equations, shifted as the kernels shift them.
constexpr bool EquationsFitClampTable() {
  constexpr ColorTables t = MakeColorTables();
  int32_t lo = 0;
  int32_t hi = 0;
  auto take = [&](int64_t v) {
    const auto s = static_cast<int32_t>(v >> kFractionBits);
    lo = s < lo ? s : lo;
    hi = s > hi ? s : hi;
  };
  for (size_t y = 0; y < 256; y += 255) {
    for (size_t u = 0; u < 256; u += 255) {
      for (size_t v = 0; v < 256; v += 255) {
        take(int64_t{t[kYToRgb][y]} + t[kUToB][u]);
        take(int64_t{t[kYToRgb][y]} - t[kUToG][u] - t[kVToG][v]);
        take(int64_t{t[kYToRgb][y]} + t[kVToR][v]);
        take(16 * 8192 + int64_t{t[kRToY][y]} + t[kGToY][u] + t[kBToY][v]);
        take(128 * 8192 + int64_t{t[kBToU][v]} - t[kGToU][u] - t[kRToU][y]);
        take(128 * 8192 + int64_t{t[kRToV][y]} - t[kGToV][u] - t[kBToV][v]);
      }
    }
  }
  return lo >= kClampLow && hi <= kClampHigh;
}
static_assert(EquationsFitClampTable(), "a colour equation leaves the clamp table");
}  // namespace detail

}  // namespace halv::color
