// The alarms' pictures: the size chosen by index, and a frame written as a JPEG of that size.
#include <gtest/gtest.h>

#include <string>

#include "station/notify/alarm_picture.h"
#include "testing/decoded_image.h"
#include "testing/temp_dir.h"

namespace halv {
namespace {

AlarmPicture Frame(int width, int height) {
  AlarmPicture p;
  p.header.biWidth = width;
  p.header.biHeight = height;
  p.header.biBitCount = 24;
  p.header.biSizeImage =
      static_cast<uint32_t>(DibStride(width, 24) * static_cast<uint64_t>(height));
  p.bits.assign(p.header.biSizeImage, 0);
  // Left half red, right half blue (bottom-up BGR rows).
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* px = p.bits.data() + static_cast<size_t>(y) * DibStride(width, 24) + 3 * x;
      px[x < width / 2 ? 2 : 0] = 255;
    }
  p.second = 1700000000;
  return p;
}

TEST(AlarmPicture, SizesByIndexAndFilesOfThatSize) {
  struct Case {
    int index, width, height;
  };
  // 0 and unknown indices keep the frame's own size (640 x 480 here).
  const Case cases[] = {{1, 320, 240}, {2, 160, 120}, {3, 80, 60}, {0, 640, 480}, {7, 640, 480}};
  if (!testing::FfmpegOnPath())
    GTEST_SKIP() << "ffmpeg is not installed: the pictures cannot be read";
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    const AlarmPicture frame = Frame(640, 480);
    const AlarmPictureSize size = AlarmPictureSizeFor(c.index, frame);
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
    const auto path = dir.path() / ("p" + std::to_string(c.index) + ".jpg");
    ASSERT_TRUE(SaveAlarmPicture(frame, size, path));
    std::string error;
    const auto image = testing::DecodeImageWithFfmpeg(path, &error);
    ASSERT_TRUE(image.has_value()) << error;
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    // Red on the left, blue on the right, as the frame was.
    EXPECT_GT(image->At(c.width / 4, c.height / 2).r, 200);
    EXPECT_GT(image->At(3 * c.width / 4, c.height / 2).b, 200);
  }
}

TEST(AlarmPicture, UnusableFramesWriteNothing) {
  testing::TempDir dir;
  AlarmPicture empty = Frame(64, 48);
  empty.bits.resize(10);  // shorter than its rows
  EXPECT_FALSE(SaveAlarmPicture(empty, {320, 240}, dir.path() / "a.jpg"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "a.jpg"));
  EXPECT_FALSE(SaveAlarmPicture(Frame(64, 48), {320, 240}, dir.path() / "no" / "such" / "b.jpg"));
}

}  // namespace
}  // namespace halv
