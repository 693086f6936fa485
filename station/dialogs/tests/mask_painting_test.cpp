#include "station/dialogs/mask_painting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using halv::MaskCell;
using halv::MotionMask;
using halv::PicturePoint;
using halv::PictureSize;

// Whether video pixel (x, y), y counted from the top, is ignored; no mask watches everything.
bool Ignored(const std::optional<MotionMask>& mask, int32_t x, int32_t y) {
  return mask && mask->At(x, mask->Height() - 1 - y) == halv::kMaskIgnored;
}

TEST(MaskPainting, AreaPointsMapOntoVideoPixelsAndEdgesStayInside) {
  struct Case {
    PicturePoint point;
    PictureSize area, video;
    std::optional<PicturePoint> pixel;
  } cases[] = {
      {{0, 0}, {352, 288}, {320, 240}, PicturePoint{0, 0}},
      {{175, 144}, {352, 288}, {320, 240}, PicturePoint{159, 120}},
      {{176, 144}, {352, 288}, {320, 240}, PicturePoint{160, 120}},
      {{352, 288}, {352, 288}, {320, 240}, PicturePoint{319, 239}},  // the edges themselves
      {{352, 288}, {352, 288}, {1920, 1080}, PicturePoint{1919, 1079}},
      {{353, 10}, {352, 288}, {320, 240}, std::nullopt},
      {{10, -1}, {352, 288}, {320, 240}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(halv::VideoPointAt(c.point, c.area, c.video), c.pixel)
        << c.point.x << "," << c.point.y;
  }
}

TEST(MaskPainting, CellsFollowTheGridAndAreCutAtTheVideoEdge) {
  struct Case {
    PicturePoint p;
    int grid;
    PictureSize video;
    MaskCell cell;
  } cases[] = {
      {{45, 30}, 20, {320, 240}, {40, 20, 60, 40}},
      {{329, 249}, 20, {330, 250}, {320, 240, 330, 250}},
      {{0, 0}, 4, {330, 250}, {0, 0, 4, 4}},
      {{7, 7}, 2, {330, 250}, {4, 4, 8, 8}},  // below the smallest grid: 4
  };
  for (const Case& c : cases) EXPECT_EQ(halv::CellAt(c.p, c.grid, c.video), c.cell);
}

TEST(MaskPainting, PaintingACellWritesItsRowsBottomUp) {
  const PictureSize video{320, 240};
  std::optional<MotionMask> mask;
  halv::PaintCell(mask, video, halv::CellAt({45, 30}, 20, video), halv::kMaskIgnored);
  ASSERT_TRUE(mask.has_value());
  // Video rows 20..39 lie in memory rows 200..219.
  for (int32_t row = 0; row < 240; ++row) {
    for (int32_t x = 0; x < 320; ++x) {
      const bool inside = row >= 200 && row <= 219 && x >= 40 && x < 60;
      ASSERT_EQ(mask->At(x, row), inside ? 0 : 255) << x << "," << row;
    }
  }
}

TEST(MaskPainting, StrokesCoverEveryCellTheyCrossEachOnce) {
  const PictureSize video{320, 240};
  // Along the top half of the first cell row, over the left half of the picture.
  std::vector<MaskCell> row = halv::StrokeCells({0, 10}, {159, 10}, 20, video);
  ASSERT_EQ(row.size(), 8u);
  for (size_t i = 0; i < row.size(); ++i)
    EXPECT_EQ(row[i],
              (MaskCell{static_cast<int32_t>(i) * 20, 0, static_cast<int32_t>(i) * 20 + 20, 20}));
  // One fast move across the whole picture leaves no gap between consecutive cells.
  const std::vector<MaskCell> diagonal = halv::StrokeCells({0, 0}, {319, 239}, 8, video);
  ASSERT_GE(diagonal.size(), 40u);
  EXPECT_EQ(diagonal.front(), (MaskCell{0, 0, 8, 8}));
  EXPECT_EQ(diagonal.back(), (MaskCell{312, 232, 320, 240}));
  for (size_t i = 1; i < diagonal.size(); ++i) {
    EXPECT_LE(std::abs(diagonal[i].left - diagonal[i - 1].left), 8) << i;
    EXPECT_LE(std::abs(diagonal[i].top - diagonal[i - 1].top), 8) << i;
  }
}

TEST(MaskPainting, AMaskLeftAllWatchedIsDropped) {
  struct Case {
    std::string name;
    PictureSize video;
    bool mask_all_first;
  } cases[] = {
      {"one cell painted back", {320, 240}, false},
      {"everything masked, then every cell painted back", {330, 250}, true},  // padded rows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<MotionMask> mask;
    // Watching needs no mask: painting it without one changes nothing.
    halv::PaintCell(mask, c.video, {0, 0, 20, 20}, halv::kMaskWatched);
    EXPECT_FALSE(mask.has_value());
    // Masks then paints back every masked cell; the mask lasts until the last one.
    std::vector<MaskCell> masked;
    if (c.mask_all_first) {
      halv::MaskAll(mask, c.video);
      ASSERT_TRUE(mask.has_value());
      EXPECT_TRUE(Ignored(mask, c.video.width - 1, c.video.height - 1));
      for (int32_t y = 0; y < c.video.height; y += 20) {
        for (int32_t x = 0; x < c.video.width; x += 20)
          masked.push_back(halv::CellAt({x, y}, 20, c.video));
      }
    } else {
      masked.push_back({0, 0, 20, 20});
      halv::PaintCell(mask, c.video, masked.back(), halv::kMaskIgnored);
    }
    for (const MaskCell& cell : masked) {
      ASSERT_TRUE(mask.has_value()) << cell.left << "," << cell.top;
      halv::PaintCell(mask, c.video, cell, halv::kMaskWatched);
    }
    EXPECT_FALSE(mask.has_value());
  }
}

}  // namespace
