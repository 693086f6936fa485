// Samples as an app sink hands them over: a sample of the announced format is packed, any other
// (pixel format or size) leaves the frame untouched, and a buffer shorter than its caps say is
// never read past its end.
#include "media/appsink_frame.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/frame_layout.h"
#include "common/media_subtype.h"
#include "media/gst_ptr.h"
#include "media/tests/gst_test_main.h"

namespace halv::gst {
namespace {

constexpr uint8_t kUnwritten = 0xA5;

// A sample of raw video in `format`, w x h, whose buffer holds `bytes`.
SamplePtr MakeSample(const char* format, int w, int h, const std::vector<uint8_t>& bytes) {
  CapsPtr caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, format, "width",
                                   G_TYPE_INT, w, "height", G_TYPE_INT, h, "framerate",
                                   GST_TYPE_FRACTION, 30, 1, nullptr));
  GstBuffer* buffer = gst_buffer_new_memdup(bytes.data(), bytes.size());
  SamplePtr sample(gst_sample_new(buffer, caps.get(), nullptr, nullptr));
  gst_buffer_unref(buffer);
  return sample;
}

VideoFormat Bgr24(int w, int h) {
  VideoFormat f;
  f.subtype = MEDIASUBTYPE_RGB24;
  f.header.biWidth = w;
  f.header.biHeight = h;
  f.header.biBitCount = 24;
  f.header.biSizeImage =
      static_cast<uint32_t>(color::SubtypeFrameBytes(f.subtype, f.header).value_or(0));
  return f;
}

// 4 x 2 BGR rows (stride 12, GStreamer's 4-byte row alignment), top-down.
std::vector<uint8_t> BgrRows() {
  std::vector<uint8_t> rows(24);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i + 1);
  return rows;
}

TEST(PackSample, PacksTheAnnouncedFormatBottomUp) {
  const VideoFormat format = Bgr24(4, 2);
  std::vector<uint8_t> dst(format.header.biSizeImage, kUnwritten);
  const SamplePtr sample = MakeSample("BGR", 4, 2, BgrRows());
  ASSERT_TRUE(PackSample(sample.get(), GST_VIDEO_FORMAT_BGR, format, dst));
  // RGB is stored bottom-up: the sample's second row comes first.
  const std::vector<uint8_t> rows = BgrRows();
  EXPECT_TRUE(std::equal(dst.begin(), dst.begin() + 12, rows.begin() + 12));
  EXPECT_TRUE(std::equal(dst.begin() + 12, dst.end(), rows.begin()));
}

TEST(PackSample, RefusesOtherSamplesWithoutTouchingTheFrame) {
  const VideoFormat format = Bgr24(4, 2);
  struct Case {
    std::string name;
    const char* gst_format;
    int w, h;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"another pixel format", "BGRx", 4, 2, std::vector<uint8_t>(32, 1)},
      {"another width", "BGR", 8, 2, std::vector<uint8_t>(48, 1)},
      {"another height", "BGR", 4, 4, std::vector<uint8_t>(48, 1)},
      {"a buffer shorter than its caps", "BGR", 4, 2, std::vector<uint8_t>(13, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> dst(format.header.biSizeImage, kUnwritten);
    const SamplePtr sample = MakeSample(c.gst_format, c.w, c.h, c.bytes);
    EXPECT_FALSE(PackSample(sample.get(), GST_VIDEO_FORMAT_BGR, format, dst));
    EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](uint8_t b) { return b == kUnwritten; }));
  }
}

TEST(WithBgrxRows, HandsOverWholeRowsOnly) {
  std::vector<uint8_t> whole(4 * 3 * 2, 7);
  int calls = 0;
  BgrxRows seen;
  const SamplePtr good = MakeSample("BGRx", 3, 2, whole);
  EXPECT_TRUE(WithBgrxRows(good.get(), [&](const BgrxRows& rows) {
    ++calls;
    seen = rows;
  }));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen.width, 3);
  EXPECT_EQ(seen.height, 2);
  EXPECT_EQ(seen.stride, 12);
  EXPECT_EQ(seen.bytes.size(), 24u);

  // Not BGRx, or shorter than the rows: the callback never runs.
  const SamplePtr bgr = MakeSample("BGR", 4, 2, BgrRows());
  const SamplePtr short_buffer = MakeSample("BGRx", 3, 2, std::vector<uint8_t>(20, 7));
  EXPECT_FALSE(WithBgrxRows(bgr.get(), [&](const BgrxRows&) { ++calls; }));
  EXPECT_FALSE(WithBgrxRows(short_buffer.get(), [&](const BgrxRows&) { ++calls; }));
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace halv::gst

int main(int argc, char** argv) { return halv::testing::GstTestMain(argc, argv); }
