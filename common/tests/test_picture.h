// Small pictures for the picture tests: any depth, bottom-up, with junk in the row padding as
// real frames have, each pixel given by a colour function of (x, y from the top).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "common/bitmap_info.h"
#include "common/byte_order.h"

namespace halv::testing {

struct Rgb {
  int r, g, b;
};

struct Picture {
  BitmapInfoHeader header;
  std::vector<uint8_t> bits;
};

// Stores one pixel of the given depth; 8-bit pictures are grey levels (the red value).
inline void PutPixel(uint8_t* p, int bitCount, Rgb c) {
  switch (bitCount) {
    case 8:
      p[0] = static_cast<uint8_t>(c.r);
      break;
    case 16:
      PutU16(p, static_cast<uint16_t>(((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3)));
      break;
    default:
      p[0] = static_cast<uint8_t>(c.b);
      p[1] = static_cast<uint8_t>(c.g);
      p[2] = static_cast<uint8_t>(c.r);
      if (bitCount == 32) p[3] = 0x5a;  // unused byte; must not disturb the colours
  }
}

// Where pixel (x, yFromTop) of a bottom-up picture starts in its bits.
inline size_t PixelOffset(const BitmapInfoHeader& h, int x, int yFromTop) {
  return static_cast<size_t>(h.biHeight - 1 - yFromTop) * DibStride(h.biWidth, h.biBitCount) +
         static_cast<size_t>(x) * (h.biBitCount / 8u);
}

// A bottom-up picture whose pixel at (x, yFromTop) has colour(x, yFromTop).
inline Picture MakePicture(int w, int h, int bitCount, const std::function<Rgb(int, int)>& colour) {
  Picture pic;
  pic.header.biWidth = w;
  pic.header.biHeight = h;
  pic.header.biBitCount = static_cast<uint16_t>(bitCount);
  pic.header.biSizeImage = static_cast<uint32_t>(DibStride(w, bitCount) * static_cast<size_t>(h));
  pic.bits.assign(pic.header.biSizeImage, 0xee);  // padding bytes are junk, as in real frames
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      PutPixel(pic.bits.data() + PixelOffset(pic.header, x, y), bitCount, colour(x, y));
  return pic;
}

}  // namespace halv::testing
