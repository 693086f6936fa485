/*
 * Checks the number and text rules behind the motion options without a window, timer or detector.
 * Typed text is sorted into a value to take, a number to refuse or text to ignore, and bar widths
 * come out in whole pixels. The countdown is driven by hand: Start opens a run, Observe feeds it
 * samples, and the fifth Tick ends it and hands back the largest one.
 */
#include "station/dialogs/motion_options_logic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using halv::ThresholdEntry;
using Kind = halv::ThresholdEntry::Kind;

TEST(MotionOptionsLogic, ThresholdEditTextIsTakenRefusedOrIgnored) {
  struct Case {
    std::string text;
    int highest;
    // Compared whole, so the number must be 0 whenever the kind is not kValue.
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
  // The last argument is hundredths of a percent: 12.50% of 200 is 25, while 0.49% below is 0.98
  // and rounds down to 0.
  EXPECT_EQ(halv::VolumeFillWidth(200, 12, 50), 25);
  EXPECT_EQ(halv::VolumeFillWidth(200, 0, 49), 0);
  EXPECT_EQ(halv::VolumeFillWidth(200, 100, 0), 200);
  EXPECT_EQ(halv::VolumeFillWidth(200, 4000000000u, 99), 200);  // nonsense stays inside
  EXPECT_EQ(halv::VolumeFillWidth(0, 50, 0), 0);
  // A full scale of 0 gives an empty bar instead of a division by zero.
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
  // The 9 came in the middle, so returning the first sample (3) or the latest (7) would fail here.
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
  // A 50 kept from the abandoned run would come out here instead of 2. The bound of 5 ends the
  // loop even when no result arrives.
  for (int i = 0; i < 5 && !result; ++i) result = d.Tick();
  EXPECT_EQ(result, 2);
}

}  // namespace
