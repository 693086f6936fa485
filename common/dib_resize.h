// Nearest-neighbour resizing of an uncompressed picture, as the mail, FTP and web picture
// threads do before they write a small JPEG (320 x 240, 160 x 120 or 80 x 60).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/bitmap_info.h"

// Resizes the picture (`header`, bottom-up `bits`, 8, 16, 24 or 32 bits, uncompressed) to
// newWidth x newHeight into `destination`, which becomes a packed DIB: a 40-byte header (width,
// height and biSizeImage set, the rest copied), the palette, then the rows. An 8-bit picture takes
// `palette` (biClrUsed x 4 bytes, 1024 when 0); without one it gets grey levels. Destination
// pixel (c, r) is source pixel (c x step / 256, r x step / 256) with step = old size x 256 / new
// size. 1 done; 0 for an unusable picture, short bits or a size outside 1..16384 (destination
// left as it was).
int ResizeDibInto(const halv::BitmapInfoHeader& header, std::span<const uint8_t> bits, int newWidth,
                  int newHeight, std::vector<uint8_t>& destination,
                  std::span<const uint8_t> palette = {});

// The same for a packed DIB (header of biSize bytes, palette, rows in one block); the
// destination keeps the block's whole header and its palette.
int ResizeDib(std::span<const uint8_t> dib, int newWidth, int newHeight,
              std::vector<uint8_t>& destination);
