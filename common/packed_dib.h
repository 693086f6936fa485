// Reading a packed device-independent bitmap handed over as bytes: a BITMAPINFOHEADER of biSize
// bytes, then its colour table, then the pixel rows. The bytes may come from a decoder, a video
// sink or another program, so nothing in the header is trusted: every offset is checked against
// the bytes given before anything is read or sized from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "common/bitmap_info.h"

namespace halv {

// Largest header accepted ahead of the colour table (the V5 header); the fields after the first
// 40 bytes mean nothing to uncompressed pictures and are skipped.
inline constexpr uint32_t kMaxPackedDibHeaderSize = 124;

struct PackedDibView {
  BitmapInfoHeader header;          // the first 40 bytes, as read
  std::span<const uint8_t> table;   // the colour table (or the three colour masks)
  std::span<const uint8_t> pixels;  // everything after the table; its length is not checked
};

// Bytes of the colour table that follows a header: 64 at 4 bits, biClrUsed x 4 at 8 bits (1024
// when biClrUsed is 0), the three 4-byte colour masks of a 16- or 32-bit BI_BITFIELDS picture
// with a 40-byte header, none otherwise. None when an 8-bit header claims more than 256 colours.
std::optional<size_t> PackedDibTableBytes(const BitmapInfoHeader& header);

// Splits `dib` into header, table and pixels; none when it is shorter than 40 bytes, biSize is
// below 40 or above kMaxPackedDibHeaderSize, the table size is absurd, or header and table do not
// fit in the bytes given. The sizes the pixels need are left to whoever walks them.
std::optional<PackedDibView> ReadPackedDib(std::span<const uint8_t> dib);

}  // namespace halv
