// Half size: every second pixel of every second row, starting with the first, on hand fixtures,
// and the sizes a client at half size meets.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/frame_layout.h"
#include "common/media_subtype.h"
#include "server/core/i420_layout.h"
#include "server/core/server_color_converter.h"

namespace halv {
namespace {

using Bytes = std::vector<uint8_t>;

BitmapInfoHeader Header(int32_t w, int32_t h, uint16_t bits) {
  BitmapInfoHeader hd;
  hd.biWidth = w;
  hd.biHeight = h;
  hd.biBitCount = bits;
  return hd;
}

TEST(HalfSize, PixelCopyKeepsWholePixelsOfEvenRows) {
  // RGB24 4 x 2, rows of 12 bytes: pixels 0 and 2 of row 0 into a row of 6 bytes padded to 8.
  const Bytes src = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                     21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  Bytes dst(8, 0x77);
  EXPECT_EQ(CServerColorConverter::HalfSizeRgb(4, 2, 3, src, dst), 8u);
  EXPECT_EQ(dst, (Bytes{1, 2, 3, 7, 8, 9, 0, 0}));
  // RGB555 4 x 2 (rows of 8 bytes) into one row of 4.
  Bytes dst16(4);
  EXPECT_EQ(
      CServerColorConverter::HalfSizeRgb(4, 2, 2, Bytes(src.begin(), src.begin() + 16), dst16), 4u);
  EXPECT_EQ(dst16, (Bytes{1, 2, 5, 6}));
}

TEST(HalfSize, PackedPairsKeepTheFirstGroupsChroma) {
  // 8 x 2: two pairs of groups in row 0; the second group of each pair gives its first luma.
  struct Case {
    Guid subtype;
    Bytes row0;
    Bytes want;
  };
  const Case cases[] = {
      {MEDIASUBTYPE_YUY2,
       {10, 20, 11, 30, 12, 21, 13, 31, 14, 22, 15, 32, 16, 23, 17, 33},
       {10, 20, 12, 30, 14, 22, 16, 32}},
      {MEDIASUBTYPE_YVYU,
       {10, 30, 11, 20, 12, 31, 13, 21, 14, 32, 15, 22, 16, 33, 17, 23},
       {10, 30, 12, 20, 14, 32, 16, 22}},
      {MEDIASUBTYPE_UYVY,
       {20, 10, 30, 11, 21, 12, 31, 13, 22, 14, 32, 15, 23, 16, 33, 17},
       {20, 10, 30, 12, 22, 14, 32, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SubtypeName(c.subtype));
    Bytes src = c.row0;
    src.resize(32, 0x99);  // row 1 is dropped
    Bytes dst(8);
    EXPECT_EQ(CServerColorConverter::HalfSizeYuv422(c.subtype, 8, 2, src, dst), 8u);
    EXPECT_EQ(dst, c.want);
  }
}

TEST(HalfSize, PlanarHalvesEveryPlane) {
  // I420 8 x 4: Y rows of 8, chroma 4 x 2 in rows of 4, into Y 4 x 2 and chroma 2 x 1 (rows of 4).
  Bytes src(32 + 8 + 8);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i);
  Bytes dst(8 + 4 + 4, 0x77);
  EXPECT_EQ(CServerColorConverter::HalfSizePlanar(8, 4, src, dst, 2), 4u);
  EXPECT_EQ(dst, (Bytes{0, 2, 4, 6, 16, 18, 20, 22, 32, 34, 0, 0, 40, 42, 0, 0}));
}

// The halved frames a client at half size meets: their headers and the strides the methods report.
TEST(HalfSize, SizesOfTheHalvedFrames) {
  struct Case {
    const char* name;
    Guid subtype;
    BitmapInfoHeader header;
    int32_t width, height;
    size_t bytes;
  };
  const Case cases[] = {
      {"YUY2 640x480", MEDIASUBTYPE_YUY2, Header(640, 480, 16), 320, 240, 640 * 240},
      {"I420 640x480", MEDIASUBTYPE_I420, Header(640, 480, 12), 320, 240,
       320 * 240 + 2 * 160 * 120},
      {"YVU9 640x480", MEDIASUBTYPE_YVU9, Header(640, 480, 9), 320, 240, 320 * 240 + 2 * 80 * 60},
      {"RGB24 top-down 642x480", MEDIASUBTYPE_RGB24, Header(642, -480, 24), 321, -240, 964 * 240},
      {"RGB32 640x480", MEDIASUBTYPE_RGB32, Header(640, 480, 32), 320, 240, 1280 * 240},
      {"RGB555 706x576", MEDIASUBTYPE_RGB555, Header(706, 576, 16), 353, 288, 708 * 288},
  };
  const CServerColorConverter cc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto half = CServerColorConverter::HalfSizeHeader(c.subtype, c.header);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->biWidth, c.width);
    EXPECT_EQ(half->biHeight, c.height);
    EXPECT_EQ(half->biSizeImage, c.bytes);
    const auto layout = color::LayoutOfSubtype(c.subtype);
    const auto size = color::CheckFrameSize(*layout, c.header);
    Bytes src(color::SourceFrameBytes(*layout, *size), 0x31);
    Bytes dst(c.bytes);
    EXPECT_EQ(cc.HalfSize(c.subtype, c.header, src, dst), 1);
    // The halved frame is one the server converts.
    Bytes out(server::I420Header(c.width, c.height < 0 ? -c.height : c.height).biSizeImage);
    EXPECT_EQ(cc.ToI420(c.subtype, *half, dst,
                        server::I420Header(c.width, c.height < 0 ? -c.height : c.height), out),
              c.subtype == MEDIASUBTYPE_YVYU ? 0 : 1);
  }
  // The strides the bare methods report for 640 x 480.
  Bytes yuy2(640 * 480 * 2), half_yuy2(640 * 240);
  EXPECT_EQ(CServerColorConverter::HalfSizeYuv422(MEDIASUBTYPE_YUY2, 640, 480, yuy2, half_yuy2),
            640u);
  Bytes i420(640 * 480 * 3 / 2), half_i420(320 * 240 * 3 / 2);
  EXPECT_EQ(CServerColorConverter::HalfSizePlanar(640, 480, i420, half_i420, 2), 160u);
}

TEST(HalfSize, RefusesWhatItCannotHalve) {
  struct Case {
    const char* name;
    Guid subtype;
    BitmapInfoHeader header;
  };
  const Case cases[] = {
      {"compressed", MEDIASUBTYPE_MJPG, Header(640, 480, 24)},
      {"RGB of 8 bits", MEDIASUBTYPE_RGB24, Header(640, 480, 8)},
      {"YUY2 whose half has an odd width", MEDIASUBTYPE_YUY2, Header(642, 480, 16)},
      {"YUY2 whose half has an odd height", MEDIASUBTYPE_YUY2, Header(640, 482, 16)},
      {"YVU9 whose half has no chroma", MEDIASUBTYPE_YVU9, Header(6, 8, 9)},
  };
  const CServerColorConverter cc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(CServerColorConverter::HalfSizeHeader(c.subtype, c.header));
    Bytes src(640 * 482 * 3), dst(640 * 482 * 3);
    EXPECT_EQ(cc.HalfSize(c.subtype, c.header, src, dst), 0);
  }
  // A frame one byte short of its header.
  Bytes src(640 * 480 * 2 - 1), dst(640 * 240);
  EXPECT_EQ(cc.HalfSize(MEDIASUBTYPE_YUY2, Header(640, 480, 16), src, dst), 0);
}

}  // namespace
}  // namespace halv
