// Fakes for the playback controller's tests: an engine that records its calls and can refuse,
// fail or hold a seek, and the playback window's port on the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/dib.h"
#include "playback/playback_engine.h"
#include "player/core/player_view_port.h"
#include "testing/fake_ports.h"

namespace halv::testing_fakes {

// One accepted seek as the engine received it. Rates are compared exactly, without a tolerance, so
// a test must expect the very value that was passed.
struct EngineSeek {
  int64_t ns;
  double rate;
  friend bool operator==(const EngineSeek&, const EngineSeek&) = default;
};

// Keeps a small playing state and a log of the calls Open, Close, Play, Pause and Seek. To test
// what happens during a seek, call HoldSeeks, start the seek on another thread, wait with
// WaitForHeldSeek, act, then call ReleaseSeeks.
class FakeEngine : public IPlaybackEngine {
 public:
  // A held seek gives up after this long, so that a controller that wrongly waits cannot hang the
  // test; the test then sees hold_timed_out.
  static constexpr std::chrono::seconds kHoldLimit{5};

  // ---- What the clip is and how the engine answers (set before use) ----
  int open_result = 1;
  std::string open_error = "no decoder";
  int64_t duration_ns = 2'000'000'000;
  bool has_video = true;
  bool has_audio = true;
  int width = 176;
  int height = 144;
  std::set<double> refused_rates;
  // WaitSettled returns this at once, without waiting.
  int settle_result = 1;
  std::shared_ptr<const PlaybackPicture> picture;

  // ---- IPlaybackEngine ----
  int Open(const std::string& path, std::chrono::milliseconds) override {
    std::lock_guard lock(mutex_);
    Log("Open " + path);
    // A result other than 1 is passed on but leaves the engine closed. Position and playing state
    // start afresh either way.
    open_ = open_result == 1;
    position_ = 0;
    playing_ = false;
    return open_result;
  }
  void Close() override {
    std::lock_guard lock(mutex_);
    Log("Close");
    // A held seek is not woken by this; it waits on for ReleaseSeeks or the time limit.
    open_ = false;
    playing_ = false;
  }
  bool IsOpen() const override {
    std::lock_guard lock(mutex_);
    return open_;
  }
  int64_t DurationNs() const override { return open_ ? duration_ns : 0; }
  bool HasVideo() const override { return open_ && has_video; }
  bool HasAudio() const override { return open_ && has_audio; }
  int VideoWidth() const override { return open_ && has_video ? width : 0; }
  int VideoHeight() const override { return open_ && has_video ? height : 0; }
  int Play() override {
    std::lock_guard lock(mutex_);
    Log("Play");
    if (!open_) return 0;
    playing_ = true;
    return 1;
  }
  int Pause() override {
    std::lock_guard lock(mutex_);
    Log("Pause");
    if (!open_) return 0;
    playing_ = false;
    return 1;
  }
  // Returns 0 and records no seek when the engine is closed or the rate is refused. An accepted
  // seek is recorded before it is held, so Seeks() already shows it while it runs, but the
  // position moves only at the end.
  int Seek(int64_t position_ns, double rate) override {
    std::unique_lock lock(mutex_);
    if (!open_ || refused_rates.count(rate) != 0) {
      Log("Seek refused");
      return 0;
    }
    seeks_.push_back({position_ns, rate});
    Log("Seek " + std::to_string(position_ns));
    if (hold_seeks_) {
      ++held_;
      // The same condition variable works in both directions: here it tells WaitForHeldSeek that a
      // seek has arrived, and ReleaseSeeks uses it to let the seek go on.
      changed_.notify_all();
      // The wait gives up the mutex, so other calls, Close among them, can run meanwhile. That is
      // why open_ is read again afterwards.
      const bool released = changed_.wait_for(lock, kHoldLimit, [this] { return !hold_seeks_; });
      // A seek that timed out still finishes and returns 1, so a test has to check this flag
      // itself.
      if (!released) hold_timed_out = true;
      --held_;
    }
    if (!open_) Log("Seek ended after Close");  // the controller let a close overlap a seek
    Log("Seek done");
    position_ = position_ns;
    return 1;
  }
  int WaitSettled(std::chrono::milliseconds) override { return settle_result; }
  bool IsPlaying() const override {
    std::lock_guard lock(mutex_);
    return playing_;
  }
  int64_t PositionNs() const override {
    std::lock_guard lock(mutex_);
    // -1 tells a closed engine from a clip standing at its start, which is 0.
    return open_ ? position_ : -1;
  }
  int SetMute(bool mute) override {
    std::lock_guard lock(mutex_);
    if (!open_ || !has_audio) return 0;
    muted_ = mute;
    return 1;
  }
  std::shared_ptr<const PlaybackPicture> CurrentPicture() const override { return picture; }
  std::string LastError() const override { return open_error; }
  void SetNoticeHandler(NoticeHandler handler) override { notice_ = std::move(handler); }
  void SetPictureHandler(PictureHandler handler) override { picture_ = std::move(handler); }

  // ---- For the tests ----
  void SetPositionNs(int64_t ns) {
    // Moves the position without logging a seek, so a test can place the clip anywhere.
    std::lock_guard lock(mutex_);
    position_ = ns;
  }
  std::vector<EngineSeek> Seeks() const {
    // The list is copied under the lock, so a test can look at it while another thread seeks.
    std::lock_guard lock(mutex_);
    return seeks_;
  }
  std::vector<std::string> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void ClearCalls() {
    // Forgets the records only; the open clip, its position and the playing state stay.
    std::lock_guard lock(mutex_);
    calls_.clear();
    seeks_.clear();
  }
  bool Muted() const {
    std::lock_guard lock(mutex_);
    return muted_;
  }
  bool Playing() const { return IsPlaying(); }
  // Seeks from now on wait in the engine until ReleaseSeeks.
  void HoldSeeks() {
    std::lock_guard lock(mutex_);
    hold_seeks_ = true;
  }
  void ReleaseSeeks() {
    std::lock_guard lock(mutex_);
    hold_seeks_ = false;
    // Wakes all waiters, since several seeks may be held and WaitForHeldSeek waits on the same
    // variable.
    changed_.notify_all();
  }
  // Waits (bounded) until a seek is held in the engine.
  bool WaitForHeldSeek() {
    std::unique_lock lock(mutex_);
    // Tests a count, not a signal, so a seek that was held before this call is noticed too.
    // Returns false when none arrives within the limit.
    return changed_.wait_for(lock, kHoldLimit, [this] { return held_ > 0; });
  }
  void Notify(PlaybackNotice notice, const std::string& text) {
    // A failed assertion returns from this function but not from the calling test, which goes on.
    // The handler runs on the caller's thread without the mutex, so it may call back into the
    // engine.
    ASSERT_TRUE(notice_) << "the controller installed no notice handler";
    notice_(notice, text);
  }
  bool HasNoticeHandler() const { return static_cast<bool>(notice_); }

  bool hold_timed_out = false;

 private:
  // Takes no lock itself: the caller must already hold mutex_, which cannot be locked twice by one
  // thread.
  void Log(std::string line) { calls_.push_back(std::move(line)); }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  bool playing_ = false;
  bool muted_ = false;
  bool hold_seeks_ = false;
  // Number of seeks waiting inside the engine now, guarded by mutex_.
  int held_ = 0;
  int64_t position_ = 0;
  std::vector<EngineSeek> seeks_;
  std::vector<std::string> calls_;
  NoticeHandler notice_;
  PictureHandler picture_;
};

// Keeps what it is given in public fields that later calls overwrite, so a test sees the latest
// value and not the sequence. ShowNoVideo counts its calls instead.
class FakePlayerView : public FakeWindowOf<IPlayerView> {
 public:
  using FakeWindowOf<IPlayerView>::FakeWindowOf;

  // Leaves the position alone: cutting the range from 100 to 50 keeps a position of 80 until the
  // next SetSeekPosition.
  void SetSeekRange(uint32_t frames) override { range = frames; }
  // The bar clamps to its range, as the real one does.
  void SetSeekPosition(uint32_t position) override {
    // With a range of 300, 0 becomes 1 and 500 becomes 300. The inner max keeps the upper limit
    // from falling below the lower one when the range is 0, which std::clamp does not allow.
    seek_position = std::clamp<uint32_t>(position, 1, std::max<uint32_t>(range, 1));
  }
  uint32_t GetSeekPosition() const override { return seek_position; }
  void SetEventMarks(std::vector<EventMark> m) override { marks = std::move(m); }
  void ClearEventMarks() override { marks.clear(); }
  void SetClipOpen(bool open) override { clip_open = open; }
  void SetSpeedText(std::string_view suffix) override { speed_text = suffix; }
  void ShowTime(std::time_t time) override { shown = time; }
  void SetVideoSize(int w, int h) override {
    video_width = w;
    video_height = h;
  }
  void ShowNoVideo() override { ++no_video; }
  PlayerScreenFit ScreenFit() const override { return fit; }
  void ShowSnapshot(const CDib& picture, std::time_t time) override {
    snapshot = picture;
    snapshot_time = time;
  }
  std::optional<int> TrackSpeedMenu(int checked, int, int) override {
    // Answers at once with the preset menu_answer, which is empty unless a test sets it.
    menu_checked = checked;
    return menu_answer;
  }

  uint32_t range = 0;
  uint32_t seek_position = 1;
  std::vector<EventMark> marks;
  bool clip_open = false;
  std::string speed_text;
  std::time_t shown = 0;
  int video_width = 0;
  int video_height = 0;
  int no_video = 0;
  PlayerScreenFit fit{1920, 1080, 20, 120, 10, 80};
  std::optional<CDib> snapshot;
  std::time_t snapshot_time = 0;
  int menu_checked = 0;
  std::optional<int> menu_answer;
};

}  // namespace halv::testing_fakes
