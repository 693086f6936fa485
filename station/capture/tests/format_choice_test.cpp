/*
 * Checks how a capture format is scored, picked and accepted, using tables of cases and no device.
 * ScoreCapability rates one format against a wanted size, and ChooseCaptureFormat compares such
 * scores over a list and returns an index or nothing. NeedsFormatChoice answers separately whether
 * the current format may stay. The message functions return 0 for an accepted subtype or width and
 * a message number otherwise.
 */
#include "station/capture/format_choice.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/media_subtype.h"

namespace {

using halv::CaptureCaps;

CaptureCaps Raw(const char* format, int w, int h) { return {"video/x-raw", format, w, h, 30, 1}; }
CaptureCaps Jpeg(int w, int h) { return {"image/jpeg", "", w, h, 30, 1}; }

// The totals fit a sum of two parts. I420 and YV12 give 10, other accepted subtypes 5, refused
// ones -1024; the exact size gives 10, another size of accepted width 5, the rest 1. So I420 at
// 640x480 is 10 + 5 = 15, and NV12 at 320x240 is -1024 + 10 = -1014.
TEST(FormatChoiceTest, ScoresSubtypeAndSize) {
  struct Case {
    CaptureCaps caps;
    int score;
  };
  const Case cases[] = {
      {Raw("I420", 320, 240), 20},     {Raw("YV12", 320, 240), 20},
      {Raw("I420", 640, 480), 15},     {Raw("YUY2", 320, 240), 15},
      {Raw("UYVY", 720, 576), 10},     {Raw("BGR", 320, 240), 15},
      {Raw("RGB15", 320, 240), 15},    {Raw("YVU9", 320, 240), 15},
      {Raw("I420", 160, 120), 11},     {Raw("YUY2", 1280, 720), 6},
      {Raw("I420", 800, 600), 11},     {Raw("BGRx", 320, 240), -1014},
      {Raw("RGB16", 320, 240), -1014}, {Raw("NV12", 320, 240), -1014},
      {Jpeg(320, 240), -1014},         {{"video/x-h264", "", 320, 240, 30, 1}, -1014},
      {Raw("YUY2", 320, 480), 10},  // same width, other height: another size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caps.format + " " + std::to_string(c.caps.width) + "x" +
                 std::to_string(c.caps.height));
    EXPECT_EQ(halv::ScoreCapability(c.caps, 320, 240), c.score);
  }
}

TEST(FormatChoiceTest, ChoosesTheFirstOfTheBestAboveFive) {
  struct Case {
    const char* name;
    std::vector<CaptureCaps> caps;
    int wanted_w, wanted_h;
    // Index into caps, or nullopt when no entry scores high enough.
    std::optional<size_t> chosen;
  };
  const Case cases[] = {
      {"ties go to the first",
       {Raw("I420", 640, 480), Raw("YUY2", 320, 240), Raw("BGR", 320, 240)},
       320,
       240,
       0},
      {"exact size wins", {Raw("YUY2", 640, 480), Raw("YUY2", 320, 240)}, 320, 240, 1},
      {"only RGB32", {Raw("BGRx", 320, 240), Raw("BGRx", 640, 480)}, 320, 240, std::nullopt},
      {"only JPEG", {Jpeg(640, 480)}, 640, 480, std::nullopt},
      {"score 6 qualifies", {Jpeg(320, 240), Raw("YUY2", 1280, 720)}, 320, 240, 1},
      {"empty", {}, 320, 240, std::nullopt},
      {"test pattern at 640x480",
       {Raw("I420", 320, 240), Raw("YUY2", 320, 240), Raw("BGR", 320, 240), Raw("I420", 640, 480)},
       640,
       480,
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(halv::ChooseCaptureFormat(c.caps, c.wanted_w, c.wanted_h), c.chosen);
  }
}

TEST(FormatChoiceTest, CurrentFormatIsKeptOnlyWhenPlainRgbOfTheWantedSize) {
  EXPECT_FALSE(halv::NeedsFormatChoice(Raw("BGR", 320, 240), 320, 240));
  EXPECT_TRUE(halv::NeedsFormatChoice(Raw("YUY2", 320, 240), 320, 240));
  EXPECT_TRUE(halv::NeedsFormatChoice(Raw("I420", 320, 240), 320, 240));
  EXPECT_TRUE(halv::NeedsFormatChoice(Jpeg(320, 240), 320, 240));
  EXPECT_TRUE(halv::NeedsFormatChoice(Raw("BGR", 640, 480), 320, 240));
  // The width matches here, so comparing widths alone would wrongly keep this format.
  EXPECT_TRUE(halv::NeedsFormatChoice(Raw("BGR", 320, 480), 320, 240));
  EXPECT_TRUE(halv::NeedsFormatChoice(Raw("BGR", 720, 576), 720, 576));  // wider than 640
  EXPECT_FALSE(halv::NeedsFormatChoice(Raw("BGR", 640, 480), 640, 480));
  EXPECT_TRUE(halv::NeedsFormatChoice(Raw("RGB16", 320, 240), 320, 240));  // bit fields
}

TEST(FormatChoiceTest, AcceptedSubtypesAndWidths) {
  using namespace halv;
  for (const Guid& g : {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_UYVY, MEDIASUBTYPE_YVU9, MEDIASUBTYPE_IF09,
                        MEDIASUBTYPE_IYUV, MEDIASUBTYPE_I420, MEDIASUBTYPE_YV12, MEDIASUBTYPE_RGB24,
                        MEDIASUBTYPE_RGB555, MEDIASUBTYPE_MJPG})
    EXPECT_EQ(SubtypeNotAcceptedMessage(g), 0) << SubtypeDisplayName(g);
  // RGB565 is refused although RGB555 is accepted, so the bit depth alone cannot decide.
  for (const Guid& g : {MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB565, MEDIASUBTYPE_YVYU,
                        FourCCGuid(MakeFourCC('N', 'V', '1', '2')), Guid{}})
    EXPECT_EQ(SubtypeNotAcceptedMessage(g), 61345) << SubtypeDisplayName(g);
  // 321 shows that the rule is a range, 320 to 720 inclusive, and not a list of usual widths.
  for (int w : {320, 321, 640, 720}) EXPECT_EQ(WidthNotAcceptedMessage(w), 0) << w;
  for (int w : {0, -320, 160, 319, 721, 1280}) EXPECT_EQ(WidthNotAcceptedMessage(w), 61340) << w;
}

}  // namespace
