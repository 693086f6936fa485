// Packing of source planes (any stride) into the DIB layout: strides, padding, the RGB flip, the
// chroma plane order, and the refusals that keep every copy inside its buffers.
#include "media/frame_packing.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "common/frame_layout.h"
#include "common/media_subtype.h"

namespace halv {
namespace {

constexpr uint8_t kSourcePad = 0xEE;  // bytes past a source row's end; must never reach the DIB
constexpr uint8_t kUnwritten = 0xA5;

uint8_t Sample(int plane, size_t row, size_t col) {
  return static_cast<uint8_t>((plane * 97 + row * 31 + col * 7 + 1) & 0xFF);
}

// A source plane of `rows` rows of `row_bytes`, `stride` apart, padding bytes poisoned.
std::vector<uint8_t> MakePlane(int plane, size_t rows, size_t row_bytes, size_t stride) {
  std::vector<uint8_t> bytes(stride * rows, kSourcePad);
  for (size_t r = 0; r < rows; ++r)
    for (size_t c = 0; c < row_bytes; ++c) bytes[r * stride + c] = Sample(plane, r, c);
  return bytes;
}

VideoFormat Format(const Guid& subtype, int width, int height, uint16_t bits,
                   uint32_t compression) {
  VideoFormat f;
  f.subtype = subtype;
  f.header.biWidth = width;
  f.header.biHeight = height;
  f.header.biBitCount = bits;
  f.header.biCompression = compression;
  f.header.biSizeImage =
      static_cast<uint32_t>(color::SubtypeFrameBytes(subtype, f.header).value_or(0));
  return f;
}

// Where one source plane must land in the DIB.
struct Placement {
  int source_plane;
  size_t rows, row_bytes;
  size_t dst_offset, dst_stride;
  bool flip;
};

struct Case {
  std::string name;
  VideoFormat format;
  std::vector<size_t> source_strides;  // per source plane (Y, U, V for planar)
  std::vector<Placement> placements;   // the expected DIB, plane by plane
};

std::vector<Case> Cases() {
  const uint32_t yuy2 = MakeFourCC('Y', 'U', 'Y', '2');
  return {
      // 5 pixels of 3 bytes: DIB rows of 16 bytes, source rows 20 apart; bottom-up.
      {"Rgb24OddWidthFlipped",
       Format(MEDIASUBTYPE_RGB24, 5, 3, 24, kBiRgb),
       {20},
       {{0, 3, 15, 0, 16, true}}},
      // A negative height describes a top-down DIB: no flip.
      {"Rgb24TopDown",
       Format(MEDIASUBTYPE_RGB24, 4, -3, 24, kBiRgb),
       {12},
       {{0, 3, 12, 0, 12, false}}},
      {"Rgb32", Format(MEDIASUBTYPE_RGB32, 3, 2, 32, kBiRgb), {16}, {{0, 2, 12, 0, 12, true}}},
      {"Rgb565OddWidth",
       Format(MEDIASUBTYPE_RGB565, 3, 2, 16, kBiBitfields),
       {8},
       {{0, 2, 6, 0, 8, true}}},
      // An odd width still carries a whole last pixel pair: 3 pixels = 8 bytes per row.
      {"Yuy2OddWidthTopDown",
       Format(MEDIASUBTYPE_YUY2, 3, 2, 16, yuy2),
       {12},
       {{0, 2, 8, 0, 8, false}}},
      // Y rows 6 -> 8 bytes; chroma 3x2 -> rows of 4; U first.
      {"IyuvPaddedPlanes",
       Format(MEDIASUBTYPE_IYUV, 6, 4, 12, MakeFourCC('I', 'Y', 'U', 'V')),
       {16, 8, 8},
       {{0, 4, 6, 0, 8, false}, {1, 2, 3, 32, 4, false}, {2, 2, 3, 40, 4, false}}},
      // YV12 keeps V before U.
      {"Yv12VFirst",
       Format(MEDIASUBTYPE_YV12, 4, 4, 12, MakeFourCC('Y', 'V', '1', '2')),
       {4, 2, 2},
       {{0, 4, 4, 0, 4, false}, {2, 2, 2, 16, 4, false}, {1, 2, 2, 24, 4, false}}},
      // 4:1:0, V first; 9x8 source planes with the odd chroma column a source keeps dropped.
      {"Yvu9",
       Format(MEDIASUBTYPE_YVU9, 9, 8, 9, MakeFourCC('Y', 'V', 'U', '9')),
       {12, 4, 4},
       {{0, 8, 9, 0, 12, false}, {2, 2, 2, 96, 4, false}, {1, 2, 2, 104, 4, false}}},
  };
}

TEST(PackFrame, PacksEveryLayoutIntoTheDibRows) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.format.header.biSizeImage, 0u);
    // Source planes big enough for what the placements read, with the strides of the case.
    std::vector<std::vector<uint8_t>> storage(c.source_strides.size());
    for (const Placement& p : c.placements)
      storage[p.source_plane] =
          MakePlane(p.source_plane, p.rows, p.row_bytes, c.source_strides[p.source_plane]);
    std::vector<PlaneView> planes;
    for (size_t i = 0; i < storage.size(); ++i) planes.push_back({storage[i], c.source_strides[i]});

    std::vector<uint8_t> dst(c.format.header.biSizeImage + 8, kUnwritten);
    ASSERT_TRUE(PackFrame(planes, c.format, dst));

    std::vector<bool> covered(c.format.header.biSizeImage, false);
    for (const Placement& p : c.placements) {
      for (size_t r = 0; r < p.rows; ++r) {
        const size_t src_row = p.flip ? p.rows - 1 - r : r;
        for (size_t b = 0; b < p.dst_stride; ++b) {
          const size_t at = p.dst_offset + r * p.dst_stride + b;
          ASSERT_LT(at, covered.size());
          covered[at] = true;
          const uint8_t want = b < p.row_bytes ? Sample(p.source_plane, src_row, b) : 0;
          ASSERT_EQ(dst[at], want) << "plane " << p.source_plane << " row " << r << " byte " << b;
        }
      }
    }
    for (size_t i = 0; i < covered.size(); ++i) EXPECT_TRUE(covered[i]) << "byte " << i;
    for (size_t i = c.format.header.biSizeImage; i < dst.size(); ++i)
      EXPECT_EQ(dst[i], kUnwritten) << "written past biSizeImage at " << i;
  }
}

// The first source row ends up last for RGB (bottom-up DIB) and first for YUV.
TEST(PackFrame, FlipsRgbButNotYuv) {
  const std::vector<uint8_t> rgb = {1, 1, 1, 0, 2, 2, 2, 0};  // two rows of one pixel, stride 4
  const VideoFormat rgb_format = Format(MEDIASUBTYPE_RGB24, 1, 2, 24, kBiRgb);
  std::vector<uint8_t> out(8);
  ASSERT_TRUE(PackFrame(std::array{PlaneView{rgb, 4}}, rgb_format, out));
  EXPECT_EQ(out, (std::vector<uint8_t>{2, 2, 2, 0, 1, 1, 1, 0}));

  const std::vector<uint8_t> yuy2 = {1, 1, 1, 1, 2, 2, 2, 2};  // two rows of one pixel pair
  const VideoFormat yuy2_format =
      Format(MEDIASUBTYPE_YUY2, 2, 2, 16, MakeFourCC('Y', 'U', 'Y', '2'));
  ASSERT_TRUE(PackFrame(std::array{PlaneView{yuy2, 4}}, yuy2_format, out));
  EXPECT_EQ(out, yuy2);
}

TEST(PackFrame, RefusesWhatWouldReadOrWritePastAnEnd) {
  const VideoFormat i420 = Format(MEDIASUBTYPE_IYUV, 8, 4, 12, MakeFourCC('I', 'Y', 'U', 'V'));
  const std::vector<uint8_t> y(32, 1), u(8, 2), v(8, 3);
  const std::array<PlaneView, 3> good{PlaneView{y, 8}, PlaneView{u, 4}, PlaneView{v, 4}};
  std::vector<uint8_t> dst(i420.header.biSizeImage, kUnwritten);
  ASSERT_TRUE(PackFrame(good, i420, dst));

  auto refused = [&](std::span<const PlaneView> planes, const VideoFormat& f, size_t dst_size) {
    std::vector<uint8_t> out(dst_size, kUnwritten);
    const bool ok = PackFrame(planes, f, out);
    for (uint8_t b : out)
      if (b != kUnwritten) return false;  // a refusal leaves the destination alone
    return !ok;
  };
  const std::vector<uint8_t> y_short(31, 1);
  const std::vector<uint8_t> y_last_row_short(8 * 3 + 7, 1);  // fits only with stride 8, not 9
  VideoFormat wrong_size = i420;
  wrong_size.header.biSizeImage += 1;
  VideoFormat mjpg = i420;
  mjpg.subtype = MEDIASUBTYPE_MJPG;
  VideoFormat zero_width = i420;
  zero_width.header.biWidth = 0;
  VideoFormat huge = i420;
  huge.header.biWidth = 1 << 20;

  EXPECT_TRUE(refused(good, i420, dst.size() - 1)) << "destination one byte short";
  EXPECT_TRUE(refused(std::array{PlaneView{y_short, 8}, good[1], good[2]}, i420, dst.size()));
  EXPECT_TRUE(
      refused(std::array{PlaneView{y_last_row_short, 9}, good[1], good[2]}, i420, dst.size()));
  EXPECT_TRUE(refused(std::array{PlaneView{y, 7}, good[1], good[2]}, i420, dst.size()))
      << "stride shorter than a row";
  EXPECT_TRUE(refused(std::span(good).first(2), i420, dst.size())) << "a missing plane";
  EXPECT_TRUE(refused(good, wrong_size, dst.size() + 1)) << "biSizeImage not the layout's size";
  EXPECT_TRUE(refused(good, mjpg, dst.size())) << "compressed";
  EXPECT_TRUE(refused(good, zero_width, dst.size()));
  EXPECT_TRUE(refused(good, huge, dst.size()));
  const std::array<PlaneView, 3> huge_stride{PlaneView{y, SIZE_MAX / 2}, good[1], good[2]};
  EXPECT_TRUE(refused(huge_stride, i420, dst.size())) << "stride that overflows an offset";
}

}  // namespace
}  // namespace halv
