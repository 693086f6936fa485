// The viewer window's sizing arithmetic: fitting the screen, the minimum, the aspect ratio.
#include "viewer/core/viewer_sizing.h"

#include <gtest/gtest.h>

namespace halv::lindqvar {
namespace {

TEST(ViewerSizingTest, FitVideoSizeTable) {
  struct Case {
    PixelSize picture, around, screen, want_picture;
  } cases[] = {
      {{320, 240}, {30, 100}, {1024, 768}, {320, 240}},
      {{0, 0}, {30, 100}, {1024, 768}, {320, 240}},       // no format yet
      {{1280, 960}, {30, 100}, {1024, 768}, {890, 668}},  // too wide, then too tall
      {{1280, 720}, {30, 100}, {1024, 768}, {994, 559}},  // too wide only
      {{640, 960}, {30, 100}, {1024, 768}, {445, 668}},   // too tall only
  };
  for (const Case& c : cases) {
    const VideoFit fit = FitVideoSize(c.picture, c.around, c.screen);
    EXPECT_EQ(fit.picture, c.want_picture) << c.picture.cx << "x" << c.picture.cy;
    EXPECT_LE(fit.window.cx, c.screen.cx);
    EXPECT_LE(fit.window.cy, c.screen.cy);
    EXPECT_EQ(fit.window, (PixelSize{fit.picture.cx + 30, fit.picture.cy + 100}));
  }
  EXPECT_EQ(FitVideoSize({1280, 960}, {30, 100}, {1024, 768}).largest_picture,
            (PixelSize{890, 668}));
}

TEST(ViewerSizingTest, DraggingKeepsAspectMinimumAndLargest) {
  const PixelSize around{30, 100}, aspect{320, 240}, largest{890, 668};
  struct Case {
    SizingEdge edge;
    PixelRect dragged, want;
  } cases[] = {
      // A corner drag below 220 keeps 220 (and 165 by the aspect); the top-left corner moves.
      {SizingEdge::kTopLeft, {400, 300, 500, 500}, {250, 235, 500, 500}},
      {SizingEdge::kBottomRight, {0, 0, 100, 100}, {0, 0, 250, 265}},
      // The bottom edge below 150 keeps 150, the width follows.
      {SizingEdge::kBottom, {0, 0, 400, 120}, {0, 0, 230, 250}},
      // Plain right-edge drag: height by the aspect.
      {SizingEdge::kRight, {10, 10, 450, 200}, {10, 10, 450, 417}},
      // Past the largest: held to it.
      {SizingEdge::kRight, {0, 0, 2000, 300}, {0, 0, 920, 768}},
      {SizingEdge::kTop, {0, 0, 300, 2000}, {0, 1233, 920, 2000}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SizeWhileDragging(c.edge, c.dragged, aspect, around, largest), c.want)
        << static_cast<int>(c.edge);
  }
}

}  // namespace
}  // namespace halv::lindqvar
