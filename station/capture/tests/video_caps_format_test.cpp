/*
 * Checks the mapping between camera formats and the header and subtype that describe their frames,
 * in both directions. The tests build caps by hand and compare them with literal values, which
 * pins down the FOURCCs, the bit counts and the row padding. Refused formats and sizes are covered
 * as well as accepted ones.
 */
#include "station/capture/video_caps_format.h"

#include <gtest/gtest.h>

#include "common/media_subtype.h"

namespace halv {
namespace {

CaptureCaps Raw(std::string format, int w, int h) {
  return {"video/x-raw", std::move(format), w, h};
}

struct FormatCase {
  CaptureCaps caps;
  Guid subtype;  // normalised, as the grabber announces it
  uint16_t bits;
  uint32_t compression;
  // Whole frame with padded rows. I420 at 320x240 is 76800 for Y plus two planes of 19200, so
  // 115200. At 322 wide a BGR row of 966 bytes grows to 968, and an I420 chroma row of 161 to 164.
  uint32_t size_image;
};

TEST(VideoCapsFormatTest, DescribesEveryRawFormatAsTheConvertersReadIt) {
  const FormatCase cases[] = {
      {Raw("I420", 320, 240), MEDIASUBTYPE_IYUV, 12, MakeFourCC('I', '4', '2', '0'), 115200},
      {Raw("YV12", 320, 240), MEDIASUBTYPE_YV12, 12, MakeFourCC('Y', 'V', '1', '2'), 115200},
      {Raw("YUY2", 320, 240), MEDIASUBTYPE_YUY2, 16, MakeFourCC('Y', 'U', 'Y', '2'), 153600},
      {Raw("UYVY", 640, 480), MEDIASUBTYPE_UYVY, 16, MakeFourCC('U', 'Y', 'V', 'Y'), 614400},
      {Raw("BGR", 320, 240), MEDIASUBTYPE_RGB24, 24, kBiRgb, 230400},
      // Rows of an odd width are padded to four bytes, in every plane.
      {Raw("BGR", 322, 2), MEDIASUBTYPE_RGB24, 24, kBiRgb, 968 * 2},
      {Raw("I420", 322, 2), MEDIASUBTYPE_IYUV, 12, MakeFourCC('I', '4', '2', '0'),
       324 * 2 + 2 * 164},
      {Raw("RGB16", 320, 240), MEDIASUBTYPE_RGB565, 16, kBiBitfields, 153600},
      {Raw("RGB15", 320, 240), MEDIASUBTYPE_RGB555, 16, kBiRgb, 153600},
      {Raw("BGRx", 320, 240), MEDIASUBTYPE_RGB32, 32, kBiRgb, 307200},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.caps.format + " " + std::to_string(c.caps.width));
    const auto format = VideoFormatFromCaps(c.caps);
    // Stops the test here, since the lines below dereference the result.
    ASSERT_TRUE(format.has_value());
    EXPECT_EQ(format->subtype, c.subtype);
    EXPECT_EQ(format->header.biWidth, c.caps.width);
    EXPECT_EQ(format->header.biHeight, c.caps.height);  // RGB bottom-up, YUV top-down
    EXPECT_EQ(format->header.biBitCount, c.bits);
    EXPECT_EQ(format->header.biCompression, c.compression);
    EXPECT_EQ(format->header.biSizeImage, c.size_image);
  }
}

// I420 at 1x1 passes the check for positive sizes and is refused by the layout; 100000x100000
// would need 15,000,000,000 bytes, more than the 32-bit biSizeImage can hold. JPEG has a subtype
// but no description.
TEST(VideoCapsFormatTest, FormatsWithoutAStationLayoutHaveNoDescription) {
  const CaptureCaps cases[] = {Raw("NV12", 320, 240),
                               Raw("GRAY8", 320, 240),
                               Raw("I420", 0, 240),
                               Raw("I420", 320, -2),
                               Raw("I420", 1, 1),
                               Raw("I420", 100000, 100000),
                               {"image/jpeg", "", 320, 240},
                               {"video/x-bayer", "bggr", 320, 240}};
  for (const CaptureCaps& c : cases) {
    EXPECT_FALSE(VideoFormatFromCaps(c).has_value())
        << c.media << " " << c.format << " " << c.width;
  }
  EXPECT_EQ(SubtypeOfCaps({"image/jpeg", "", 320, 240}), MEDIASUBTYPE_MJPG);
  EXPECT_FALSE(SubtypeOfCaps(Raw("NV12", 320, 240)).has_value());
  // The subtype of the caps is the camera's own, before normalisation.
  EXPECT_EQ(SubtypeOfCaps(Raw("I420", 320, 240)), MEDIASUBTYPE_I420);
}

// A format name must survive the way to a subtype and back. IYUV gives I420 instead of its own
// name, so the normalised subtype leads to a usable name too.
TEST(VideoCapsFormatTest, RawFormatNamesRoundTrip) {
  for (const char* name :
       {"I420", "YV12", "YUY2", "UYVY", "YVYU", "BGR", "RGB15", "RGB16", "BGRx"}) {
    const auto subtype = SubtypeOfCaps(Raw(name, 320, 240));
    ASSERT_TRUE(subtype.has_value()) << name;
    EXPECT_EQ(RawFormatOfSubtype(*subtype), name);
  }
  EXPECT_EQ(RawFormatOfSubtype(MEDIASUBTYPE_IYUV), "I420");
  EXPECT_EQ(RawFormatOfSubtype(MEDIASUBTYPE_MJPG), "");
}

}  // namespace
}  // namespace halv
