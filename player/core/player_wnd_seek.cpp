// CPlayerWnd: seeking, stepping, the seek thread's seeks, the rate and the event jumps. Every
// engine seek carries the kept rate (a seek at rate 1 would reset the speed) and lands no later
// than the start of the last picture (a seek to the very end would end the clip and rewind it).
#include <algorithm>

#include "common/language.h"
#include "common/log_file.h"
#include "player/core/clip_events.h"
#include "player/core/play_rates.h"
#include "player/core/player_ids.h"
#include "player/core/player_wnd.h"
#include "player/core/player_wnd_messages.h"
#include "player/core/seek_thread.h"

namespace ids = halv::pelmoray;

namespace {
constexpr int64_t kNsPer100ns = 100;
constexpr int64_t kUnitsPerSecond = 10'000'000;  // 100-ns units
}  // namespace

int CPlayerWnd::SeekToNs(int64_t ns) {
  if (!open_) return -1;
  ns = std::clamp<int64_t>(ns, 0, timing_.LastPictureStartNs());
  if (engine_.Seek(ns, GetRate()) != 1) return -1;
  position_.store(ns / kNsPer100ns);
  shown_ = start_ + static_cast<std::time_t>(ns / kNsPer100ns / kUnitsPerSecond);
  view_.ShowTime(shown_);
  return 0;
}

int CPlayerWnd::SeekToFrame(int64_t frame) {
  if (frame == 0) return 0;
  if (!open_) return -1;
  PauseIfRunning();
  const int64_t index = std::clamp<int64_t>(frame, 1, timing_.frames) - 1;
  return SeekToNs(timing_.PictureStartNs(index));
}

int CPlayerWnd::SeekToPosition(int64_t position) {
  if (!open_) return -1;
  PauseIfRunning();
  position = std::clamp<int64_t>(position, 0, timing_.duration);
  return SeekToNs(halv::MulDiv(position, kNsPer100ns, 1));
}

int CPlayerWnd::StepFrames(int64_t count) {
  if (count == 0) return 0;
  if (!open_) return -1;
  // Both terms are bounded by the picture count, so the sum cannot overflow.
  const int64_t step = std::clamp<int64_t>(count, -timing_.frames, timing_.frames);
  const int64_t target =
      std::clamp<int64_t>(int64_t{view_.GetSeekPosition()} + step, 1, timing_.frames);
  const int result = SeekToFrame(target);
  if (result == 0) view_.SetSeekPosition(static_cast<uint32_t>(target));
  return result;
}

// ---- The seek bar's drags ----

void CPlayerWnd::OnNavigatorMoved() {
  if (!open_) return;
  PlayCommand(kPause);
  // The bar is read here, on the GUI thread; the thread gets the position with the clip it
  // belongs to, and only the newest request is kept.
  const uint64_t request =
      (uint64_t{generation_->load()} << 32) | uint64_t{view_.GetSeekPosition()};
  seek_thread_->Request(request);
}

void CPlayerWnd::ThreadSeek(uint64_t request) {
  const auto generation = static_cast<uint32_t>(request >> 32);
  const auto frame = static_cast<uint32_t>(request & 0xFFFFFFFFu);
  if (frame == 0) return;
  int64_t ns = 0;
  {
    std::lock_guard lock(seek_mutex_);
    if (!thread_clip_.open || thread_clip_.generation != generation) return;
    const halv::ClipTiming& timing = thread_clip_.timing;
    ns = timing.PictureStartNs(std::min<int64_t>(frame, timing.frames) - 1);
    if (engine_.Seek(ns, GetRate()) != 1) return;
    // Until the picture is shown, so that a drag does not pile seeks on the pipeline.
    engine_.WaitSettled(kSeekSettleTimeout);
    position_.store(ns / kNsPer100ns);
  }
  view_.PostToSelf(ids::WM_SEEKDONE, static_cast<halv::WParam>(ns / kNsPer100ns), generation);
}

void CPlayerWnd::OnSeekDone(halv::WParam position, halv::LParam generation) {
  if (!open_ || static_cast<uint32_t>(generation) != generation_->load()) return;
  shown_ = start_ + static_cast<std::time_t>(static_cast<int64_t>(position) / kUnitsPerSecond);
  view_.ShowTime(shown_);
}

// ---- Rate ----

int CPlayerWnd::SetRate(double rate) {
  if (!open_) return -1;
  int64_t ns = -1;
  if (halv::IsPlayableRate(rate)) {
    // A new rate is a seek where the clip is now, at that rate; the play state stays.
    ns = engine_.PositionNs();
    if (ns < 0) ns = position_.load() * kNsPer100ns;
    ns = std::clamp<int64_t>(ns, 0, timing_.LastPictureStartNs());
  }
  if (ns < 0 || engine_.Seek(ns, rate) != 1) {
    error_ = Text("IDS_MSG_SPEED_NOT_SUPPORTED", ids::IDS_MSG_SPEED_NOT_SUPPORTED);
    view_.MessageBox("IDS_MSG_SPEED_NOT_SUPPORTED", ids::IDS_MSG_SPEED_NOT_SUPPORTED,
                     ids::kBoxOk | ids::kBoxExclamation);
    return -1;
  }
  rate_.store(rate);
  position_.store(ns / kNsPer100ns);
  ApplyMute();
  TellSoundAtNormalSpeed();
  return 0;
}

void CPlayerWnd::OnSpeedCommand(int id) {
  if (!open_) return;
  const auto row = halv::PlayRateOfCommand(id);
  if (!row) return;
  if (SetRate(row->rate) == 0) speed_suffix_ = row->suffix;
  view_.SetSpeedText(speed_suffix_);
}

void CPlayerWnd::ShowSpeedMenu(int x, int y) {
  if (!open_) return;
  const auto chosen = view_.TrackSpeedMenu(RateToCommandId(GetRate()), x, y);
  if (chosen) OnSpeedCommand(*chosen);
}

void CPlayerWnd::TellSoundAtNormalSpeed() {
  if (has_audio_ && GetRate() != 1.0) view_.SetStatusText(Text("IDS_MSG_SOUND_X1_ONLY", ids::IDS_MSG_SOUND_X1_ONLY));
}

// ---- Event jumps ----

void CPlayerWnd::Forward() { Jump(true); }
void CPlayerWnd::Backward() { Jump(false); }

void CPlayerWnd::Jump(bool forward) {
  if (!open_) return;
  resume_ = 1;
  if (state_ == kRunning) {
    resume_ = 2;
    PlayCommand(kPause);
  }
  if (events_.empty()) {
    const int64_t step = halv::FiveSecondStep(timing_.frame_time);
    StepFrames(forward ? step : -step);
  } else {
    const std::time_t now = start_ + static_cast<std::time_t>(position_.load() / kUnitsPerSecond);
    shown_ = now;
    const std::time_t target = forward ? halv::JumpForwardTarget(events_, now, end_)
                                       : halv::JumpBackwardTarget(events_, now, start_);
    const int64_t seconds = std::max<int64_t>(static_cast<int64_t>(target - start_), 0);
    if (SeekToPosition(halv::MulDiv(seconds, kUnitsPerSecond, 1)) == 0)
      view_.SetSeekPosition(timing_.SeekBarOf(position_.load()));
  }
  if (resume_ == 2) {
    PlayCommand(kPlay);
    resume_ = 1;
  }
}
