// The playback controller's steps, seeks, timers, the seek thread's coalescing and the event
// jumps, on a fake engine and a fake window.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "player/core/player_wnd.h"
#include "player/core/player_wnd_messages.h"
#include "player/core/tests/player_fixture.h"

namespace halv::testing_fakes {
namespace {

namespace ids = pelmoray;
using std::chrono::steady_clock;

// Polls `done` for at most two seconds.
template <typename Done>
bool PollFor(Done done) {
  const auto end = steady_clock::now() + std::chrono::seconds(2);
  while (!done()) {
    if (steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// ---- Steps and seeks ----

TEST_F(PlayerTest, StepsStayInsideTheClip) {
  Open(false);
  Wnd().StepFrames(1);
  ASSERT_EQ(view.seek_position, 2u);
  engine.ClearCalls();

  EXPECT_EQ(Wnd().StepFrames(-3), 0);
  EXPECT_EQ(view.seek_position, 1u);
  EXPECT_EQ(engine.Seeks(), (std::vector<EngineSeek>{{0, 1.0}}));

  // Past the end: the last picture, never the end of the clip (which would end and rewind it).
  EXPECT_EQ(Wnd().StepFrames(1000), 0);
  EXPECT_EQ(view.seek_position, 30u);
  EXPECT_EQ(engine.Seeks().back(), (EngineSeek{PictureNs(29), 1.0}));
  EXPECT_EQ(Wnd().Position(), PictureNs(29) / 100);
  EXPECT_EQ(Wnd().State(), CPlayerWnd::kStopped) << "a step does not start or stop the clip";
}

TEST_F(PlayerTest, SeekToFrameZeroDoesNothing) {
  Open(false);
  engine.ClearCalls();
  EXPECT_EQ(Wnd().SeekToFrame(0), 0);
  EXPECT_TRUE(engine.Calls().empty());
  Wnd().CloseClip();
  EXPECT_EQ(Wnd().SeekToFrame(0), 0);
  EXPECT_EQ(Wnd().SeekToFrame(1), -1);
  EXPECT_EQ(Wnd().StepFrames(1), -1);
}

TEST_F(PlayerTest, SeeksLandOnThePictureStartsTheDemuxerStamps) {
  // An hour at 29.97 pictures a second: (n - 1) x the rounded picture time would fall short of
  // the picture's start and show the picture before it.
  SetPictures(107'892, 30'000, 1'001);
  Open(false);
  for (const int64_t frame : {2, 1000, 54'321, 107'892}) {
    SCOPED_TRACE(frame);
    ASSERT_EQ(Wnd().SeekToFrame(frame), 0);
    EXPECT_EQ(engine.Seeks().back().ns, PictureNs(static_cast<uint64_t>(frame - 1)));
  }
  EXPECT_LT((107'892 - 1) * Wnd().FrameTime() * 100, PictureNs(107'891));
}

TEST_F(PlayerTest, SeekToPositionIsClampedToTheClip) {
  Open(false);
  ASSERT_EQ(Wnd().SeekToPosition(-5), 0);
  EXPECT_EQ(engine.Seeks().back().ns, 0);
  ASSERT_EQ(Wnd().SeekToPosition(Wnd().Duration()), 0);
  EXPECT_EQ(engine.Seeks().back().ns, PictureNs(29));
  ASSERT_EQ(Wnd().SeekToPosition(1'000'000'000), 0);
  EXPECT_EQ(engine.Seeks().back().ns, PictureNs(29));
  ASSERT_EQ(Wnd().SeekToPosition(10'000'000), 0);  // 1 s
  EXPECT_EQ(engine.Seeks().back().ns, 1'000'000'000);
  EXPECT_EQ(Wnd().ShownTime(), kClipStart + 1);
  EXPECT_EQ(view.shown, kClipStart + 1);
}

TEST_F(PlayerTest, StepWhileRunningPausesFirst) {
  Open(true);
  engine.ClearCalls();
  Wnd().StepFrames(5);
  EXPECT_EQ(Wnd().State(), CPlayerWnd::kPaused);
  EXPECT_FALSE(TimersRun());
  const auto calls = engine.Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "Pause");
  EXPECT_EQ(calls[1], "Seek " + std::to_string(PictureNs(5)));
  // Play then runs it (a step left the pipeline paused, not in a state Play would only pause).
  Wnd().PlayCommand(CPlayerWnd::kPlay);
  EXPECT_EQ(Wnd().State(), CPlayerWnd::kRunning);
}

TEST_F(PlayerTest, RefusedSeekChangesNothing) {
  Open(false);
  Wnd().StepFrames(4);
  engine.refused_rates = {1.0};
  EXPECT_EQ(Wnd().StepFrames(4), -1);
  EXPECT_EQ(view.seek_position, 5u);
  EXPECT_EQ(Wnd().Position(), PictureNs(4) / 100);
}

// ---- Timers ----

TEST_F(PlayerTest, PositionTimerRunsNoFasterThanHalfASecond) {
  const struct {
    uint32_t rate, scale;
    int64_t period;
  } cases[] = {{15, 1, 500}, {2, 1, 500}, {1, 1, 1000}, {1, 3, 3000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.period);
    SetPictures(30, c.rate, c.scale);
    log.clear();
    Open(true);
    EXPECT_EQ(Count("SetTimer 53 " + std::to_string(c.period)), 1);
    EXPECT_EQ(Count("SetTimer 52 1000"), 1);
    Wnd().PlayCommand(CPlayerWnd::kPlay);
    EXPECT_EQ(Count("KillTimer 53"), 1);
    EXPECT_EQ(Count("KillTimer 52"), 1);
  }
}

TEST_F(PlayerTest, TimersShowTheEnginePosition) {
  Open(true);
  engine.SetPositionNs(PictureNs(14));  // 0.93 s
  AdvanceMs(500);
  EXPECT_EQ(view.seek_position, 15u);
  EXPECT_EQ(view.shown, kClipStart) << "the clock ticks every second only";

  engine.SetPositionNs(1'400'000'000);  // picture 21 (from 1.4 s)
  AdvanceMs(500);
  EXPECT_EQ(view.seek_position, 22u);
  // The clock shows the position read last, without asking the engine.
  engine.SetPositionNs(-1);
  AdvanceMs(1000);
  EXPECT_EQ(view.shown, kClipStart + 1);
  EXPECT_EQ(view.seek_position, 22u);

  engine.SetPositionNs(2'000'000'000);  // at the end: the last position
  AdvanceMs(500);
  EXPECT_EQ(view.seek_position, 30u);
}

// ---- The seek bar's drags ----

TEST_F(PlayerTest, DragsCoalesceIntoOnePendingSeekToTheNewestPosition) {
  Open(true);
  engine.ClearCalls();
  engine.HoldSeeks();
  view.seek_position = 5;
  Wnd().OnNavigatorMoved();
  EXPECT_EQ(Wnd().State(), CPlayerWnd::kPaused);
  EXPECT_FALSE(TimersRun());
  ASSERT_TRUE(engine.WaitForHeldSeek());

  // The first seek is held in the engine; the moves meanwhile must return at once.
  const auto begin = steady_clock::now();
  for (uint32_t position = 6; position <= 25; ++position) {
    view.seek_position = position;
    Wnd().OnNavigatorMoved();
  }
  EXPECT_LT(steady_clock::now() - begin, std::chrono::seconds(1));
  engine.ReleaseSeeks();

  ASSERT_TRUE(PollFor([&] { return Wnd().SeekThreadSeeks() >= 2; }));
  // Give a wrongly queued third seek the chance to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(engine.hold_timed_out);
  EXPECT_EQ(Wnd().SeekThreadSeeks(), 2u);
  EXPECT_EQ(engine.Seeks(), (std::vector<EngineSeek>{{PictureNs(4), 1.0}, {PictureNs(24), 1.0}}));
  EXPECT_EQ(Wnd().Position(), PictureNs(24) / 100);

  // The thread only posts; the GUI thread shows the time.
  Drain();
  EXPECT_EQ(view.shown, kClipStart + 1);
  EXPECT_EQ(Wnd().State(), CPlayerWnd::kPaused);
}

TEST_F(PlayerTest, CloseWaitsForASeekInProgress) {
  Open(false);
  engine.HoldSeeks();
  view.seek_position = 10;
  Wnd().OnNavigatorMoved();
  ASSERT_TRUE(engine.WaitForHeldSeek());

  std::thread closer([&] { Wnd().CloseClip(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto before = engine.Calls();
  EXPECT_EQ(std::count(before.begin(), before.end(), "Close"), 0);
  engine.ReleaseSeeks();
  closer.join();

  const auto calls = engine.Calls();
  const auto done = std::find(calls.begin(), calls.end(), "Seek done");
  const auto close = std::find(calls.begin(), calls.end(), "Close");
  ASSERT_NE(close, calls.end());
  EXPECT_LT(done, close);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Seek ended after Close"), 0);
  Drain();  // the report of a clip closed since changes nothing
  EXPECT_FALSE(Wnd().IsOpen());
}

TEST_F(PlayerTest, DestructionLetsASeekFinish) {
  Open(false);
  engine.HoldSeeks();
  view.seek_position = 10;
  Wnd().OnNavigatorMoved();
  ASSERT_TRUE(engine.WaitForHeldSeek());
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    engine.ReleaseSeeks();
  });
  Destroy();
  releaser.join();
  const auto calls = engine.Calls();
  EXPECT_EQ(calls.back(), "Close");
  EXPECT_FALSE(engine.hold_timed_out);
}

// ---- Event jumps ----

TEST_F(PlayerTest, JumpsWithoutEventsStepFiveSeconds) {
  SetPictures(300, 15, 1);  // 20 s
  for (const bool running : {false, true}) {
    SCOPED_TRACE(running ? "running" : "paused");
    Open(running);
    if (!running) Wnd().PlayCommand(CPlayerWnd::kPause);
    Wnd().Forward();
    EXPECT_EQ(view.seek_position, 76u);  // 50'000'000 / 666'666 = 75 pictures
    Wnd().Forward();
    EXPECT_EQ(view.seek_position, 151u);
    Wnd().Backward();
    EXPECT_EQ(view.seek_position, 76u);
    EXPECT_EQ(engine.Seeks().back().ns, PictureNs(75));
    EXPECT_EQ(Wnd().State(), running ? CPlayerWnd::kRunning : CPlayerWnd::kPaused);
    EXPECT_EQ(engine.Playing(), running);
    EXPECT_EQ(TimersRun(), running);
  }
}

TEST_F(PlayerTest, JumpsBetweenEvents) {
  // A minute from 10:00:00 with events 10:00:05-10 and 10:00:20-25.
  SetPictures(900, 15, 1);
  facts.events.Append(
      {0, static_cast<uint32_t>(kClipStart + 5), static_cast<uint32_t>(kClipStart + 10)});
  facts.events.Append(
      {0, static_cast<uint32_t>(kClipStart + 20), static_cast<uint32_t>(kClipStart + 25)});
  Open(false);
  ASSERT_EQ(view.marks.size(), 2u);
  EXPECT_EQ(view.marks[0], (EventMark{75, 150}));

  for (const int64_t second : {5, 10, 20, 25}) {
    Wnd().Forward();
    EXPECT_EQ(engine.Seeks().back().ns, second * 1'000'000'000);
    EXPECT_EQ(view.seek_position, static_cast<uint32_t>(second * 15 + 1));
    EXPECT_EQ(Wnd().ShownTime(), kClipStart + second);
  }
  Wnd().Forward();  // past the last event: the clip's end, held at its last picture
  EXPECT_EQ(engine.Seeks().back().ns, PictureNs(899));
  EXPECT_EQ(view.seek_position, 900u);

  ASSERT_EQ(Wnd().SeekToPosition(300'000'000), 0);  // 10:00:30
  for (const int64_t second : {25, 20, 10, 5, 0}) {
    Wnd().Backward();
    EXPECT_EQ(engine.Seeks().back().ns, second * 1'000'000'000);
    EXPECT_EQ(Wnd().ShownTime(), kClipStart + second);
  }
  EXPECT_EQ(view.seek_position, 1u);
  EXPECT_EQ(Wnd().State(), CPlayerWnd::kStopped);
}

TEST_F(PlayerTest, RunningClipJumpsAndRunsOn) {
  SetPictures(900, 15, 1);
  facts.events.Append(
      {0, static_cast<uint32_t>(kClipStart + 5), static_cast<uint32_t>(kClipStart + 10)});
  Open(true);
  engine.ClearCalls();
  Wnd().Forward();
  EXPECT_EQ(Wnd().State(), CPlayerWnd::kRunning);
  EXPECT_TRUE(engine.Playing());
  EXPECT_EQ(engine.Calls(),
            (std::vector<std::string>{"Pause", "Seek 5000000000", "Seek done", "Play"}));
}

}  // namespace
}  // namespace halv::testing_fakes
