/*
 * Checks the holder that keeps one video frame and serves it as RGB24 for display. SetFormat must
 * succeed first, since it fixes the display header and the least number of bytes SetFrame accepts.
 * SetFrame then copies the sample with its stamps, and GetRGB24 returns either those bytes or a
 * conversion made on demand and reused until the next frame. The small 6x4 picture keeps row
 * padding and row order easy to check by hand.
 */
#include "station/capture/frame_holder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/media_subtype.h"

namespace {

using halv::BitmapInfoHeader;

constexpr int32_t kWidth = 6;  // RGB24 rows of 18 bytes, padded to 20
constexpr int32_t kHeight = 4;

BitmapInfoHeader Header(uint16_t bits, uint32_t compression, uint32_t image_size,
                        int32_t height = kHeight) {
  BitmapInfoHeader h;
  h.biWidth = kWidth;
  h.biHeight = height;
  h.biBitCount = bits;
  h.biCompression = compression;
  h.biSizeImage = image_size;
  // This and biClrUsed are set to odd values on purpose: they reveal whether a display header was
  // copied from the source or built anew.
  h.biXPelsPerMeter = 2835;
  h.biClrUsed = 7;
  return h;
}

constexpr uint32_t kYuy2 = halv::MakeFourCC('Y', 'U', 'Y', '2');
constexpr size_t kYuy2Bytes = 2 * kWidth * kHeight;
constexpr size_t kRgbBytes = 20 * kHeight;

// A YUY2 frame whose first (top) row is white and the others black.
std::vector<uint8_t> Yuy2TopRowWhite() {
  std::vector<uint8_t> f(kYuy2Bytes);
  for (size_t i = 0; i < f.size(); i += 2) {
    // A row is 6 pixels of 2 bytes, so bytes 0 to 11 are the top row.
    const bool top = i < 2 * kWidth;
    f[i] = top ? 235 : 16;  // Y
    f[i + 1] = 128;         // U or V
  }
  return f;
}

TEST(FrameHolder, Rgb24SourcesAreServedAsHeldWithoutAConversion) {
  CFrameHolder holder;
  const BitmapInfoHeader header = Header(24, halv::kBiRgb, kRgbBytes);
  ASSERT_EQ(holder.SetFormat(halv::MEDIASUBTYPE_RGB24, header), 1);
  ASSERT_NE(holder.GetDisplayFormat(), nullptr);
  EXPECT_EQ(*holder.GetDisplayFormat(), header);  // the source's own header, unchanged
  EXPECT_TRUE(holder.GetRGB24().empty());         // no frame yet

  std::vector<uint8_t> frame(kRgbBytes);
  // The 80 bytes all differ, so a shifted or reordered copy would be noticed.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(holder.SetFrame(frame, 1700000000, 42), 1);
  // Saved before the buffer is overwritten: a holder that only pointed at the caller's memory
  // would show 0xEE below.
  const std::vector<uint8_t> sent = frame;
  frame.assign(frame.size(), 0xEE);  // the caller's buffer is reused for the next frame
  const std::span<const uint8_t> shown = holder.GetRGB24();
  EXPECT_EQ(std::vector<uint8_t>(shown.begin(), shown.end()), sent);
  EXPECT_EQ(holder.Second(), 1700000000u);
  EXPECT_EQ(holder.Sequence(), 42u);
  EXPECT_EQ(holder.Conversions(), 0u);
}

TEST(FrameHolder, OtherSourcesAreConvertedOnlyWhenAskedAndStale) {
  CFrameHolder holder;
  ASSERT_EQ(holder.SetFormat(halv::MEDIASUBTYPE_YUY2, Header(16, kYuy2, kYuy2Bytes)), 1);
  const BitmapInfoHeader* shown_format = holder.GetDisplayFormat();
  ASSERT_NE(shown_format, nullptr);
  // The fields not set here keep their defaults, so the 2835 and 7 of the source header must not
  // turn up in the display format.
  BitmapInfoHeader expected;  // the source's size as RGB24, nothing else carried over
  expected.biWidth = kWidth;
  expected.biHeight = kHeight;
  expected.biBitCount = 24;
  expected.biSizeImage = kRgbBytes;
  EXPECT_EQ(*shown_format, expected);

  const std::vector<uint8_t> frame = Yuy2TopRowWhite();
  ASSERT_EQ(holder.SetFrame(frame), 1);
  EXPECT_EQ(holder.Conversions(), 0u);  // nothing converted until asked
  std::span<const uint8_t> rgb = holder.GetRGB24();
  ASSERT_EQ(rgb.size(), kRgbBytes);
  // Bottom-up rows: the top row of the picture is the last in memory.
  EXPECT_GE(rgb[3 * 20], 250);
  // Byte 17 ends the sixth pixel of the row, so white must reach the right edge. The limits 250
  // and 5 leave room for rounding in the conversion.
  EXPECT_GE(rgb[3 * 20 + 17], 250);
  EXPECT_LE(rgb[0], 5);
  EXPECT_EQ(rgb[18], 0);  // padding
  holder.GetRGB24();
  EXPECT_EQ(holder.Conversions(), 1u);  // asked twice, converted once

  // The same bytes are set again: a new SetFrame makes the picture stale even if its content is
  // unchanged.
  ASSERT_EQ(holder.SetFrame(frame), 1);
  holder.GetRGB24();
  EXPECT_EQ(holder.Conversions(), 2u);

  // A new format drops the frame: nothing is shown until a frame of that format arrives.
  ASSERT_EQ(holder.SetFormat(halv::MEDIASUBTYPE_YUY2, Header(16, kYuy2, kYuy2Bytes)), 1);
  EXPECT_TRUE(holder.GetRGB24().empty());
  // The count survives the format change, and asking without a frame adds nothing to it.
  EXPECT_EQ(holder.Conversions(), 2u);
}

TEST(FrameHolder, FramesShorterThanTheFormatAreRefusedAndTheHeldOneStays) {
  struct Case {
    std::string name;
    halv::Guid subtype;
    BitmapInfoHeader header;
    // For RGB24 this is the larger of the stated image size and the padded rows: a stated 60 still
    // needs 20 * 4 = 80, while a stated 144 needs 144.
    size_t frame_bytes;  // what a whole frame takes
  } cases[] = {
      {"RGB24 with its image size", halv::MEDIASUBTYPE_RGB24, Header(24, halv::kBiRgb, kRgbBytes),
       kRgbBytes},
      {"RGB24 without an image size", halv::MEDIASUBTYPE_RGB24, Header(24, halv::kBiRgb, 0),
       kRgbBytes},
      {"RGB24 stating too small an image", halv::MEDIASUBTYPE_RGB24,
       Header(24, halv::kBiRgb, kRgbBytes - 20), kRgbBytes},
      {"RGB24 with a padded image", halv::MEDIASUBTYPE_RGB24,
       Header(24, halv::kBiRgb, kRgbBytes + 64), kRgbBytes + 64},
      {"RGB24 top-down", halv::MEDIASUBTYPE_RGB24, Header(24, halv::kBiRgb, kRgbBytes, -kHeight),
       kRgbBytes},
      {"YUY2", halv::MEDIASUBTYPE_YUY2, Header(16, kYuy2, kYuy2Bytes), kYuy2Bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFrameHolder holder;
    ASSERT_EQ(holder.SetFormat(c.subtype, c.header), 1);
    // One byte short is enough to be refused, and with nothing held before, the holder stays
    // empty.
    EXPECT_EQ(holder.SetFrame(std::vector<uint8_t>(c.frame_bytes - 1, 7)), 0);
    EXPECT_FALSE(holder.HasFrame());
    const std::vector<uint8_t> whole(c.frame_bytes + 10, 1);  // a longer buffer is fine
    ASSERT_EQ(holder.SetFrame(whole, 5, 6), 1);
    // Fill and stamps differ from the accepted frame, so a partial update would show as a 7 in the
    // picture or a sequence of 9.
    EXPECT_EQ(holder.SetFrame(std::vector<uint8_t>(c.frame_bytes - 1, 7), 8, 9), 0);
    EXPECT_EQ(holder.Sequence(), 6u);
    const std::span<const uint8_t> shown = holder.GetRGB24();
    ASSERT_FALSE(shown.empty());
    const BitmapInfoHeader* format = holder.GetDisplayFormat();
    ASSERT_NE(format, nullptr);
    // What is shown holds every row the display format describes.
    EXPECT_GE(shown.size(), halv::DibStride(format->biWidth, 24) *
                                static_cast<uint64_t>(std::abs(format->biHeight)));
    // Only RGB24 comes back byte for byte; the YUY2 bytes pass through the converter, so their
    // fill value cannot be expected here.
    if (c.subtype == halv::MEDIASUBTYPE_RGB24) {
      EXPECT_EQ(shown[0], 1);
    }
  }
}

// Each header leaves the frame size unknown or unusable. The MJPG size of 999 is not taken as a
// frame length, and a YUY2 height of 1 << 30 would need 12 bytes for each row, more than 32 bits
// can count.
TEST(FrameHolder, FormatsWithoutAKnownFrameSizeHoldNothing) {
  struct Case {
    std::string name;
    halv::Guid subtype;
    BitmapInfoHeader header;
  } cases[] = {
      {"compressed", halv::MEDIASUBTYPE_MJPG,
       Header(24, halv::MakeFourCC('M', 'J', 'P', 'G'), 999)},
      {"no width", halv::MEDIASUBTYPE_RGB24,
       [] {
         // Header always sets kWidth, so the zero width has to be patched in afterwards.
         BitmapInfoHeader h = Header(24, halv::kBiRgb, 0);
         h.biWidth = 0;
         return h;
       }()},
      {"absurd height", halv::MEDIASUBTYPE_YUY2, Header(16, kYuy2, 0, 1 << 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFrameHolder holder;
    // A good format goes in first to show that a refused one clears it. This differs from
    // grabberCallback, which keeps its current format when given an unusable header.
    ASSERT_EQ(holder.SetFormat(halv::MEDIASUBTYPE_RGB24, Header(24, halv::kBiRgb, kRgbBytes)), 1);
    EXPECT_EQ(holder.SetFormat(c.subtype, c.header), 0);
    EXPECT_EQ(holder.GetDisplayFormat(), nullptr);
    // 4096 bytes would be plenty for the earlier 80-byte format, so the refusal comes from having
    // no format and not from a short buffer.
    EXPECT_EQ(holder.SetFrame(std::vector<uint8_t>(4096, 1)), 0);
    EXPECT_TRUE(holder.GetRGB24().empty());
  }
}

}  // namespace
