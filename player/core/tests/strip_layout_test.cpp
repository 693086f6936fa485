#include "player/core/strip_layout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace {

using halv::TextRect;
using halv::TileRun;

TEST(StripLayout, MiddleTilesStretchTheLastCopy) {
  EXPECT_EQ(halv::MiddleTiles(8, 28, 8), (std::vector<TileRun>{{8, 8}, {16, 8}, {24, 4}}));
  EXPECT_EQ(halv::MiddleTiles(8, 24, 8), (std::vector<TileRun>{{8, 8}, {16, 8}}));
  EXPECT_EQ(halv::MiddleTiles(8, 11, 8), (std::vector<TileRun>{{8, 3}}));
  EXPECT_TRUE(halv::MiddleTiles(8, 8, 8).empty());   // no room
  EXPECT_TRUE(halv::MiddleTiles(20, 8, 8).empty());  // ends crossed in a narrow strip
  EXPECT_TRUE(halv::MiddleTiles(8, 40, 0).empty());  // no picture
}

TEST(StripLayout, ButtonsPostTheirMessages) {
  const uint32_t expected[] = {1114, 1115, 1116, 1117, 1118, 1119, 1120, 1121};
  for (int id = 1; id <= halv::kControlButtons; ++id) {
    EXPECT_EQ(halv::ControlButtonMessage(id), expected[id - 1]) << id;
    EXPECT_FALSE(halv::ControlButtonFile(id).empty());
  }
  EXPECT_EQ(halv::ControlButtonMessage(8), 1121u);  // Speed
  EXPECT_EQ(halv::ControlButtonFile(8), "btn/speed.bmp");
  EXPECT_EQ(halv::ControlButtonCaption(6), "Snapshot");
  for (int id : {0, 9, -1, 1114}) {
    EXPECT_EQ(halv::ControlButtonMessage(id), 0u) << id;
    EXPECT_TRUE(halv::ControlButtonFile(id).empty());
  }
}

TEST(StripLayout, ButtonRowX0) {
  struct Case {
    int width, left, right, total, x0;
  };
  const Case cases[] = {
      {400, 8, 8, 256, 72},  // centred: 8 + (400 - 16 - 256) / 2
      {401, 8, 8, 256, 72},  // the odd pixel goes right
      {272, 8, 8, 256, 8},   // exactly room
      {200, 8, 8, 256, 8},   // narrower than the row: starts at the left end, never left of it
      {0, 8, 8, 256, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(halv::ControlButtonsX0(c.width, c.left, c.right, c.total), c.x0) << c.width;
  }
}

class InfoTextTest : public ::testing::Test {
 protected:
  InfoTextTest() { tzset(); }  // after tz_ is set
  halv::testing::ScopedEnv tz_{"TZ", "UTC0"};
};

TEST_F(InfoTextTest, LongAndShortTexts) {
  const std::time_t t = 946720805;  // 2000-01-01 10:00:05 UTC
  const halv::InfoTexts texts = halv::MakeInfoTexts(t, " (x1)");
  EXPECT_EQ(texts.full, "  2000-01-01 10:00:05 (x1)");
  EXPECT_EQ(texts.short_form, "  10:00:05 (x1)");

  struct Case {
    int full_width, area_width;
    std::string shown;
  };
  const Case cases[] = {
      {150, 200, texts.full},
      {200, 200, texts.full},  // exactly fits
      {201, 200, texts.short_form},
      {150, 0, texts.short_form},  // no room at all: still the short one
  };
  for (const Case& c : cases) {
    EXPECT_EQ(halv::ChooseInfoText(texts, c.full_width, c.area_width), c.shown) << c.full_width;
  }
  EXPECT_EQ(halv::MakeInfoTexts(t, " (x1/16)").short_form, "  10:00:05 (x1/16)");
}

TEST(StripLayout, InfoTextRectTable) {
  struct Case {
    int width, height, left, right, text_height;
    TextRect rect;
  };
  const Case cases[] = {
      {300, 22, 8, 8, 16, {8, 3, 292, 19}},  // centred: (22 - 16) / 2
      {300, 22, 8, 8, 17, {8, 2, 292, 19}},
      {300, 22, 8, 8, 22, {8, 0, 292, 22}},  // as high as the strip: the strip's height
      {300, 22, 8, 8, 30, {8, 0, 292, 22}},  // higher: the strip's height
  };
  for (const Case& c : cases) {
    EXPECT_EQ(halv::InfoTextRect(c.width, c.height, c.left, c.right, c.text_height), c.rect)
        << c.text_height;
  }
  EXPECT_EQ(halv::InfoTextRect(300, 22, 8, 8, 16).Width(), 284);
}

}  // namespace
