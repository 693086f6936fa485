// The layout of an uncompressed bottom-up picture, worked out once and checked, so that code
// walking pixel rows never trusts a header it was handed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/bitmap_info.h"

namespace halv {

// Largest width or height accepted for a picture (the bound the bitmap loader uses).
constexpr int32_t kMaxDibSide = 16384;

struct DibGeometry {
  int32_t width = 0;
  int32_t height = 0;
  size_t bytesPerPixel = 0;
  size_t stride = 0;     // bytes of one row, padded to a multiple of 4
  size_t rowsBytes = 0;  // stride x height
};

// The layout of an uncompressed picture of 8, 16, 24 or 32 bits with 0 < width, height <=
// kMaxDibSide; none for anything else (compressed, top-down, other depths, absurd sizes).
inline std::optional<DibGeometry> UncompressedGeometry(const BitmapInfoHeader& h) {
  if (h.biCompression != kBiRgb || h.biWidth <= 0 || h.biHeight <= 0 || h.biWidth > kMaxDibSide ||
      h.biHeight > kMaxDibSide)
    return std::nullopt;
  if (h.biBitCount != 8 && h.biBitCount != 16 && h.biBitCount != 24 && h.biBitCount != 32)
    return std::nullopt;
  DibGeometry g;
  g.width = h.biWidth;
  g.height = h.biHeight;
  g.bytesPerPixel = h.biBitCount / 8u;
  g.stride = static_cast<size_t>(DibStride(h.biWidth, h.biBitCount));
  g.rowsBytes = g.stride * static_cast<size_t>(h.biHeight);
  return g;
}

}  // namespace halv
