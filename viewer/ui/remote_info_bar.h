// CRemoteInfoBar: the viewer's info strip inside the live view: five state icons at its right end
// (connection activity at the edge, then video, audio, recording and motion leftwards) and, at
// its left, a clock showing the server time of the last picture.
#pragma once

#include <atomic>
#include <ctime>

#include "ui_common/info_strip.h"
#include "viewer/core/remote_info_layout.h"

class CRemoteInfoBar : public CInfoStrip {
 public:
  explicit CRemoteInfoBar(QWidget* parent = nullptr)
      : CInfoStrip(halv::viewer::RemoteInfoStrip(), parent), clock_(std::time(nullptr)) {}

  // The activity slot at a frame tick: 0 or 2 become 1, 1 becomes 2.
  void ToggleActivity() {
    SetIconState(halv::viewer::kSlotActivity,
                 halv::viewer::NextActivityState(IconState(halv::viewer::kSlotActivity)));
  }
  void SetActivityOff() { SetIconState(halv::viewer::kSlotActivity, 0); }

  // The time the clock shows from its next tick (the construction time until the first picture).
  // May be called from any thread.
  void SetClockTime(std::time_t time) { clock_.store(time, std::memory_order_relaxed); }
  std::time_t ClockTime() const override { return clock_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::time_t> clock_;
};
