// The playback controller's open and close, play state machine, rate, zoom, sound, snapshot and
// engine notices, on a fake engine and a fake window.
#include "player/core/player_wnd.h"

#include <gtest/gtest.h>

#include "common/bitmap_info.h"
#include "player/core/player_wnd_messages.h"
#include "player/core/tests/player_fixture.h"

namespace halv::testing_fakes {
namespace {

namespace ids = pelmoray;

// ---- The play state machine ----

struct StateCase {
  // Becomes the last part of the test's name, so it must be unique among the rows and hold only
  // letters, digits and underscores.
  const char* name;
  int from;  // 0 stopped, 1 paused, 2 running
  // As the rows below number them: 1 play, 2 pause, 3 stop.
  int command;
  int expected;
  const char* engine_call;  // what the engine is told; "" nothing
};

// Each row runs as its own test on a fresh fixture, so no state carries over from one row to the
// next.
class PlayStateTest : public PlayerTest, public ::testing::WithParamInterface<StateCase> {};

// Brings the clip into the row's start state, sends one command, then checks the state, the
// engine, the timers and the shown time together.
TEST_P(PlayStateTest, FollowsTheTable) {
  const StateCase& c = GetParam();
  Open(c.from == CPlayerWnd::kRunning);
  // Open gives only stopped or running; paused is reached by pausing a stopped clip, which is
  // itself the PauseStopped row.
  if (c.from == CPlayerWnd::kPaused) Wnd().PlayCommand(CPlayerWnd::kPause);
  ASSERT_EQ(Wnd().State(), c.from);
  // Forgets the calls that the setup made, so that the first call left is the command's own.
  engine.ClearCalls();
  // A zero that no redraw would leave behind: if the command skips the Info time, it is still
  // there at the end.
  view.shown = 0;

  Wnd().PlayCommand(c.command);

  EXPECT_EQ(Wnd().State(), c.expected);
  const auto calls = engine.Calls();
  if (std::string(c.engine_call).empty()) {
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(calls.empty()) << calls.front();
  } else {
    ASSERT_FALSE(calls.empty());
    // Only the first call is compared, since a command may go on: stopping a running clip pauses
    // the engine and then seeks to the start.
    EXPECT_EQ(calls.front(), c.engine_call);
  }
  EXPECT_EQ(TimersRun(), c.expected == CPlayerWnd::kRunning);
  EXPECT_NE(view.shown, 0) << "every command redraws the Info time";
}

// Play also works as a toggle and pauses a running clip. Stop ends in paused, not stopped, unless
// the clip was stopped already, in which case the engine hears nothing.
INSTANTIATE_TEST_SUITE_P(Commands, PlayStateTest,
                         ::testing::Values(StateCase{"PlayStopped", 0, 1, 2, "Play"},
                                           StateCase{"PlayPaused", 1, 1, 2, "Play"},
                                           StateCase{"PlayRunningPauses", 2, 1, 1, "Pause"},
                                           StateCase{"PauseStopped", 0, 2, 1, "Pause"},
                                           StateCase{"PausePausedDoesNothing", 1, 2, 1, ""},
                                           StateCase{"PauseRunning", 2, 2, 1, "Pause"},
                                           StateCase{"StopStoppedDoesNothing", 0, 3, 0, ""},
                                           StateCase{"StopPaused", 1, 3, 1, "Pause"},
                                           StateCase{"StopRunning", 2, 3, 1, "Pause"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Stop must do the same from running and from paused: one seek to 0 at the rate in force, here x
// 2, with the bar, the clock and the position all back at the start.
TEST_F(PlayerTest, StopRestsPausedOnTheFirstPictureAtTheKeptRate) {
  for (const bool running : {false, true}) {
    SCOPED_TRACE(running ? "from running" : "from paused");
    Open(true);
    Wnd().OnSpeedCommand(32776);  // x 2
    Wnd().PlayCommand(CPlayerWnd::kPause);
    Wnd().StepFrames(9);
    // The step left the clip paused at picture 10 (1 + 9), so the running case has to start it
    // again.
    if (running) Wnd().PlayCommand(CPlayerWnd::kPlay);
    // Long enough for both timers to fire when the clip runs; they must still show picture 10
    // before the stop is tested.
    AdvanceMs(1000);
    ASSERT_EQ(view.seek_position, 10u);
    engine.ClearCalls();

    Wnd().PlayCommand(CPlayerWnd::kStop);

    EXPECT_EQ(Wnd().State(), CPlayerWnd::kPaused);
    EXPECT_EQ(view.seek_position, 1u);
    EXPECT_EQ(Wnd().Position(), 0);
    EXPECT_EQ(Wnd().ShownTime(), kClipStart);
    EXPECT_EQ(view.shown, kClipStart);
    EXPECT_FALSE(TimersRun());
    EXPECT_EQ(engine.Seeks(), (std::vector<EngineSeek>{{0, 2.0}}));
    EXPECT_FALSE(engine.Playing());
  }
}

// The step pauses the clip at picture 21, so Play is needed before the end is reported. The rewind
// then has a visible distance to cover.
TEST_F(PlayerTest, EndOfStreamRewindsAndRests) {
  Open(true);
  Wnd().StepFrames(20);
  Wnd().PlayCommand(CPlayerWnd::kPlay);
  engine.Notify(PlaybackNotice::kEndOfStream, "");
  EXPECT_EQ(Wnd().State(), CPlayerWnd::kRunning) << "notices act on the GUI thread only";
  // Notify only queues the notice; Drain delivers it, and only then does the state change.
  Drain();
  EXPECT_EQ(Wnd().State(), CPlayerWnd::kPaused);
  EXPECT_EQ(view.seek_position, 1u);
  EXPECT_EQ(Wnd().ShownTime(), kClipStart);
  EXPECT_FALSE(TimersRun());
  EXPECT_EQ(engine.Seeks().back(), (EngineSeek{0, 1.0}));
}

// An error notice closes the clip it belongs to, as the next test shows. Applied to whichever clip
// is open, this one would close the second.
TEST_F(PlayerTest, NoticeOfAClipClosedSinceIsDropped) {
  Open(true);
  engine.Notify(PlaybackNotice::kError, "stale");
  Open(true);  // reopening closes the first clip before its notice is delivered
  Drain();
  EXPECT_TRUE(Wnd().IsOpen());
  EXPECT_EQ(Wnd().State(), CPlayerWnd::kRunning);
}

// An error in mid-play has to leave everything as closed, and the status text must name both the
// engine's reason and the clip's path.
TEST_F(PlayerTest, EngineErrorClosesTheClipAndSaysWhy) {
  Open(true);
  engine.Notify(PlaybackNotice::kError, "Internal data stream error.");
  Drain();
  EXPECT_FALSE(Wnd().IsOpen());
  EXPECT_EQ(Wnd().State(), CPlayerWnd::kClosed);
  EXPECT_FALSE(engine.IsOpen());
  EXPECT_FALSE(TimersRun());
  EXPECT_FALSE(view.clip_open);
  EXPECT_NE(view.status_text.find("Internal data stream error."), std::string::npos);
  EXPECT_NE(view.status_text.find(kClipPath), std::string::npos);
}

// ---- Opening ----

TEST_F(PlayerTest, AutoPlayOffOpensStoppedOnTheFirstPicture) {
  Open(false);
  EXPECT_EQ(Wnd().State(), CPlayerWnd::kStopped);
  // Even without playing, one seek to 0 is made, at the normal rate.
  EXPECT_EQ(engine.Seeks(), (std::vector<EngineSeek>{{0, 1.0}}));
  EXPECT_EQ(Count("SetTimer 53 500"), 0);
  EXPECT_FALSE(engine.Playing());
  // The bar counts pictures from 1, so 30 pictures give the range 30 and the first picture is
  // position 1.
  EXPECT_EQ(view.range, 30u);
  EXPECT_EQ(view.seek_position, 1u);
  EXPECT_TRUE(view.clip_open);
  EXPECT_EQ(view.shown, kClipStart);
  // 30 pictures at 15 a second last 2 s.
  EXPECT_EQ(Wnd().EndTime(), kClipStart + 2);
  EXPECT_EQ(Wnd().Frames(), 30);
  // In units of 100 ns, rounded down: 10'000'000 / 15 = 666'666.
  EXPECT_EQ(Wnd().FrameTime(), 666'666);
}

TEST_F(PlayerTest, AutoPlayOnOpensRunning) {
  Open(true);
  EXPECT_EQ(Wnd().State(), CPlayerWnd::kRunning);
  EXPECT_TRUE(engine.Playing());
  EXPECT_TRUE(TimersRun());
}

// The rate outlives the clip, while zoom state and the user's mute mark start afresh with each
// one.
TEST_F(PlayerTest, ReopeningKeepsTheRateAndResetsZoomAndSound) {
  Open(true);
  Wnd().OnSpeedCommand(32776);  // x 2
  Wnd().ToggleZoom();
  Wnd().ToggleMute();
  ASSERT_EQ(Wnd().ZoomState(), 2);
  ASSERT_TRUE(Wnd().IsMuted());
  engine.ClearCalls();

  Open(false);

  EXPECT_EQ(Wnd().GetRate(), 2.0);
  EXPECT_EQ(Wnd().SpeedSuffix(), " (x2)");
  EXPECT_EQ(view.speed_text, " (x2)");
  EXPECT_EQ(Wnd().ZoomState(), 1);
  EXPECT_EQ(view.video_width, 176);
  EXPECT_FALSE(Wnd().IsMuted());
  // The user's mark is off again, but the rate is still x 2, and that alone keeps the engine
  // silent.
  EXPECT_TRUE(engine.Muted()) << "sound plays at x 1 only";
  for (const EngineSeek& s : engine.Seeks()) EXPECT_EQ(s.rate, 2.0);
  // The loop above passes on an empty list, so this makes sure that there was a seek to check.
  EXPECT_FALSE(engine.Seeks().empty());
}

// A record whose AVI headers cannot be read is refused before the media framework is asked (which
// would wait in vain for its first picture); a file of another kind is left to the framework.
TEST_F(PlayerTest, ARecordWithUnreadableHeadersIsRefusedAtOnce) {
  // Counts how often the engine was asked to open this very path, whatever came of it.
  const auto opened = [this](const std::string& path) {
    const auto calls = engine.Calls();
    return std::count(calls.begin(), calls.end(), "Open " + path);
  };
  facts_result = 0;
  EXPECT_EQ(Wnd().OpenRecord(kClipPath, kClipStart), -1);
  EXPECT_EQ(opened(kClipPath), 0);
  EXPECT_FALSE(view.status_text.empty());

  const std::string other = "/media/film.mkv";
  // The result is left unchecked: what counts is that the engine was asked, although the headers
  // are still unreadable here.
  Wnd().OpenRecord(other, kClipStart);
  EXPECT_EQ(opened(other), 1);
}

// Each case starts with a clip already running, so a refused open must also leave the earlier clip
// closed, not playing on.
TEST_F(PlayerTest, ClipsThatCannotBePlayedAreRefusedAndReported) {
  struct Case {
    const char* name;
    int open_result;
    uint64_t pictures;
    std::string path;
  };
  // Each case spoils one thing only: the engine's answer, the number of pictures or the path.
  for (const Case& c : {Case{"engine fails", 0, 30, kClipPath},
                        Case{"no pictures", 1, 0, kClipPath}, Case{"no name", 1, 30, ""}}) {
    SCOPED_TRACE(c.name);
    Open(true);
    engine.open_result = c.open_result;
    facts.pictures = c.pictures;
    // The counter runs on through all the cases, so it is compared with its value just before the
    // open.
    const int no_video_before = view.no_video;
    view.status_text.clear();

    EXPECT_EQ(Wnd().OpenRecord(c.path, kClipStart), -1);

    EXPECT_FALSE(Wnd().IsOpen());
    EXPECT_EQ(Wnd().State(), CPlayerWnd::kClosed);
    EXPECT_FALSE(engine.IsOpen());
    EXPECT_FALSE(view.clip_open);
    EXPECT_FALSE(TimersRun());
    EXPECT_GT(view.no_video, no_video_before) << "the video area turns black";
    EXPECT_FALSE(view.status_text.empty());
    // Play after a refusal must not start anything, as no clip is open.
    Wnd().PlayCommand(CPlayerWnd::kPlay);
    EXPECT_FALSE(engine.Playing());
    // Puts the fakes right again; otherwise the next case's own Open(true) would fail.
    engine.open_result = 1;
    facts.pictures = 30;
  }
}

TEST_F(PlayerTest, OpenRecordMessageOpensAndClosesTheClip) {
  Wnd().SetAutoPlay(false);
  // The start time travels in the first parameter and the path as the text; zeros and an empty
  // path close the clip.
  Wnd().WindowProc(ids::WM_OPENRECORD, static_cast<WParam>(kClipStart), 1, kClipPath);
  ASSERT_TRUE(Wnd().IsOpen());
  EXPECT_EQ(Wnd().FileName(), kClipPath);
  EXPECT_EQ(Wnd().StartTime(), kClipStart);
  Wnd().WindowProc(ids::WM_OPENRECORD, 0, 0, {});
  EXPECT_FALSE(Wnd().IsOpen());
  EXPECT_TRUE(Wnd().FileName().empty());
}

TEST_F(PlayerTest, ControlBarMessagesDriveTheClip) {
  Open(false);
  Wnd().WindowProc(ids::WM_PLAYER_PLAY, 0, 0);
  EXPECT_EQ(Wnd().State(), CPlayerWnd::kRunning);
  Wnd().WindowProc(ids::WM_PLAYER_PAUSE, 0, 0);
  EXPECT_EQ(Wnd().State(), CPlayerWnd::kPaused);
  Wnd().WindowProc(ids::WM_PLAYER_ZOOM, 0, 0);
  EXPECT_EQ(Wnd().ZoomState(), 2);
  // Stands for the user's choice in the speed menu: 32777 is x 4. The menu comes up with the
  // current rate checked, 32775 for x 1.
  view.menu_answer = 32777;
  Wnd().WindowProc(ids::WM_PLAYER_SPEED, 0, 0);
  EXPECT_EQ(view.menu_checked, 32775);
  EXPECT_EQ(Wnd().GetRate(), 4.0);
}

// ---- Rates ----

TEST_F(PlayerTest, SpeedCommandsSetTheRateAndTheSuffix) {
  Open(false);
  const struct {
    int command;
    double rate;
    const char* suffix;
  } rows[] = {
      {32771, 1.0 / 16, " (x1/16)"}, {32772, 1.0 / 8, " (x1/8)"}, {32773, 1.0 / 4, " (x1/4)"},
      {32774, 1.0 / 2, " (x1/2)"},   {32775, 1.0, " (x1)"},       {32776, 2.0, " (x2)"},
      {32777, 4.0, " (x4)"},         {32778, 8.0, " (x8)"},       {32779, 16.0, " (x16)"}};
  // Follows each command all the way round: to the rate, the suffix, the engine's seek and back to
  // the command. The rates are powers of two, which doubles hold exactly, so plain equality is
  // enough.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    Wnd().OnSpeedCommand(row.command);
    EXPECT_EQ(Wnd().GetRate(), row.rate);
    EXPECT_EQ(view.speed_text, row.suffix);
    EXPECT_EQ(CPlayerWnd::RateToCommandId(row.rate), row.command);
    EXPECT_EQ(engine.Seeks().back().rate, row.rate);
  }
  // A rate without a command of its own, above or below x 1, comes out as the x 16 command.
  EXPECT_EQ(CPlayerWnd::RateToCommandId(1.25), 32779);
  EXPECT_EQ(CPlayerWnd::RateToCommandId(0.3), 32779);
}

TEST_F(PlayerTest, RefusedRateKeepsRateAndSuffix) {
  Open(false);
  Wnd().OnSpeedCommand(32777);  // x 4
  engine.refused_rates = {8.0};
  engine.ClearCalls();

  Wnd().OnSpeedCommand(32778);

  // The user is told once and the rate and suffix stay at x 4, the last rate the engine took.
  EXPECT_EQ(Count("MessageBox 59403"), 1);
  EXPECT_EQ(Wnd().LastError(), "The specified speed is not supported.");
  EXPECT_EQ(Wnd().GetRate(), 4.0);
  EXPECT_EQ(view.speed_text, " (x4)");
  // Rates the engine is never asked for: none, backwards, beyond x 16.
  for (const double rate : {0.0, -0.1875, 16.25}) {
    EXPECT_EQ(Wnd().SetRate(rate), -1);
    EXPECT_EQ(Wnd().GetRate(), 4.0);
  }
  // One message for the refused x 8 and one for each of the three rates in the loop.
  EXPECT_EQ(Count("MessageBox 59403"), 4);
  EXPECT_TRUE(engine.Seeks().empty());
}

// The seek goes to the engine's own position, picture 12 counted from 0. No timer has fired since
// it was set, so the position shown last would be out of date.
TEST_F(PlayerTest, RateChangeSeeksWhereTheClipIsAndKeepsItRunning) {
  Open(true);
  engine.SetPositionNs(PictureNs(12));
  engine.ClearCalls();
  ASSERT_EQ(Wnd().SetRate(0.5), 0);
  EXPECT_EQ(engine.Seeks(), (std::vector<EngineSeek>{{PictureNs(12), 0.5}}));
  EXPECT_EQ(Wnd().State(), CPlayerWnd::kRunning);
  EXPECT_TRUE(engine.Playing());
}

// The engine is silent if the user muted or if the rate is not x 1. The two reasons are kept
// apart, so that a change of rate never alters the user's choice.
TEST_F(PlayerTest, SoundPlaysAtNormalSpeedOnly) {
  Open(true);
  EXPECT_FALSE(engine.Muted());

  Wnd().OnSpeedCommand(32776);  // x 2
  EXPECT_TRUE(engine.Muted());
  EXPECT_FALSE(Wnd().IsMuted()) << "the user's mark is untouched";
  EXPECT_EQ(view.status_text, "Sound plays at x 1 only.");

  // Nothing changes in what is heard, as x 2 is silent already, but the mark must be remembered
  // for the return to x 1.
  Wnd().ToggleMute();  // the user mutes at x 2
  EXPECT_TRUE(Wnd().IsMuted());
  Wnd().OnSpeedCommand(32775);  // back at x 1 the user's mark holds
  EXPECT_TRUE(engine.Muted());
  Wnd().ToggleMute();
  EXPECT_FALSE(engine.Muted());
  Wnd().OnSpeedCommand(32776);
  Wnd().OnSpeedCommand(32775);
  EXPECT_FALSE(engine.Muted());
}

// The mute command is refused with a message and leaves the mark off.
TEST_F(PlayerTest, MuteOnAClipWithoutSoundSaysSo) {
  engine.has_audio = false;
  Open(true);
  Wnd().ToggleMute();
  EXPECT_EQ(Count("MessageBox 59399"), 1);
  EXPECT_FALSE(Wnd().IsMuted());
  view.status_text.clear();
  Wnd().OnSpeedCommand(32776);
  EXPECT_TRUE(view.status_text.empty()) << "no word about sound a clip does not have";
}

// ---- Zoom ----

TEST_F(PlayerTest, ZoomTogglesBySize) {
  const struct {
    int width, height;
    int states[3];
    int widths[3];
  } cases[] = {{352, 288, {1, 2, 1}, {352, 704, 352}}, {704, 576, {1, 0, 1}, {704, 352, 704}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    engine.width = c.width;
    engine.height = c.height;
    Open(false);
    for (int i = 0; i < 3; ++i) {
      if (i > 0) Wnd().ToggleZoom();
      EXPECT_EQ(Wnd().ZoomState(), c.states[i]);
      EXPECT_EQ(view.video_width, c.widths[i]);
      // The aspect ratio checked by cross-multiplying, which avoids division: at 704 wide, the 352
      // x 288 clip must be 576 high, as 576 x 352 = 704 x 288.
      EXPECT_EQ(view.video_height * c.width, c.widths[i] * c.height);
    }
  }
}

TEST_F(PlayerTest, OversizeVideoShrinksToTheScreenKeepingItsAspect) {
  engine.width = 1600;
  engine.height = 1200;
  // The first two values are the space, the other four what is taken off it: 20 and 10 from the
  // width, 120 and 88 from the height. The order of the steps below matters, as each rounds down:
  // fitting the height straight from 1600 x 1200 would give 746 wide, not 747.
  view.fit = {1024, 768, 20, 120, 10, 88};
  Open(false);
  // The width first: 1024 - 20 - 10 = 994 wide, 1200 x 994 / 1600 = 745 high; then the height:
  // 768 - 120 - 88 = 560 high, 994 x 560 / 745 = 747 wide.
  EXPECT_EQ(view.video_width, 747);
  EXPECT_EQ(view.video_height, 560);
  EXPECT_EQ(Wnd().VideoWidth(), 747);
}

// ---- Snapshot ----

TEST_F(PlayerTest, SnapshotPausesAndHandsTheEnginePictureBottomUp) {
  auto picture = std::make_shared<PlaybackPicture>();
  picture->width = 3;
  picture->height = 2;
  picture->stride = 16;  // four bytes of padding per row
  // Two rows of 16 bytes, of which 3 x 4 = 12 hold pixels. Code that took the row length from the
  // width would read the second row from the wrong place.
  picture->pixels.resize(32);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      uint8_t* p = picture->pixels.data() + y * 16 + x * 4;
      // Blue changes with the column and green with the row, so swapped channels, mirrored columns
      // or rows left in the wrong order all show up.
      p[0] = static_cast<uint8_t>(10 + x);       // B
      p[1] = static_cast<uint8_t>(100 + y);      // G
      p[2] = static_cast<uint8_t>(200 + x + y);  // R
      // The fourth byte has no place in the 24-bit result; a value unlike the others would show if
      // it slipped in.
      p[3] = 0xEE;
    }
  }
  engine.picture = picture;
  Open(true);
  engine.SetPositionNs(PictureNs(20));  // 1.33 s into the clip

  Wnd().TakeSnapshot();

  EXPECT_EQ(Wnd().State(), CPlayerWnd::kPaused);
  EXPECT_FALSE(engine.Playing());
  ASSERT_TRUE(view.snapshot.has_value());
  // The snapshot's time is in whole seconds, rounded down: picture 20 starts at 20 / 15 = 1.33 s,
  // so one second is added.
  EXPECT_EQ(view.snapshot_time, kClipStart + 1);
  const auto header = view.snapshot->Header();
  ASSERT_TRUE(header);
  EXPECT_EQ(header->biBitCount, 24);
  EXPECT_EQ(header->biWidth, 3);
  EXPECT_EQ(header->biHeight, 2);
  const auto bits = view.snapshot->Bits();
  // Rows of a DIB are padded to a multiple of four bytes: 3 x 3 = 9 becomes 12.
  const size_t stride = DibStride(3, 24);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      const uint8_t* src = picture->pixels.data() + y * 16 + x * 4;
      // Source row 0 is found in the last row, at byte 12, and row 1 at byte 0.
      const uint8_t* dst = bits.data() + (1 - y) * stride + x * 3;  // bottom-up
      EXPECT_EQ(dst[0], src[0]);
      EXPECT_EQ(dst[1], src[1]);
      EXPECT_EQ(dst[2], src[2]);
    }
  }
}

// The clip is paused before the picture is fetched, so it stays paused even when there is nothing
// to show.
TEST_F(PlayerTest, SnapshotWithoutAPictureOrASettledPipelineShowsNothing) {
  Open(true);
  Wnd().TakeSnapshot();  // no picture yet
  EXPECT_FALSE(view.snapshot.has_value());
  EXPECT_EQ(Wnd().State(), CPlayerWnd::kPaused);

  // With a usable picture in place, two rows of 2 x 4 bytes, only the failed settling can be the
  // reason that no snapshot appears.
  engine.picture =
      std::make_shared<PlaybackPicture>(PlaybackPicture{2, 2, 8, std::vector<uint8_t>(16), 0});
  engine.settle_result = 0;
  Wnd().TakeSnapshot();
  EXPECT_FALSE(view.snapshot.has_value());
}

// ---- Keys ----

TEST_F(PlayerTest, KeysTheHookHandles) {
  Open(false);
  // The 3 key steps three pictures on, from position 1 to 4.
  EXPECT_TRUE(Wnd().OnKey(PlayerKey::k3, 0));
  EXPECT_EQ(view.seek_position, 4u);
  // Shift with Right raises the rate by a quarter, a value for which the speed menu has no
  // command.
  EXPECT_TRUE(Wnd().OnKey(PlayerKey::kRight, kKeyShift));
  EXPECT_EQ(Wnd().GetRate(), 1.25);
  EXPECT_EQ(view.speed_text, " (x1)") << "the rate keys leave the suffix";
  EXPECT_TRUE(Wnd().OnKey(PlayerKey::kDown, 0));
  EXPECT_EQ(Wnd().GetRate(), 1.0);
  EXPECT_FALSE(Wnd().OnKey(PlayerKey::kSpace, 0)) << "the menu's Play owns Space";
  EXPECT_FALSE(Wnd().OnKey(PlayerKey::kLeft, 0)) << "the menu's previous picture owns Left";
  EXPECT_TRUE(Wnd().OnKey(PlayerKey::kQ, 0));
  EXPECT_FALSE(Wnd().IsOpen());
  EXPECT_FALSE(Wnd().OnKey(PlayerKey::kM, 0)) << "nothing to act on without a clip";
}

// ---- Closing and destruction ----

TEST_F(PlayerTest, CloseLeavesABlackAreaAndNoMarks) {
  // An event over the clip's first second, so that there is a mark for the close to remove.
  facts.events.Append(
      {0, static_cast<uint32_t>(kClipStart), static_cast<uint32_t>(kClipStart + 1)});
  Open(true);
  ASSERT_EQ(view.marks.size(), 1u);
  Wnd().CloseClip();
  EXPECT_TRUE(view.marks.empty());
  // Exactly one: opening the clip does not blacken the area and closing does it once.
  EXPECT_EQ(view.no_video, 1);
  EXPECT_FALSE(view.clip_open);
  EXPECT_FALSE(TimersRun());
  EXPECT_FALSE(engine.IsOpen());
  EXPECT_EQ(Wnd().State(), CPlayerWnd::kClosed);
}

// The engine belongs to the fixture and outlives the window, so a handler left behind would call
// into a destroyed object.
TEST_F(PlayerTest, DestructionClosesTheClipAndDetachesTheEngine) {
  Open(true);
  ASSERT_TRUE(engine.HasNoticeHandler());
  Destroy();
  EXPECT_FALSE(engine.IsOpen());
  EXPECT_FALSE(engine.HasNoticeHandler());
}

}  // namespace
}  // namespace halv::testing_fakes
