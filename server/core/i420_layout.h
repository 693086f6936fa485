#pragma once
// The I420 picture the server hands to the encoder: the Y plane of W x H samples in rows of
// (W + 3) & ~3 bytes, then the U plane and the V plane, each (W / 2) x (H / 2) samples in rows of
// (W / 2 + 3) & ~3 bytes, top row first. For widths that are multiples of 8 the rows are dense.
// Its description is a 40-byte header with the 'IYUV' code and 12 bits per pixel.

#include <cstddef>
#include <cstdint>

#include "common/bitmap_info.h"
#include "common/frame_layout.h"
#include "common/guid.h"

namespace halv::server {

inline constexpr std::uint32_t kIyuvCompression = MakeFourCC('I', 'Y', 'U', 'V');

struct I420Layout {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::size_t y_stride = 0;
  std::size_t chroma_width = 0;
  std::size_t chroma_height = 0;
  std::size_t chroma_stride = 0;
  std::size_t u_offset = 0;  // the U plane, after the Y plane
  std::size_t v_offset = 0;  // the V plane, after the U plane
  std::size_t bytes = 0;     // the whole picture
};

// Sides of 1..kMaxFrameSide (callers check them first).
constexpr I420Layout I420LayoutOf(std::int32_t width, std::int32_t height) {
  I420Layout l;
  l.width = width;
  l.height = height;
  l.y_stride = color::PlaneStride(width);
  l.chroma_width = static_cast<std::size_t>(width / 2);
  l.chroma_height = static_cast<std::size_t>(height / 2);
  l.chroma_stride = color::PlaneStride(width / 2);
  l.u_offset = l.y_stride * static_cast<std::size_t>(height);
  l.v_offset = l.u_offset + l.chroma_stride * l.chroma_height;
  l.bytes = l.v_offset + l.chroma_stride * l.chroma_height;
  return l;
}

// The header that describes an I420 picture of this size.
constexpr BitmapInfoHeader I420Header(std::int32_t width, std::int32_t height) {
  BitmapInfoHeader h;
  h.biWidth = width;
  h.biHeight = height;
  h.biBitCount = 12;
  h.biCompression = kIyuvCompression;
  h.biSizeImage = static_cast<std::uint32_t>(I420LayoutOf(width, height).bytes);
  return h;
}

}  // namespace halv::server
