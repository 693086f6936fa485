#include "player/core/navigator_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

using halv::EventMark;
using halv::MarkRun;
using halv::NavigatorLayout;
using halv::XSpan;

// Sleft 8, SRight 8, previous and next 16, thumb 12: in a bar 300 wide the track runs from 24 to
// the thumb maximum 264 (240 wide), the next button at 276.
constexpr halv::NavigatorPieces kPieces{8, 8, 16, 16, 12};

NavigatorLayout Layout(uint32_t range, int width = 300) {
  return halv::LayOutNavigator(width, range, kPieces);
}

TEST(NavigatorLayout, TrackFromThePieces) {
  const NavigatorLayout layout = Layout(101);
  EXPECT_EQ(layout.track_left, 24);
  EXPECT_EQ(layout.next_x, 276);
  EXPECT_EQ(layout.thumb_max, 264);
  EXPECT_EQ(layout.track_width, 240);
  EXPECT_DOUBLE_EQ(layout.step, 2.4);

  // A range of 0 counts as 1, and 1 has no steps.
  for (uint32_t range : {0u, 1u}) {
    const NavigatorLayout one = Layout(range);
    EXPECT_EQ(one.range, 1u);
    EXPECT_EQ(one.step, 0.0);
  }
}

TEST(NavigatorLayout, ThumbXTable) {
  struct Case {
    uint32_t range;
    uint32_t position;
    int width;
    int x;
  };
  const Case cases[] = {
      {101, 1, 300, 24},     // first picture: track left
      {101, 2, 300, 26},     // 24 + 2.4, truncated
      {101, 51, 300, 144},   // the middle
      {101, 100, 300, 261},  // 24 + 99 x 2.4 = 261.6
      {101, 101, 300, 264},  // N: the thumb maximum
      {101, 500, 300, 264},  // beyond N as N
      {101, 0, 300, 24},     // 0 is never left of track left
      {1, 1, 300, 264},      // a range of 1 keeps the thumb at its rightmost place
      {1, 0, 300, 24},
      {100, 50, 40, 24},  // a bar narrower than its pieces: thumb maximum left of track left
      {100, 100, 40, 4},
      {std::numeric_limits<uint32_t>::max(), std::numeric_limits<uint32_t>::max() - 1, 300, 263},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(halv::ThumbX(Layout(c.range, c.width), c.position), c.x)
        << "range " << c.range << " position " << c.position << " width " << c.width;
  }
}

TEST(NavigatorLayout, PositionFromXTable) {
  struct Case {
    uint32_t range;
    int width;
    int x;
    int grab;
    uint32_t position;
  };
  const Case cases[] = {
      {101, 300, 24, 0, 1},      // track left
      {101, 300, -500, 0, 1},    // dragged past the left end
      {101, 300, 30, 6, 1},      // the grab is taken off
      {101, 300, 144, 0, 51},    // 120 / 240 x 101 + 1 = 51.5
      {101, 300, 264, 0, 101},   // the thumb maximum: N
      {101, 300, 5000, 0, 101},  // dragged past the right end
      {101, 300, std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), 101},
      {1, 300, 200, 0, 1},    // a range of 1 has one position
      {100, 40, 10, 0, 1},    // no track: left of it 1 ...
      {100, 40, 30, 0, 100},  // ... on it and beyond N
      {100, 60, 30, 0, 100},  // a track of width 0 (thumb maximum = track left = 24)
  };
  for (const Case& c : cases) {
    EXPECT_EQ(halv::PositionFromX(Layout(c.range, c.width), c.x, c.grab), c.position)
        << "range " << c.range << " width " << c.width << " x " << c.x << " grab " << c.grab;
  }
}

TEST(NavigatorLayout, PositionAndThumbAgreeAtTheEnds) {
  for (uint32_t range : {2u, 3u, 7u, 100u, 100000u}) {
    const NavigatorLayout layout = Layout(range);
    EXPECT_EQ(halv::PositionFromX(layout, halv::ThumbX(layout, 1), 0), 1u) << range;
    EXPECT_EQ(halv::PositionFromX(layout, halv::ThumbX(layout, range), 0), range) << range;
  }
}

TEST(NavigatorLayout, StepsClampAtTheEnds) {
  EXPECT_EQ(halv::NextPosition(99, 100), 100u);   // N - 1 -> N
  EXPECT_EQ(halv::NextPosition(100, 100), 100u);  // N stays N
  EXPECT_EQ(halv::NextPosition(1, 1), 1u);
  EXPECT_EQ(halv::PreviousPosition(2), 1u);
  EXPECT_EQ(halv::PreviousPosition(1), 1u);  // 1 stays 1
  EXPECT_EQ(halv::PreviousPosition(0), 1u);

  const NavigatorLayout layout = Layout(100);
  EXPECT_EQ(halv::ClampPosition(0, layout), 1u);
  EXPECT_EQ(halv::ClampPosition(100, layout), 100u);
  EXPECT_EQ(halv::ClampPosition(101, layout), 100u);
}

TEST(NavigatorLayout, ButtonStateTransitions) {
  struct Case {
    int state;
    int request;
    int result;
  };
  const Case cases[] = {
      {1, 5, 2}, {3, 5, 4},  {2, 5, 2}, {4, 5, 4}, {0, 5, 0},  // hover on
      {2, 6, 1}, {4, 6, 3},  {1, 6, 1}, {3, 6, 3}, {0, 6, 0},  // hover off
      {1, 0, 0}, {0, 4, 4},  {4, 1, 1}, {2, 3, 3},             // set
      {2, 7, 2}, {3, -1, 3},                                   // others change nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(halv::NextNavState(c.state, c.request), c.result)
        << "state " << c.state << " request " << c.request;
  }
}

TEST(NavigatorLayout, UncoveredStripTable) {
  struct Case {
    int from;
    int to;
    std::optional<XSpan> strip;
  };
  const int w = 12;
  const Case cases[] = {
      {50, 50, std::nullopt},   // no move
      {50, 45, XSpan{57, 6}},   // left, overlapping: from b + w, a - b + 1 wide
      {50, 55, XSpan{50, 5}},   // right, overlapping: from a, b - a wide
      {50, 20, XSpan{50, 12}},  // far left: the whole old place
      {50, 62, XSpan{50, 12}},  // right by exactly the width: no overlap
      {50, 38, XSpan{50, 12}},  // left by exactly the width
  };
  for (const Case& c : cases) {
    EXPECT_EQ(halv::UncoveredStrip(c.from, c.to, w), c.strip) << c.from << " -> " << c.to;
  }
}

TEST(NavigatorLayout, MarksOnlyWithMarks) {
  const NavigatorLayout layout = Layout(101);
  EXPECT_FALSE(halv::EventMarkRuns(layout, 12, {}).line.has_value());
  EXPECT_TRUE(halv::EventMarkRuns(layout, 12, {}).marks.empty());

  const std::vector<EventMark> marks = {
      {0, 0},      // one picture: one pixel at track left + half the thumb
      {10, 20},    // 30 + 24 = 54 .. 30 + 48 = 78
      {99, 100},   // 30 + 237.6 = 267 .. 30 + 240 = 270 (the line's end)
      {90, 5000},  // beyond the clip: cut at the line's end
      {20, 10},    // given backwards
      {4000000000u, 4000000000u},
  };
  const halv::MarkRuns runs = halv::EventMarkRuns(layout, 12, marks);
  ASSERT_TRUE(runs.line.has_value());
  EXPECT_EQ(*runs.line, (MarkRun{30, 270}));
  const std::vector<MarkRun> expected = {{30, 30},   {54, 78}, {267, 270},
                                         {246, 270}, {54, 78}, {270, 270}};
  EXPECT_EQ(runs.marks, expected);

  // A range of 1: every mark at the line's start.
  const halv::MarkRuns one = halv::EventMarkRuns(Layout(1), 12, std::vector<EventMark>{{0, 3}});
  ASSERT_EQ(one.marks.size(), 1u);
  EXPECT_EQ(one.marks[0], (MarkRun{30, 30}));

  // A bar too narrow for a track draws nothing.
  EXPECT_FALSE(halv::EventMarkRuns(Layout(100, 40), 12, marks).line.has_value());
}

}  // namespace
