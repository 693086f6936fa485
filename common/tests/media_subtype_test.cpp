/*
 * Checks the media subtype GUIDs and the helpers that work on them: conversion to and from stored
 * bytes, merging of equivalent YUV subtypes, names for logs, and the size of one frame. Each test
 * is a table of inputs and expected values and shares no state with the others. SubtypeName also
 * labels the failure messages.
 */
#include "common/media_subtype.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "common/frame_layout.h"

using namespace halv;

namespace {

using Bytes = std::array<uint8_t, 16>;

// Stored byte images: what a format block written by another program of the suite carries.
TEST(MediaSubtype, GuidsHaveTheirStoredByteImage) {
  // A FourCC subtype starts with its four characters in reading order, followed by a tail that is
  // the same for YUY2 and QV01. Both directions are compared, so a change to the byte order in
  // either conversion is noticed.
  struct Case {
    Guid guid;
    Bytes bytes;
  };
  const Case cases[] = {
      {MEDIASUBTYPE_YUY2,
       {'Y', 'U', 'Y', '2', 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}},
      {MEDIASUBTYPE_QV01,
       {'Q', 'V', '0', '1', 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}},
      {MEDIASUBTYPE_RGB24,
       {0x7D, 0xEB, 0x36, 0xE4, 0x4F, 0x52, 0xCE, 0x11, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
        0x70}},
      {MEDIASUBTYPE_RGB565,
       {0x7B, 0xEB, 0x36, 0xE4, 0x4F, 0x52, 0xCE, 0x11, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
        0x70}},
      {MEDIASUBTYPE_ARGB32,
       {0xC0, 0x9A, 0x3C, 0x77, 0x74, 0x32, 0xD0, 0x11, 0xB7, 0x24, 0x00, 0xAA, 0x00, 0x6C, 0x1A,
        0x01}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.guid.ToBytes(), c.bytes) << SubtypeName(c.guid);
    EXPECT_EQ(Guid::FromBytes(c.bytes), c.guid) << SubtypeName(c.guid);
  }
}

// I420 becomes IYUV whatever the compression says, even 0, because both name the same plane order.
// YV12 stores its two chroma planes the other way round, so it changes only when the compression
// field says I420.
TEST(MediaSubtype, NormalizeTurnsOnlyTheI420AliasesIntoIyuv) {
  const uint32_t i420 = MakeFourCC('I', '4', '2', '0');
  const uint32_t yv12 = MakeFourCC('Y', 'V', '1', '2');
  struct Case {
    Guid subtype;
    uint32_t compression;
    Guid expected;
  };
  const Case cases[] = {
      {MEDIASUBTYPE_I420, i420, MEDIASUBTYPE_IYUV}, {MEDIASUBTYPE_I420, 0, MEDIASUBTYPE_IYUV},
      {MEDIASUBTYPE_YV12, i420, MEDIASUBTYPE_IYUV}, {MEDIASUBTYPE_YV12, yv12, MEDIASUBTYPE_YV12},
      {MEDIASUBTYPE_YV12, 0, MEDIASUBTYPE_YV12},    {MEDIASUBTYPE_IYUV, yv12, MEDIASUBTYPE_IYUV},
      {MEDIASUBTYPE_YUY2, i420, MEDIASUBTYPE_YUY2}, {MEDIASUBTYPE_RGB24, i420, MEDIASUBTYPE_RGB24},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NormalizeYuvSubtype(c.subtype, c.compression), c.expected)
        << SubtypeName(c.subtype) << " with compression " << c.compression;
  }
}

// SubtypeName gives an empty string for a subtype it does not know, while SubtypeDisplayName falls
// back to the GUID text. There the FourCC reads backwards as a number: 'H', '2', '6', '4' are 48,
// 32, 36, 34 in hex, giving 34363248.
TEST(MediaSubtype, NamesForLogs) {
  EXPECT_EQ(SubtypeName(MEDIASUBTYPE_IF09), "IF09");
  EXPECT_EQ(SubtypeName(MEDIASUBTYPE_RGB555), "RGB555");
  EXPECT_EQ(SubtypeName(MEDIASUBTYPE_ARGB32), "ARGB32");
  EXPECT_EQ(SubtypeName(FourCCGuid(MakeFourCC('H', '2', '6', '4'))), "");
  EXPECT_EQ(SubtypeDisplayName(MEDIASUBTYPE_RGB32), "RGB32");
  EXPECT_EQ(SubtypeDisplayName(FourCCGuid(MakeFourCC('H', '2', '6', '4'))),
            "{34363248-0000-0010-8000-00AA00389B71}");
}

// Frame sizes as GStreamer lays out the same formats by default (measured with its tools), so the
// capture side and the converters agree on where every plane starts.
TEST(MediaSubtype, FrameBytesMatchTheCaptureLayouts) {
  auto header = [](int32_t w, int32_t h) {
    BitmapInfoHeader bih;
    bih.biWidth = w;
    bih.biHeight = h;
    return bih;
  };
  struct Case {
    Guid subtype;
    int32_t w, h;
    size_t bytes;
  };
  // Rows are padded to 4 bytes in each plane. I420 at 100x50 has 5000 luma bytes plus two chroma
  // planes of 25 rows, each row 50 padded to 52, so 5000 + 2600 = 7600. RGB24 at width 5 needs 15
  // bytes, padded to 16, and a negative height counts by its absolute value.
  const Case cases[] = {
      {MEDIASUBTYPE_I420, 100, 50, 7600}, {MEDIASUBTYPE_YV12, 100, 50, 7600},
      {MEDIASUBTYPE_YUY2, 102, 4, 816},   {MEDIASUBTYPE_RGB24, 5, 2, 32},
      {MEDIASUBTYPE_YVU9, 100, 48, 5472}, {MEDIASUBTYPE_RGB24, 5, -2, 32},
      {MEDIASUBTYPE_RGB555, 3, 2, 16},    {MEDIASUBTYPE_ARGB32, 3, 2, 24},
  };
  for (const auto& c : cases) {
    auto bytes = color::SubtypeFrameBytes(c.subtype, header(c.w, c.h));
    ASSERT_TRUE(bytes) << SubtypeName(c.subtype);
    EXPECT_EQ(*bytes, c.bytes) << SubtypeName(c.subtype) << " " << c.w << "x" << c.h;
  }
  // No size is returned for a compressed format, a zero width or a height that is too large.
  EXPECT_FALSE(color::SubtypeFrameBytes(MEDIASUBTYPE_MJPG, header(64, 48)));
  EXPECT_FALSE(color::SubtypeFrameBytes(MEDIASUBTYPE_YUY2, header(0, 48)));
  EXPECT_FALSE(color::SubtypeFrameBytes(MEDIASUBTYPE_YUY2, header(64, 16385)));
  // INT32_MIN has no positive counterpart in 32 bits, so it must be refused rather than negated.
  EXPECT_FALSE(color::SubtypeFrameBytes(MEDIASUBTYPE_YUY2, header(64, INT32_MIN)));
  EXPECT_FALSE(color::SubtypeFrameBytes(MEDIASUBTYPE_IYUV, header(1, 48)));
}

}  // namespace
