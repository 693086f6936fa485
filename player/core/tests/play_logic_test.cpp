// The playback window's pure pieces: the rate table, the key table, the zoom and screen fit,
// the clip's picture arithmetic, the snapshot's picture and the seek thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "player/core/clip_timing.h"
#include "player/core/play_rates.h"
#include "player/core/player_keys.h"
#include "player/core/seek_thread.h"
#include "player/core/snapshot_picture.h"
#include "player/core/zoom_fit.h"

namespace halv {
namespace {

TEST(PlayRates, CommandsAndRatesRoundTrip) {
  ASSERT_EQ(PlayRates().size(), 9u);
  // The ids follow table order without gaps, so the nine rates take 32771 to 32779. Reordering the
  // table moves rates to other ids and fails here.
  int command = 32771;
  for (const PlayRate& r : PlayRates()) {
    EXPECT_EQ(r.command, command++);
    EXPECT_EQ(RateToCommandId(r.rate), r.command);
    EXPECT_EQ(PlayRateOfCommand(r.command)->rate, r.rate);
    EXPECT_TRUE(IsPlayableRate(r.rate));
  }
  // A rate the table doesn't hold, negative ones included, gets the last id, 32779. Mapping such
  // an id back therefore gives the ninth rate, not the one that was passed in.
  EXPECT_EQ(RateToCommandId(1.25), 32779);
  EXPECT_EQ(RateToCommandId(-0.25), 32779);
  EXPECT_FALSE(PlayRateOfCommand(32770));
  EXPECT_FALSE(PlayRateOfCommand(32780));
  // NaN fails every ordered comparison, so a check that merely rejects values below or above a
  // limit would let it through.
  for (const double bad : {0.0, -1.0, 16.25, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity()})
    EXPECT_FALSE(IsPlayableRate(bad)) << bad;
}

TEST(PlayerKeys, OnlyKeysTheMenuDoesNotOwn) {
  // The modifiers are part of the match: M alone mutes, while Shift+M and Ctrl+M do nothing. For
  // digit keys the steps equal the digit; for the rest they are 0.
  const struct {
    PlayerKey key;
    unsigned modifiers;
    KeyAction action;
    int steps;
  } cases[] = {
      {PlayerKey::k1, 0, KeyAction::kStep, 1},
      {PlayerKey::k9, 0, KeyAction::kStep, 9},
      {PlayerKey::kM, 0, KeyAction::kMute, 0},
      {PlayerKey::kP, 0, KeyAction::kPause, 0},
      {PlayerKey::kS, 0, KeyAction::kPause, 0},
      {PlayerKey::kQ, 0, KeyAction::kClose, 0},
      {PlayerKey::kX, 0, KeyAction::kClose, 0},
      {PlayerKey::kF12, 0, KeyAction::kClose, 0},
      {PlayerKey::kDown, 0, KeyAction::kRateNormal, 0},
      {PlayerKey::kLeft, kKeyShift, KeyAction::kRateDown, 0},
      {PlayerKey::kRight, kKeyShift, KeyAction::kRateUp, 0},
      // The main window's shortcuts.
      {PlayerKey::kSpace, 0, KeyAction::kNone, 0},
      {PlayerKey::kLeft, 0, KeyAction::kNone, 0},
      {PlayerKey::kRight, 0, KeyAction::kNone, 0},
      {PlayerKey::kLeft, kKeyCtrl, KeyAction::kNone, 0},
      {PlayerKey::kM, kKeyCtrl, KeyAction::kNone, 0},
      {PlayerKey::kS, kKeyCtrl, KeyAction::kNone, 0},
      // Others.
      {PlayerKey::kM, kKeyShift, KeyAction::kNone, 0},
      {PlayerKey::k5, kKeyAlt, KeyAction::kNone, 0},
      {PlayerKey::kOther, 0, KeyAction::kNone, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.key) * 10 + static_cast<int>(c.modifiers));
    const KeyCommand command = LookUpPlayerKey(c.key, c.modifiers);
    EXPECT_EQ(command.action, c.action);
    EXPECT_EQ(command.steps, c.steps);
  }
}

TEST(ZoomFit, StatesToggleBySize) {
  // The width matters when leaving native size: 352 still goes to double, 353 goes to half. From
  // double or half, the widths tried here all lead back to native.
  EXPECT_EQ(NextZoomState(kZoomNative, 352), kZoomDouble);
  EXPECT_EQ(NextZoomState(kZoomDouble, 352), kZoomNative);
  EXPECT_EQ(NextZoomState(kZoomHalf, 176), kZoomNative);
  EXPECT_EQ(NextZoomState(kZoomNative, 353), kZoomHalf);
  EXPECT_EQ(NextZoomState(kZoomHalf, 704), kZoomNative);
  EXPECT_EQ(NextZoomState(kZoomDouble, 704), kZoomNative);
}

TEST(ZoomFit, ShrinksToTheScreenKeepingTheAspect) {
  // The margins leave 1024 - 20 - 10 = 994 across and 768 - 120 - 88 = 560 down. Doubled, 352 x
  // 288 is 704 x 576, too high by 16, so the width becomes 704 x 560 / 576 = 684. The 1600 x 1200
  // clip first shrinks to 994 x 745 for the width, then to 994 x 560 / 745 = 747 for the height.
  const PlayerScreenFit screen{1024, 768, 20, 120, 10, 88};
  const struct {
    VideoExtent native;
    ZoomFactor zoom;
    VideoExtent expected;
  } cases[] = {
      {{352, 288}, {1, 1}, {352, 288}},  // fits
      {{352, 288}, {2, 1}, {684, 560}},  // 120 + 576 + 88 = 784 > 768: shrinks
      {{704, 576}, {1, 2}, {352, 288}},   {{3000, 300}, {1, 1}, {994, 99}},  // too wide only
      {{300, 3000}, {1, 1}, {56, 560}},                                      // too high only
      {{1600, 1200}, {1, 1}, {747, 560}},                                    // both, width first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.native.width);
    EXPECT_EQ(FitVideoToScreen(c.native, c.zoom, screen), c.expected);
  }
  // An unknown screen limits nothing; a screen smaller than the chrome still leaves a picture.
  EXPECT_EQ(FitVideoToScreen({4000, 3000}, {1, 1}, {}), (VideoExtent{4000, 3000}));
  // The room here is negative, 10 - 20 - 10 = -20 across and 10 - 120 - 88 = -198 down, so each
  // side is held at 1.
  EXPECT_EQ(FitVideoToScreen({352, 288}, {1, 1}, {10, 10, 20, 120, 10, 88}), (VideoExtent{1, 1}));
}

TEST(ClipTiming, RefusesClipsWithoutPicturesOrPictureTime) {
  ClipFacts facts;
  // The duration passed in is usable, which leaves the picture count of 0 as the reason for the
  // refusal.
  EXPECT_FALSE(MakeClipTiming(facts, 5'000'000'000));  // no pictures
  facts.pictures = 10;
  EXPECT_FALSE(MakeClipTiming(facts, -1));   // no rate, no duration
  EXPECT_FALSE(MakeClipTiming(facts, 900));  // 9 units for 10 pictures
  // Without a rate (not an AVI clip): the engine's duration, pictures a picture time apart.
  const auto timing = MakeClipTiming(facts, 1'000'000'000);
  ASSERT_TRUE(timing);
  // Durations and picture times are in units of 100 ns, while the argument and PictureStartNs are
  // in ns: 1,000,000,000 ns is 10,000,000 units, or 1,000,000 for each of the ten pictures.
  // SeekBarOf takes units and counts from 1, so 3,000,000 gives 3 + 1 = 4, and the clip's end,
  // which would give 11, is held at 10.
  EXPECT_EQ(timing->duration, 10'000'000);
  EXPECT_EQ(timing->frame_time, 1'000'000);
  EXPECT_EQ(timing->PictureStartNs(3), 300'000'000);
  EXPECT_EQ(timing->PictureStartNs(99), 900'000'000) << "held at the last picture";
  EXPECT_EQ(timing->SeekBarOf(3'000'000), 4u);
  EXPECT_EQ(timing->SeekBarOf(10'000'000), 10u);
}

TEST(ClipTiming, SeekBarCountsPictureStartsAsTheirOwnPicture) {
  // At 30,000 / 1,001 a picture lasts 333,666.67 units, not a whole number. Dividing by a
  // truncated 333,666 would drift: by picture index 29,999 the error is nearly 20,000 units, and
  // the unit just before its start would already count as that picture.
  ClipFacts facts;
  facts.pictures = 107'892;
  facts.rate = 30'000;
  facts.scale = 1'001;
  const auto timing = MakeClipTiming(facts, -1);
  ASSERT_TRUE(timing);
  EXPECT_EQ(timing->duration, facts.Duration100ns());
  for (const int64_t index : {0, 1, 14, 29'999, 107'890, 107'891}) {
    SCOPED_TRACE(index);
    // The division drops the fraction: index 1 starts at 333,666.67 units and becomes 333,666,
    // slightly before the exact start. It must still give seek bar position 2, and 333,665 must
    // give 1.
    const int64_t start = facts.PictureStartNs(static_cast<uint64_t>(index)) / 100;
    EXPECT_EQ(timing->SeekBarOf(start), static_cast<uint32_t>(index + 1));
    if (index > 0) {
      EXPECT_EQ(timing->SeekBarOf(start - 1), static_cast<uint32_t>(index));
    }
  }
  // Times outside the clip are held at its first and last picture.
  EXPECT_EQ(timing->SeekBarOf(-7), 1u);
  EXPECT_EQ(timing->SeekBarOf(timing->duration + 1), 107'892u);
}

TEST(SnapshotPicture, RowsAreFlippedAndBadPicturesRefused) {
  PlaybackPicture p{2, 3, 8, std::vector<uint8_t>(24), 0};
  // Each byte holds its own offset, so a value in the DIB tells which source byte landed there.
  // With a stride of 8 the rows start with 0, 8 and 16.
  for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = static_cast<uint8_t>(i);
  const auto dib = PictureToDib32(p);
  ASSERT_TRUE(dib);
  ASSERT_EQ(dib->size(), 40u + 24u);
  const auto header = BitmapInfoHeader::Load(*dib);
  // A positive biHeight means a bottom-up DIB, which is why the rows have to be turned over.
  EXPECT_EQ(header->biHeight, 3);
  EXPECT_EQ(header->biBitCount, 32);
  // The DIB's first row is the picture's last.
  EXPECT_EQ((*dib)[40], 16);
  EXPECT_EQ((*dib)[40 + 16], 0);

  // The last row needs just its 2 x 4 = 8 pixel bytes, not the full stride of 12, so 12 x 2 + 8 =
  // 32 bytes are enough for three rows.
  PlaybackPicture last_row_unpadded{2, 3, 12, std::vector<uint8_t>(12 * 2 + 8), 0};
  EXPECT_TRUE(PictureToDib32(last_row_unpadded));
  // Each entry breaks one rule and keeps the others, so a refusal points to that rule. The short
  // one has 23 bytes where 8 x 2 + 8 = 24 are needed, and the 20000 wide one has a matching stride
  // and buffer.
  const PlaybackPicture bad[] = {
      {0, 3, 8, std::vector<uint8_t>(24), 0},             // no width
      {2, 3, 7, std::vector<uint8_t>(24), 0},             // stride below the row
      {2, 3, 8, std::vector<uint8_t>(23), 0},             // short
      {20000, 1, 80000, std::vector<uint8_t>(80000), 0},  // too wide
  };
  for (const auto& b : bad) {
    EXPECT_FALSE(PictureToDib32(b)) << b.width << "x" << b.height;
    EXPECT_FALSE(SnapshotDibOf(b));
  }
}

TEST(SeekThread, RequestsMadeDuringASeekCoalesceIntoOne) {
  std::mutex gate;
  std::atomic<bool> started{false};
  std::mutex served_mutex;
  std::vector<uint64_t> served;
  // The gate must be locked before the thread exists, or the first seek could finish before the
  // later requests are made.
  std::unique_lock hold(gate);
  {
    CSeekThread thread([&](uint64_t value) {
      // Set before waiting on the gate, so the test can tell that seek 1 is under way and not
      // merely requested.
      started = true;
      std::lock_guard wait(gate);  // the seeks wait for the test to open the gate
      std::lock_guard lock(served_mutex);
      served.push_back(value);
    });
    thread.Request(1);
    for (int i = 0; i < 2000 && !started; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(started);
    // Each request replaces the one still waiting, so of 2 to 50 just 50 is left when the gate
    // opens.
    for (uint64_t v = 2; v <= 50; ++v) thread.Request(v);  // while the first seek runs
    hold.unlock();
    // The wait ends as soon as two seeks have run and gives up after about two seconds.
    for (int i = 0; i < 2000 && thread.SeeksRun() < 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a wrong third seek shows
  }  // the destructor wakes and joins the thread
  std::lock_guard lock(served_mutex);
  EXPECT_EQ(served, (std::vector<uint64_t>{1, 50}));
}

TEST(SeekThread, DestructionWithoutRequestsEndsTheThread) {
  std::atomic<int> seeks{0};
  {
    // The thread is idle when the destructor runs. If it were not woken, the join would never
    // return and the test would hang instead of failing.
    CSeekThread thread([&](uint64_t) { ++seeks; });
  }
  EXPECT_EQ(seeks, 0);
}

}  // namespace
}  // namespace halv
