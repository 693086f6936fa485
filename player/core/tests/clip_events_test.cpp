/*
 * Checks where jumps between events land and how event times become picture numbers, with fixed
 * times so that the expected numbers can be worked out by hand. The walking tests feed each answer
 * back in as the next position, while the mapping tests go through edge cases and extreme times.
 * The tests share constants but no changing state, so their order does not matter.
 */
#include "player/core/clip_events.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <limits>
#include <vector>

namespace halv {
namespace {

constexpr std::time_t kStart = 1'000'000'000;  // the record's 10:00:00
constexpr std::time_t kEnd = kStart + 60;      // 10:01:00
// This is 10,000,000 / 15 rounded down, so whole seconds still land on the expected picture: 5 s
// is 50,000,000 / 666,666 = 75.00008, cut to 75.
constexpr int64_t kFrameTime15 = 666666;       // 15 pictures a second, in 100-ns units

// Events 10:00:05-10:00:10 and 10:00:20-10:00:25.
const std::vector<RecordEvent> kTwoEvents = {{RecordEvent::kMotion, kStart + 5, kStart + 10},
                                             {RecordEvent::kMotion, kStart + 20, kStart + 25}};

TEST(ClipEventsTest, ForwardWalksFromGapToStartAndFromInsideToEnd) {
  const std::vector<int> expected = {5, 10, 20, 25, 60};
  std::time_t t = kStart;
  for (int seconds : expected) {
    // Each answer is the next starting point, so a jump from a boundary has to move on: from 5, an
    // event's start, to 10, its end, and from there to 20.
    t = JumpForwardTarget(kTwoEvents, t, kEnd);
    EXPECT_EQ(t - kStart, seconds);
  }
  // Inside an event and inside a gap, not only on the boundaries.
  EXPECT_EQ(JumpForwardTarget(kTwoEvents, kStart + 7, kEnd), kStart + 10);
  EXPECT_EQ(JumpForwardTarget(kTwoEvents, kStart + 15, kEnd), kStart + 20);
  // No event follows 40 s, so the clip's end is the target.
  EXPECT_EQ(JumpForwardTarget(kTwoEvents, kStart + 40, kEnd), kEnd);
}

TEST(ClipEventsTest, BackwardWalksFromInsideToStartAndFromGapToPreviousEnd) {
  const std::vector<int> expected = {25, 20, 10, 5, 0};
  // Starts in the gap after the second event. From that event's start at 20 the jump goes to the
  // previous end at 10.
  std::time_t t = kStart + 30;
  for (int seconds : expected) {
    t = JumpBackwardTarget(kTwoEvents, t, kStart);
    EXPECT_EQ(t - kStart, seconds);
  }
  EXPECT_EQ(JumpBackwardTarget(kTwoEvents, kStart + 7, kStart), kStart + 5);
  EXPECT_EQ(JumpBackwardTarget(kTwoEvents, kStart + 15, kStart), kStart + 10);
  // No event ends before 2 s, so the jump falls back to the clip's start.
  EXPECT_EQ(JumpBackwardTarget(kTwoEvents, kStart + 2, kStart), kStart);
}

TEST(ClipEventsTest, JumpsWithoutEventsGoToTheClipsEnds) {
  EXPECT_EQ(JumpForwardTarget({}, kStart + 10, kEnd), kEnd);
  EXPECT_EQ(JumpBackwardTarget({}, kStart + 10, kStart), kStart);
}

TEST(ClipEventsTest, MarksClampBeforeTheClipAndLastAtLeastOneFrameOn) {
  struct Case {
    const char* what;
    RecordEvent event;
    int64_t frame_time;
    EventMark mark;
  };
  // `last` is raised to first + 1 when it would not be greater: an event from 9 s to 4 s maps to
  // 135 and 60, so the mark is 135 to 136. At the 32-bit top `first` stops one below the largest
  // value, which leaves room for `last`.
  const Case cases[] = {
      {"5-10 s at 15 fps", {0, kStart + 5, kStart + 10}, kFrameTime15, {75, 150}},
      {"starts before the clip", {0, kStart - 30, kStart + 2}, kFrameTime15, {0, 30}},
      {"ends before the clip", {0, kStart - 30, kStart - 20}, kFrameTime15, {0, 1}},
      {"start and end in one frame", {0, kStart + 3, kStart + 3}, kFrameTime15, {45, 46}},
      {"end before start", {0, kStart + 9, kStart + 4}, kFrameTime15, {135, 136}},
      // One picture per 10 s: 5 s and 9 s fall in picture 0.
      {"frames coincide", {0, kStart + 5, kStart + 9}, 100'000'000, {0, 1}},
      // A frame time of one unit puts every second 10^7 pictures on: held at the 32-bit top.
      {"beyond the 32-bit range", {0, kStart + 4000, kStart + 5000}, 1, {0xFFFFFFFEu, 0xFFFFFFFFu}},
      {"huge frame time",
       {0, kStart + 5, kStart + 60},
       std::numeric_limits<int64_t>::max(),
       {0, 1}},
  };
  for (const Case& c : cases) {
    const std::vector<RecordEvent> one = {c.event};
    const auto marks = MapEventsToFrames(one, kStart, c.frame_time);
    // Has to stop the test on failure, since marks[0] below would read from an empty vector.
    ASSERT_EQ(marks.size(), 1u) << c.what;
    EXPECT_EQ(marks[0], c.mark) << c.what << ": " << marks[0].first << "-" << marks[0].last;
  }
  const auto two = MapEventsToFrames(kTwoEvents, kStart, kFrameTime15);
  EXPECT_EQ(two, (std::vector<EventMark>{{75, 150}, {300, 375}}));
}

TEST(ClipEventsTest, NoFrameTimeGivesNoMarksAndNoStep) {
  for (int64_t frame_time : {int64_t{0}, int64_t{-1}, std::numeric_limits<int64_t>::min()}) {
    EXPECT_TRUE(MapEventsToFrames(kTwoEvents, kStart, frame_time).empty()) << frame_time;
    EXPECT_EQ(FiveSecondStep(frame_time), 0) << frame_time;
  }
  // A clip start far from the events' 32-bit times must not overflow.
  const auto far = MapEventsToFrames(kTwoEvents, std::numeric_limits<std::time_t>::min(), 1);
  EXPECT_EQ(far, (std::vector<EventMark>{{0xFFFFFFFEu, 0xFFFFFFFFu}, {0xFFFFFFFEu, 0xFFFFFFFFu}}));
  // With the latest possible clip start both events lie before the clip, so both marks clamp to
  // its first picture.
  const auto late = MapEventsToFrames(kTwoEvents, std::numeric_limits<std::time_t>::max(), 1);
  EXPECT_EQ(late, (std::vector<EventMark>{{0, 1}, {0, 1}}));
}

TEST(ClipEventsTest, FiveSecondStep) {
  EXPECT_EQ(FiveSecondStep(kFrameTime15), 75);
  EXPECT_EQ(FiveSecondStep(400'000), 125);  // 25 fps
  EXPECT_EQ(FiveSecondStep(333'333), 150);  // 30 fps, truncated
  // One picture lasts 10 s, longer than the step, so the quotient is cut to 0.
  EXPECT_EQ(FiveSecondStep(100'000'000), 0);
  EXPECT_EQ(FiveSecondStep(1), 50'000'000);
}

}  // namespace
}  // namespace halv
