// A .bmp file image built field by field, and a small known picture, for the bitmap tests.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/dib.h"

namespace halv::testing {

using Bytes = std::vector<uint8_t>;

struct BmpFields {
  int32_t width = 2;
  int32_t height = 2;
  uint16_t bits = 24;
  uint32_t headerSize = 40;
  uint32_t compression = 0;
  uint32_t sizeImage = 0;  // 0: stride x rows, as most writers store it
  uint32_t clrUsed = 0;
  Bytes palette = {};  // written as it stands
  Bytes rows = {};     // written as they stand
  char magic[2] = {'B', 'M'};
};

inline Bytes BuildBmp(const BmpFields& s) {
  halv::ByteWriter w;
  w.U8(static_cast<uint8_t>(s.magic[0]));
  w.U8(static_cast<uint8_t>(s.magic[1]));
  const uint32_t off = 14 + s.headerSize + static_cast<uint32_t>(s.palette.size());
  w.U32(off + static_cast<uint32_t>(s.rows.size()));
  w.U32(0);
  w.U32(off);
  w.U32(s.headerSize);
  w.I32(s.width);
  w.I32(s.height);
  w.U16(1);
  w.U16(s.bits);
  w.U32(s.compression);
  w.U32(s.sizeImage);
  w.I32(2835);
  w.I32(2835);
  w.U32(s.clrUsed);
  w.U32(0);
  if (s.headerSize > 40 && s.headerSize < 4096) w.Zeros(s.headerSize - 40);
  w.Bytes(s.palette);
  w.Bytes(s.rows);
  return w.take();
}

inline std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }
inline Bytes AsBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// 2x2, 24 bits. Bottom row (stored first): blue, green. Top row: red, white.
inline const Bytes kRows2x2 = {0xFF, 0, 0,    0,    0xFF, 0,    0, 0,   // bottom: blue, green, pad
                               0,    0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};  // top: red, white, pad
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;
constexpr uint32_t kGrey = 0xFF808080;

inline CDib Dib2x2() {
  auto block = CDib::ParseBmp(BuildBmp({.rows = kRows2x2}));
  EXPECT_TRUE(block.has_value());
  halv::BitmapInfoHeader h = *halv::BitmapInfoHeader::Load(*block);
  return CDib(h, std::span(*block).subspan(40));
}

}  // namespace halv::testing
