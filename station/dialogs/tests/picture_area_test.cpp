#include "station/dialogs/picture_area.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using halv::PictureSize;

TEST(PictureArea, FitsTheVideoAndTheScreen) {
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

}  // namespace
