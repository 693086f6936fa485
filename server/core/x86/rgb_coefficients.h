#pragma once
// The Q13 weights of the RGB-to-I420 equations packed for 16-bit multiply-adds: a lane holds B in
// its low half and R in its high half (the "Br" constants), or G in its low half and 0 above (the
// "G" constants). Taken from the tables' factors, so the SIMD forms cannot drift from them.

#include <cstdint>

#include "common/color_tables.h"

namespace halv::server {

constexpr std::int32_t PackPair(std::int32_t low, std::int32_t high) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(static_cast<std::uint16_t>(low)) |
      (static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16));
}

constexpr std::int32_t Factor(color::TableIndex i) { return color::kTableFactors[i].factor; }

inline constexpr int kShift = color::kFractionBits;
inline constexpr std::int16_t kLumaOffset = 16;
inline constexpr std::int16_t kChromaOffset = 128;

inline constexpr std::int32_t kYBr = PackPair(Factor(color::kBToY), Factor(color::kRToY));
inline constexpr std::int32_t kYG = PackPair(Factor(color::kGToY), 0);
inline constexpr std::int32_t kUBr = PackPair(Factor(color::kBToU), -Factor(color::kRToU));
inline constexpr std::int32_t kUG = PackPair(-Factor(color::kGToU), 0);
inline constexpr std::int32_t kVBr = PackPair(-Factor(color::kBToV), Factor(color::kRToV));
inline constexpr std::int32_t kVG = PackPair(-Factor(color::kGToV), 0);

// Every table of the equations has no offset, so a product is the factor times the byte.
static_assert(color::kTableFactors[color::kRToY].offset == 0 &&
              color::kTableFactors[color::kGToY].offset == 0 &&
              color::kTableFactors[color::kBToY].offset == 0 &&
              color::kTableFactors[color::kRToU].offset == 0 &&
              color::kTableFactors[color::kGToU].offset == 0 &&
              color::kTableFactors[color::kBToU].offset == 0 &&
              color::kTableFactors[color::kRToV].offset == 0 &&
              color::kTableFactors[color::kGToV].offset == 0 &&
              color::kTableFactors[color::kBToV].offset == 0);

}  // namespace halv::server
