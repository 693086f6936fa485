// The per-pixel colour equations on the Q13 tables, shared by the frame converters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/color_tables.h"

namespace halv::color {

// The chroma part of one YUV-to-RGB conversion, shared by every pixel of a chroma block.
struct ChromaTerms {
  int32_t b;  // added to the Y term for blue
  int32_t g;  // subtracted from it for green
  int32_t r;  // added for red
};

inline ChromaTerms MakeChromaTerms(const ColorTables& t, uint8_t u, uint8_t v) {
  return {t[kUToB][u], t[kUToG][u] + t[kVToG][v], t[kVToR][v]};
}

// Writes B, G, R of one pixel.
inline void YuvPixelToBgr(const ColorTables& t, uint8_t y, const ChromaTerms& c, uint8_t* out) {
  const int32_t base = t[kYToRgb][y];
  out[0] = ClampToByte((base + c.b) >> kFractionBits);
  out[1] = ClampToByte((base - c.g) >> kFractionBits);
  out[2] = ClampToByte((base + c.r) >> kFractionBits);
}

// Studio-range brightness of one RGB pixel (16 for black, 235 for white).
inline uint8_t RgbToLuma(const ColorTables& t, uint8_t r, uint8_t g, uint8_t b) {
  return ClampToByte(16 + ((t[kRToY][r] + t[kGToY][g] + t[kBToY][b]) >> kFractionBits));
}

}  // namespace halv::color
