// CInfoBar: the station's strip under the live video: four state icons (video device, audio
// device, recording, motion) at its right end and the local time at its left.
#pragma once

#include <ctime>
#include <functional>

#include "ui_common/info_bar_layout.h"
#include "ui_common/info_strip.h"

class CInfoBar : public CInfoStrip {
 public:
  explicit CInfoBar(QWidget* parent = nullptr) : CInfoStrip(halv::StationInfoStrip(), parent) {}

  // The clock reads this; the system's local time unless set (tests set a fixed time).
  void SetClock(std::function<std::time_t()> now) { now_ = std::move(now); }

 protected:
  std::time_t ClockTime() const override { return now_ ? now_() : std::time(nullptr); }

 private:
  std::function<std::time_t()> now_;
};
