// The server's frame conversion on small fixtures whose I420 bytes were worked out by hand from
// the equations, its half-size methods, and its refusals of frames that do not match their
// headers. Buffers are vectors of exactly the frame's size, so the sanitizer sees any stray read.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "codec/tests/kernel_levels.h"
#include "common/media_subtype.h"
#include "server/core/i420_layout.h"
#include "server/core/server_color_converter.h"

namespace halv::codec {
namespace {

using Bytes = std::vector<uint8_t>;

BitmapInfoHeader Header(int32_t w, int32_t h, uint16_t bits) {
  BitmapInfoHeader hd;
  hd.biWidth = w;
  hd.biHeight = h;
  hd.biBitCount = bits;
  return hd;
}

struct Colour {
  const char* name;
  uint8_t r, g, b;
  uint16_t word555;
  uint8_t y, u, v;     // from 8-bit components
  uint8_t y5, u5, v5;  // from the RGB555 word, whose components expand to 248
};

// Y = ((2105 R + 4129 G + 803 B) >> 13) + 16, U = ((3596 B - 2384 G - 1212 R) >> 13) + 128,
// V = ((3596 R - 3015 G - 582 B) >> 13) + 128. White's V sum is -C x 1, which the shift takes to
// -1.
constexpr Colour kColours[] = {
    {"white", 255, 255, 255, 0x7FFF, 235, 128, 127, 229, 128, 127},
    {"black", 0, 0, 0, 0x0000, 16, 128, 128, 16, 128, 128},
    {"red", 255, 0, 0, 0x7C00, 81, 90, 239, 79, 91, 236},
    {"green", 0, 255, 0, 0x03E0, 144, 53, 34, 140, 55, 36},
    {"blue", 0, 0, 255, 0x001F, 40, 239, 109, 40, 236, 110},
};

// One solid frame of 16 x 2 in each RGB format, at every kernel level: every Y, U and V sample.
class SolidColours : public KernelLevelTest {};

TEST_P(SolidColours, GiveTheTabledLevels) {
  const CServerColorConverter cc;
  constexpr int32_t kW = 16;
  const auto i420 = server::I420Header(kW, 2);
  const auto layout = server::I420LayoutOf(kW, 2);
  for (const Colour& c : kColours) {
    struct Case {
      Guid subtype;
      uint16_t bits;
      uint8_t y, u, v;
    };
    const Case cases[] = {{MEDIASUBTYPE_RGB24, 24, c.y, c.u, c.v},
                          {MEDIASUBTYPE_RGB32, 32, c.y, c.u, c.v},
                          {MEDIASUBTYPE_RGB555, 16, c.y5, c.u5, c.v5}};
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " " << SubtypeName(k.subtype));
      const auto h = Header(kW, 2, k.bits);
      Bytes src(*CServerColorConverter::SourceFrameBytes(k.subtype, h));
      const size_t bpp = k.bits / 8;
      for (size_t p = 0; p < src.size() / bpp; ++p) {
        uint8_t* px = src.data() + p * bpp;
        if (bpp == 2) {
          px[0] = static_cast<uint8_t>(c.word555 & 0xFF);
          px[1] = static_cast<uint8_t>(c.word555 >> 8);
        } else {
          px[0] = c.b;
          px[1] = c.g;
          px[2] = c.r;
          if (bpp == 4) px[3] = 0xA5;  // ignored
        }
      }
      Bytes dst(i420.biSizeImage);
      ASSERT_EQ(cc.ToI420(k.subtype, h, src, i420, dst), 1);
      Bytes want(layout.bytes);
      std::fill(want.begin(), want.begin() + static_cast<ptrdiff_t>(layout.u_offset), k.y);
      std::fill(want.begin() + static_cast<ptrdiff_t>(layout.u_offset),
                want.begin() + static_cast<ptrdiff_t>(layout.v_offset), k.u);
      std::fill(want.begin() + static_cast<ptrdiff_t>(layout.v_offset), want.end(), k.v);
      EXPECT_EQ(dst, want);
    }
  }
}
INSTANTIATE_KERNEL_LEVELS(SolidColours);

// Small RGB24 frames with their padding bytes set to a value that must not show anywhere. Rows
// are given in stored order; expected I420 bytes by hand (Y rows of 4, chroma rows of 4 bytes).
TEST(ServerRgbFrames, RowOrderPaddingAndOddSides) {
  constexpr uint8_t P = 0xEE;  // row padding of the source
  // Pixels B, G, R.
#define RED 0, 0, 255
#define GREEN 0, 255, 0
#define BLUE 255, 0, 0
#define WHITE 255, 255, 255
#define BLACK 0, 0, 0
  struct Case {
    const char* name;
    int32_t width, height;  // height as the header carries it
    Bytes src;
    Bytes want;  // Y plane, U plane, V plane
  };
  const Case cases[] = {
      // Bottom-up: the last stored row (red) is the top of the picture and gives the chroma.
      {"bottom-up 2x2",
       2,
       2,
       {BLACK, BLACK, P, P, RED, RED, P, P},
       {81, 81, 0, 0, 16, 16, 0, 0, /*U*/ 90, 0, 0, 0, /*V*/ 239, 0, 0, 0}},
      // Top-down: the first stored row (black) is the top.
      {"top-down 2x2",
       2,
       -2,
       {BLACK, BLACK, P, P, RED, RED, P, P},
       {16, 16, 0, 0, 81, 81, 0, 0, 128, 0, 0, 0, 128, 0, 0, 0}},
      // Width 2: rows of 6 bytes padded to 8; chroma from the top-left pixel (red) only.
      {"width 2",
       2,
       2,
       {BLUE, WHITE, P, P, RED, GREEN, P, P},
       {81, 144, 0, 0, 40, 235, 0, 0, 90, 0, 0, 0, 239, 0, 0, 0}},
      // Width 3: rows of 9 bytes padded to 12; the third column has no block, so Y only.
      {"width 3",
       3,
       2,
       {WHITE, WHITE, WHITE, P, P, P, GREEN, RED, BLUE, P, P, P},
       {144, 81, 40, 0, 235, 235, 235, 0, 53, 0, 0, 0, 34, 0, 0, 0}},
      // Height 3: the last row (the bottom, stored first) has no block, so Y only.
      {"height 3",
       2,
       3,
       {BLUE, BLUE, P, P, WHITE, WHITE, P, P, GREEN, RED, P, P},
       {144, 81, 0, 0, 235, 235, 0, 0, 40, 40, 0, 0, 53, 0, 0, 0, 34, 0, 0, 0}},
  };
#undef RED
#undef GREEN
#undef BLUE
#undef WHITE
#undef BLACK
  const CServerColorConverter cc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto h = Header(c.width, c.height, 24);
    ASSERT_EQ(CServerColorConverter::SourceFrameBytes(MEDIASUBTYPE_RGB24, h), c.src.size());
    const auto i420 = server::I420Header(c.width, c.height < 0 ? -c.height : c.height);
    ASSERT_EQ(i420.biSizeImage, c.want.size());
    Bytes dst(c.want.size(), 0x77);
    ASSERT_EQ(cc.Rgb24ToI420(h, c.src, i420, dst), 1);
    EXPECT_EQ(dst, c.want);
  }
}

// Packed 4:2:2 frames of 4 x 2: Y of every pixel, chroma from the upper row of the pair. The
// chroma rows (2 samples) are narrower than their 4-byte stride, so YUY2's dense planes are moved.
TEST(ServerPackedFrames, Yuy2AndUyvyTakeChromaFromTheUpperRow) {
  const Bytes want = {10, 11, 12, 13, 40, 41, 42, 43, /*U*/ 20, 21, 0, 0, /*V*/ 30, 31, 0, 0};
  struct Case {
    Guid subtype;
    Bytes src;
  };
  const Case cases[] = {
      {MEDIASUBTYPE_YUY2, {10, 20, 11, 30, 12, 21, 13, 31, 40, 50, 41, 60, 42, 51, 43, 61}},
      {MEDIASUBTYPE_UYVY, {20, 10, 30, 11, 21, 12, 31, 13, 50, 40, 60, 41, 51, 42, 61, 43}},
  };
  const CServerColorConverter cc;
  for (const Case& c : cases) {
    SCOPED_TRACE(SubtypeName(c.subtype));
    Bytes dst(want.size(), 0x77);
    ASSERT_EQ(cc.ToI420(c.subtype, Header(4, 2, 16), c.src, server::I420Header(4, 2), dst), 1);
    EXPECT_EQ(dst, want);
  }
}

// The same pictures as YUY2 and as UYVY give the same I420 at widths with dense and with padded
// chroma rows.
TEST(ServerPackedFrames, Yuy2AndUyvyAgreeAtEverySide) {
  const CServerColorConverter cc;
  for (int32_t w : {2, 4, 6, 8, 12, 16, 20, 352}) {
    for (int32_t h : {2, 6, 288}) {
      SCOPED_TRACE(testing::Message() << w << "x" << h);
      Bytes yuy2(static_cast<size_t>(2 * w * h));
      for (size_t i = 0; i < yuy2.size(); ++i) yuy2[i] = static_cast<uint8_t>(i * 37 + (i >> 7));
      Bytes uyvy(yuy2.size());
      for (size_t i = 0; i < yuy2.size(); i += 4) {
        uyvy[i] = yuy2[i + 1];
        uyvy[i + 1] = yuy2[i];
        uyvy[i + 2] = yuy2[i + 3];
        uyvy[i + 3] = yuy2[i + 2];
      }
      const auto i420 = server::I420Header(w, h);
      Bytes a(i420.biSizeImage), b(i420.biSizeImage);
      ASSERT_EQ(cc.Yuy2ToI420(Header(w, h, 16), yuy2, i420, a), 1);
      ASSERT_EQ(cc.UyvyToI420(Header(w, h, 16), uyvy, i420, b), 1);
      EXPECT_EQ(a, b);
    }
  }
}

// 4:1:0: each chroma sample stands for a 2 x 2 block of the I420 chroma, V and U swap places, and
// chroma left over by sides that are not multiples of 4 repeats the nearest sample.
TEST(ServerPlanarFrames, Yvu9SpreadsEachChromaSampleOverFour) {
  struct Side {
    int32_t w, h;
  };
  const CServerColorConverter cc;
  for (const Side s : {Side{320, 240}, Side{6, 4}, Side{10, 9}}) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
    const auto hd = Header(s.w, s.h, 9);
    const size_t ys = color::PlaneStride(s.w);
    const size_t sw = static_cast<size_t>(s.w / 4), sh = static_cast<size_t>(s.h / 4);
    const size_t cs = color::PlaneStride(s.w / 4);
    Bytes src(*CServerColorConverter::SourceFrameBytes(MEDIASUBTYPE_YVU9, hd));
    ASSERT_EQ(src.size(), ys * static_cast<size_t>(s.h) + 2 * cs * sh);
    for (size_t i = 0; i < ys * static_cast<size_t>(s.h); ++i) src[i] = static_cast<uint8_t>(i);
    uint8_t* v_plane = src.data() + ys * static_cast<size_t>(s.h);
    uint8_t* u_plane = v_plane + cs * sh;
    for (size_t r = 0; r < sh; ++r)
      for (size_t x = 0; x < sw; ++x) {
        v_plane[r * cs + x] = static_cast<uint8_t>(2 * x + 7 * r);
        u_plane[r * cs + x] = static_cast<uint8_t>(200 - x - 3 * r);
      }
    const auto i420 = server::I420Header(s.w, s.h);
    const auto l = server::I420LayoutOf(s.w, s.h);
    Bytes dst(i420.biSizeImage);
    ASSERT_EQ(cc.ToI420(MEDIASUBTYPE_IF09, hd, src, i420, dst), 1);
    for (size_t r = 0; r < static_cast<size_t>(s.h); ++r)
      for (size_t x = 0; x < static_cast<size_t>(s.w); ++x)
        ASSERT_EQ(dst[r * l.y_stride + x], src[r * ys + x]);
    for (size_t r = 0; r < l.chroma_height; ++r)
      for (size_t x = 0; x < l.chroma_width; ++x) {
        const size_t sr = std::min(r / 2, sh - 1), sx = std::min(x / 2, sw - 1);
        ASSERT_EQ(dst[l.u_offset + r * l.chroma_stride + x], u_plane[sr * cs + sx])
            << r << "," << x;
        ASSERT_EQ(dst[l.v_offset + r * l.chroma_stride + x], v_plane[sr * cs + sx])
            << r << "," << x;
      }
  }
}

TEST(ServerPlanarFrames, Yv12PlanesAreSwappedIntoI420) {
  // 4 x 2: Y rows of 4, one chroma row of 2 samples in a 4-byte row per plane.
  const Bytes yv12 = {1, 2, 3, 4, 5, 6, 7, 8, /*V*/ 70, 71, 0, 0, /*U*/ 90, 91, 0, 0};
  const Bytes i420 = {1, 2, 3, 4, 5, 6, 7, 8, 90, 91, 0, 0, 70, 71, 0, 0};
  const CServerColorConverter cc;
  Bytes dst(i420.size());
  ASSERT_EQ(cc.ToI420(MEDIASUBTYPE_YV12, Header(4, 2, 12), yv12, server::I420Header(4, 2), dst), 1);
  EXPECT_EQ(dst, i420);
  ASSERT_EQ(cc.ToI420(MEDIASUBTYPE_IYUV, Header(4, 2, 12), i420, server::I420Header(4, 2), dst), 1);
  EXPECT_EQ(dst, i420);
}

// Frames that do not match their headers, or destinations too small, are refused untouched.
TEST(ServerFrameChecks, MismatchedFramesAreRefusedAndNothingIsWritten) {
  struct Case {
    const char* name;
    Guid subtype;
    BitmapInfoHeader header;
    long long length_delta;  // bytes more or fewer than the frame the header describes
    BitmapInfoHeader i420;
    long long dst_delta;
    int32_t error;
  };
  const auto rgb = Header(8, 4, 24);
  const auto yuy2 = Header(8, 4, 16);
  const auto i420 = server::I420Header(8, 4);
  const Case cases[] = {
      {"frame one byte short", MEDIASUBTYPE_RGB24, rgb, -1, i420, 0, 87},
      {"frame one byte long", MEDIASUBTYPE_RGB24, rgb, 1, i420, 0, 87},
      {"bit count not the subtype's", MEDIASUBTYPE_RGB24, Header(8, 4, 32), 0, i420, 0, 87},
      {"I420 width differs", MEDIASUBTYPE_RGB24, rgb, 0, server::I420Header(16, 4), 0, 87},
      {"I420 height differs", MEDIASUBTYPE_YUY2, yuy2, 0, server::I420Header(8, 2), 0, 87},
      {"destination one byte short", MEDIASUBTYPE_YUY2, yuy2, 0, i420, -1, 87},
      {"odd YUY2 width", MEDIASUBTYPE_YUY2, Header(7, 4, 16), 0, server::I420Header(7, 4), 0, 87},
      {"odd UYVY height", MEDIASUBTYPE_UYVY, Header(8, 3, 16), 0, server::I420Header(8, 3), 0, 87},
      {"zero height", MEDIASUBTYPE_RGB32, Header(8, 0, 32), 0, i420, 0, 87},
      {"width beyond bounds", MEDIASUBTYPE_RGB555, Header(1 << 20, 1, 16), 0, i420, 0, 87},
      {"YVU9 below 4 x 4", MEDIASUBTYPE_YVU9, Header(8, 2, 9), 0, server::I420Header(8, 2), 0, 87},
      {"RGB565 not accepted", MEDIASUBTYPE_RGB565, yuy2, 0, i420, 0, 2},
      {"ARGB32 not accepted", MEDIASUBTYPE_ARGB32, Header(8, 4, 32), 0, i420, 0, 2},
      {"YVYU not accepted", MEDIASUBTYPE_YVYU, yuy2, 0, i420, 0, 2},
  };
  const CServerColorConverter cc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The frame the header would describe if the subtype were a sane one of its layout.
    const auto layout = color::LayoutOfSubtype(c.subtype);
    size_t frame = 64;
    if (layout) {
      if (const auto size = color::CheckFrameSize(*layout, c.header))
        frame = color::SourceFrameBytes(*layout, *size);
    }
    Bytes src(static_cast<size_t>(static_cast<long long>(frame) + c.length_delta), 0x40);
    Bytes dst(static_cast<size_t>(static_cast<long long>(i420.biSizeImage) + c.dst_delta), 0x5A);
    const Bytes before = dst;
    cc.SetLastError(0);
    EXPECT_EQ(cc.ToI420(c.subtype, c.header, src, c.i420, dst), 0);
    EXPECT_EQ(cc.LastError(), c.error);
    EXPECT_EQ(dst, before);
  }
}

TEST(ServerFrameChecks, AcceptedSourcesAndTheirFrameSizes) {
  struct Case {
    Guid subtype;
    BitmapInfoHeader header;
    std::optional<size_t> bytes;
  };
  auto with_size_image = [](BitmapInfoHeader h, uint32_t n) {
    h.biSizeImage = n;
    return h;
  };
  const Case cases[] = {
      {MEDIASUBTYPE_RGB24, Header(3, 2, 24), 24},
      {MEDIASUBTYPE_RGB24, Header(3, -2, 24), 24},
      {MEDIASUBTYPE_RGB32, Header(3, 2, 32), 24},
      {MEDIASUBTYPE_RGB555, Header(3, 2, 16), 16},
      {MEDIASUBTYPE_YUY2, Header(640, 480, 16), 614400},
      {MEDIASUBTYPE_UYVY, Header(640, 480, 16), 614400},
      {MEDIASUBTYPE_YVU9, Header(320, 240, 9), 76800 + 2 * 80 * 60},
      {MEDIASUBTYPE_IF09, Header(320, 240, 9), 76800 + 2 * 80 * 60},
      {MEDIASUBTYPE_I420, Header(352, 288, 12), 152064},
      {MEDIASUBTYPE_IYUV, Header(352, 288, 12), 152064},
      {MEDIASUBTYPE_YV12, Header(352, 288, 12), 152064},
      // biSizeImage may be 0 or at least the frame, never less.
      {MEDIASUBTYPE_RGB24, with_size_image(Header(3, 2, 24), 24), 24},
      {MEDIASUBTYPE_RGB24, with_size_image(Header(3, 2, 24), 23), std::nullopt},
      {MEDIASUBTYPE_RGB565, Header(4, 2, 16), std::nullopt},
      {MEDIASUBTYPE_ARGB32, Header(4, 2, 32), std::nullopt},
      {MEDIASUBTYPE_YVYU, Header(4, 2, 16), std::nullopt},
      {MEDIASUBTYPE_MJPG, Header(4, 2, 24), std::nullopt},
      {MEDIASUBTYPE_QV01, Header(16, 16, 12), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SubtypeDisplayName(c.subtype));
    EXPECT_EQ(CServerColorConverter::SourceFrameBytes(c.subtype, c.header), c.bytes);
    EXPECT_EQ(CServerColorConverter::IsAcceptedSource(c.subtype),
              c.bytes.has_value() || c.subtype == MEDIASUBTYPE_RGB24);
  }
}

}  // namespace
}  // namespace halv::codec
