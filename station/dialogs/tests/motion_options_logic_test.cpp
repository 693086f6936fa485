#include "station/dialogs/motion_options_logic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using halv::PictureSize;
using halv::ThresholdEntry;
using Kind = halv::ThresholdEntry::Kind;

TEST(MotionOptionsLogic, PictureAreaFitsTheVideoAndTheScreen) {
  // The dialog is 520 x 420 around a 320 x 240 placeholder area.
  constexpr PictureSize kArea{320, 240};
  constexpr PictureSize kDialog{520, 420};
  struct Case {
    std::string name;
    PictureSize video;
    PictureSize screen;
    PictureSize area;
  } cases[] = {
      {"narrow video: 352 x 288", {320, 240}, {1920, 1080}, {352, 288}},
      {"tiny video: 352 x 288", {160, 120}, {800, 600}, {352, 288}},
      {"351 wide is still narrow", {351, 500}, {1920, 1080}, {352, 288}},
      {"352 wide takes its own size", {352, 288}, {1920, 1080}, {352, 288}},
      {"room enough: the video's size", {640, 480}, {1920, 1080}, {640, 480}},
      // 520 + 320 > 800: a = 800 - 520 - 20 = 260, b = 580 x 480 / 640 - 240 = 195;
      // 420 + 195 > 600: b = 600 - 420 - 20 = 160, a = 640 x 400 / 480 - 320 = 213.
      {"640 x 480 on 800 x 600", {640, 480}, {800, 600}, {533, 400}},
      // Only too wide: a = 1024 - 520 - 20 = 484, b = 804 x 720 / 1280 - 240 = 212.
      {"1280 x 720 on 1024 x 1000", {1280, 720}, {1024, 1000}, {804, 452}},
      // Only too high: b = 700 - 420 - 20 = 260, a = 720 x 500 / 576 - 320 = 305.
      {"720 x 576 on 1920 x 700", {720, 576}, {1920, 700}, {625, 500}},
      {"a negative height counts by its size", {640, -480}, {1920, 1080}, {640, 480}},
      {"a screen smaller than the controls keeps a visible area", {640, 480}, {300, 200}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PictureSize area = halv::FitPictureArea(c.video, kArea, kDialog, c.screen);
    EXPECT_EQ(area, c.area);
    if (c.video.width >= 352 && c.screen.width >= 800) {
      // The dialog fits with the margin on both sides that were shrunk.
      EXPECT_LE(kDialog.width + area.width - kArea.width, c.screen.width);
      EXPECT_LE(kDialog.height + area.height - kArea.height, c.screen.height);
    }
  }
}

TEST(MotionOptionsLogic, ThresholdEditTextIsTakenRefusedOrIgnored) {
  struct Case {
    std::string text;
    int highest;
    ThresholdEntry entry;
  } cases[] = {
      {"0", 255, {Kind::kValue, 0}},
      {"255", 255, {Kind::kValue, 255}},
      {" 42 ", 255, {Kind::kValue, 42}},
      {"+7", 100, {Kind::kValue, 7}},
      {"256", 255, {Kind::kOutOfRange, 0}},
      {"300", 255, {Kind::kOutOfRange, 0}},
      {"101", 100, {Kind::kOutOfRange, 0}},
      {"-5", 255, {Kind::kOutOfRange, 0}},  // never a byte that wraps round to 251
      {"99999999999999999999999", 255, {Kind::kOutOfRange, 0}},
      {"-99999999999999999999999", 255, {Kind::kOutOfRange, 0}},
      {"", 255, {Kind::kIgnored, 0}},  // the user cleared the field to type anew
      {"-", 255, {Kind::kIgnored, 0}},
      {"12a", 255, {Kind::kIgnored, 0}},
      {"abc", 255, {Kind::kIgnored, 0}},
      // Only the first 16 characters count.
      {"0000000000000012"
       "9",
       255,
       {Kind::kValue, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    EXPECT_EQ(halv::ReadThresholdEdit(c.text, c.highest), c.entry);
  }
}

TEST(MotionOptionsLogic, BarsFillTheirShareOfTheWidth) {
  EXPECT_EQ(halv::LevelFillWidth(200, 51), 40);
  EXPECT_EQ(halv::LevelFillWidth(200, 0), 0);
  EXPECT_EQ(halv::LevelFillWidth(200, 255), 200);
  EXPECT_EQ(halv::LevelFillWidth(97, 254), 96);  // rounded down, never past the bar
  EXPECT_EQ(halv::VolumeFillWidth(200, 12, 50), 25);
  EXPECT_EQ(halv::VolumeFillWidth(200, 0, 49), 0);
  EXPECT_EQ(halv::VolumeFillWidth(200, 100, 0), 200);
  EXPECT_EQ(halv::VolumeFillWidth(200, 4000000000u, 99), 200);  // nonsense stays inside
  EXPECT_EQ(halv::VolumeFillWidth(0, 50, 0), 0);
  EXPECT_EQ(halv::BarFillWidth(200, 1, 0), 0);
}

TEST(MotionOptionsLogic, DetectCountsFiveTicksAndEndsWithTheLargestValue) {
  const std::string format = "Remain: %d secs";
  halv::DetectCountdown d;
  EXPECT_FALSE(d.Tick().has_value());  // idle: a stray tick does nothing
  d.Observe(99);                       // nor does a sample
  d.Start();
  EXPECT_EQ(halv::CountdownText(format, d), "Remain: 5 secs");
  d.Observe(3);
  d.Observe(9);
  d.Observe(4);
  std::vector<std::string> texts;
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(d.Tick().has_value());
    texts.push_back(halv::CountdownText(format, d));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Remain: 4 secs", "Remain: 3 secs", "Remain: 2 secs",
                                             "Remain: 1 secs"}));
  d.Observe(7);
  EXPECT_EQ(d.Tick(), 9);
  EXPECT_FALSE(d.Running());
  EXPECT_EQ(halv::CountdownText(format, d), "");
  d.Observe(200);  // after the end nothing is kept
  EXPECT_EQ(d.Largest(), 9);

  // Pressed again while running: back to five, the largest value forgotten.
  d.Start();
  d.Observe(50);
  d.Tick();
  d.Tick();
  d.Start();
  EXPECT_EQ(d.Remaining(), 5);
  EXPECT_EQ(d.Largest(), 0);
  d.Observe(2);
  std::optional<int> result;
  for (int i = 0; i < 5 && !result; ++i) result = d.Tick();
  EXPECT_EQ(result, 2);
}

}  // namespace
