#include "common/jpeg_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/snapshot.h"
#include "common/tests/test_picture.h"
#include "testing/decoded_image.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace {

using halv::testing::DecodeImageWithFfmpeg;
using halv::testing::MakePicture;
using halv::testing::Rgb;
using halv::testing::RgbPixel;

// Three flat regions on 16-pixel boundaries, so the JPEG keeps them nearly exact: the top half
// one colour, the bottom half two others left and right. A flipped or channel-swapped picture
// fails at once.
Rgb Regions(int x, int y, Rgb top, Rgb left, Rgb right) {
  return y < 16 ? top : (x < 32 ? left : right);
}

bool Near(RgbPixel got, Rgb want, int tolerance) {
  return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
         std::abs(got.b - want.b) <= tolerance;
}

// FFmpeg's JPEG decoder, not the library we encode with, reads the pictures back.
TEST(JpegWriterTest, EncodesEveryDepthUprightWithItsColours) {
  if (!halv::testing::FfmpegOnPath())
    GTEST_SKIP() << "ffmpeg and ffprobe are needed to read the pictures back";
  halv::testing::TempDir dir;
  struct Case {
    int bitCount;
    Rgb top, left, right;
  };
  const Case cases[] = {
      {24, {220, 30, 20}, {20, 200, 40}, {30, 40, 210}},
      {32, {220, 30, 20}, {20, 200, 40}, {30, 40, 210}},
      {16, {248, 24, 16}, {16, 200, 40}, {32, 40, 208}},  // exact in 5 bits after widening
      {8, {200, 200, 200}, {40, 40, 40}, {120, 120, 120}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bitCount);
    const auto pic = MakePicture(
        64, 32, c.bitCount, [&](int x, int y) { return Regions(x, y, c.top, c.left, c.right); });
    const auto jpeg = halv::EncodeJpeg(pic.header, pic.bits);
    ASSERT_TRUE(jpeg.has_value());
    const auto file = dir / "picture.jpg";
    ASSERT_TRUE(halv::testing::WriteFileBytes(
        file, std::string_view(reinterpret_cast<const char*>(jpeg->data()), jpeg->size())));
    std::string error;
    const auto image = DecodeImageWithFfmpeg(file, &error);
    ASSERT_TRUE(image) << error;
    ASSERT_EQ(image->width, 64);
    ASSERT_EQ(image->height, 32);
    // Sample the middle of each region, away from the edges where chroma blurs.
    EXPECT_TRUE(Near(image->At(32, 8), c.top, 8)) << image->At(32, 8);
    EXPECT_TRUE(Near(image->At(12, 24), c.left, 8)) << image->At(12, 24);
    EXPECT_TRUE(Near(image->At(52, 24), c.right, 8)) << image->At(52, 24);
  }
}

TEST(JpegWriterTest, RefusesWhatIsNotAnUncompressedPicture) {
  const auto good = MakePicture(8, 8, 24, [](int, int) { return Rgb{1, 2, 3}; });
  struct Case {
    const char* what;
    std::function<void(halv::BitmapInfoHeader&, std::vector<uint8_t>&)> spoil;
    int quality;
  };
  const Case cases[] = {
      {"short rows", [](auto&, auto& bits) { bits.resize(bits.size() - 1); }, 80},
      {"compressed", [](auto& h, auto&) { h.biCompression = 1; }, 80},
      {"top-down", [](auto& h, auto&) { h.biHeight = -8; }, 80},
      {"4 bits", [](auto& h, auto&) { h.biBitCount = 4; }, 80},
      {"no width", [](auto& h, auto&) { h.biWidth = 0; }, 80},
      {"huge width", [](auto& h, auto&) { h.biWidth = 1 << 30; }, 80},
      {"quality 0", [](auto&, auto&) {}, 0},
      {"quality 101", [](auto&, auto&) {}, 101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto header = good.header;
    auto bits = good.bits;
    c.spoil(header, bits);
    EXPECT_FALSE(halv::EncodeJpeg(header, bits, c.quality).has_value());
  }
}

TEST(JpegWriterTest, MakesTheSameFileAsTheCommandLineEncoder) {
  if (!halv::testing::OnPath("cjpeg")) GTEST_SKIP() << "cjpeg is not installed";
  halv::testing::TempDir dir;
  // A busy picture (odd size, every pixel different) so that any difference in the settings
  // shows up in the bytes.
  const auto pic = MakePicture(37, 21, 24, [](int x, int y) {
    return Rgb{(x * 7 + y * 3) & 255, (x * y) & 255, (255 - x * 5) & 255};
  });
  std::string bmpName = "in.bmp";
  ASSERT_EQ(SaveDibAsBmp(pic.header, pic.bits, std::nullopt, dir.str(), bmpName, false), 1);
  const auto ours = halv::EncodeJpeg(pic.header, pic.bits);
  ASSERT_TRUE(ours.has_value());
  const auto theirs = dir / "cjpeg.jpg";
  ASSERT_EQ(halv::testing::RunProgram(
                {"cjpeg", "-quality", "80", "-outfile", theirs.string(), (dir / "in.bmp").string()})
                .status,
            0);
  EXPECT_EQ(halv::testing::ReadFileBytes(theirs),
            std::string(reinterpret_cast<const char*>(ours->data()), ours->size()));
}

}  // namespace
