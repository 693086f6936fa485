#include "station/capture/motion_event_logic.h"

#include <algorithm>
#include <utility>

namespace halv {

using namespace halv::ostravane;

MotionEventLogic::MotionEventLogic(Sink sink) : sink_(std::move(sink)) {}

void MotionEventLogic::SetShortMotion(bool ignore_short, int short_seconds) {
  ignore_short_ = ignore_short;
  short_seconds_ = std::max(short_seconds, 0);
}

void MotionEventLogic::Post(uint32_t msg, WParam wParam, LParam lParam) const {
  if (sink_.post) sink_.post(MotionMessage{msg, wParam, lParam});
}

void MotionEventLogic::OnSample(bool motion, uint32_t second, Clock::time_point now) {
  if (motion) {
    last_motion_ = second;
    last_motion_mono_ = now;
    if (in_event_) {
      if (paused_) {
        paused_ = false;
        Post(WM_MOTION_PAUSE, 0, 0);
      }
      if (ignore_short_ && !alarm_raised_ &&
          last_motion_mono_ - event_start_mono_ > std::chrono::seconds(short_seconds_)) {
        Post(WM_MOTION_ALARM, event_start_, 0);
        alarm_raised_ = true;
      }
      return;
    }
    in_event_ = true;
    event_start_ = second;
    event_start_mono_ = now;
    if (sink_.begin_event) sink_.begin_event(second);
    Post(WM_MOTION_START, event_start_, 0);
    if (!ignore_short_) {
      Post(WM_MOTION_ALARM, event_start_, 0);
      alarm_raised_ = true;
    }
    return;
  }
  if (!in_event_) return;
  if (!paused_) {
    paused_ = true;
    Post(WM_MOTION_PAUSE, 1, 0);
  }
  if (now - last_motion_mono_ < kHold) return;
  EndEvent();
}

void MotionEventLogic::OnNoFrame(Clock::time_point now) {
  if (!in_event_ || now - last_motion_mono_ < kHold) return;
  if (!paused_) {
    paused_ = true;
    Post(WM_MOTION_PAUSE, 1, 0);
  }
  EndEvent();
}

void MotionEventLogic::EndEvent() {
  in_event_ = false;
  // A motion lasting exactly the short length is not short (and raised no alarm either).
  const bool short_motion =
      ignore_short_ && last_motion_mono_ - event_start_mono_ < std::chrono::seconds(short_seconds_);
  const LParam kind = short_motion ? 0 : 1;
  Post(WM_MOTION_STOP, last_motion_, kind);
  if (alarm_raised_) {
    alarm_raised_ = false;
    Post(WM_MOTION_ALARM_END, last_motion_, kind);
  }
  if (sink_.end_event) sink_.end_event(last_motion_);
  Clear();
}

void MotionEventLogic::OnDetectionOff() {
  if (in_event_) {
    in_event_ = false;  // ended: the end sink sees no event going on
    // Only an alarm that was raised ends: the main frame and the viewers never saw one otherwise.
    if (alarm_raised_) Post(WM_MOTION_ALARM_END, last_motion_, 1);
    Post(WM_MOTION_STOP, last_motion_, 1);
    // The event happened; the clip that holds it lists it, ended at its last motion.
    if (sink_.end_event) sink_.end_event(last_motion_);
  }
  Clear();
  alarm_raised_ = false;
}

void MotionEventLogic::OnRecordSwitch(uint32_t old_end, uint32_t new_start) {
  if (!in_event_) return;
  if (sink_.end_event) sink_.end_event(old_end);
  last_motion_ = old_end;
  if (sink_.begin_event) sink_.begin_event(new_start);
}

void MotionEventLogic::Clear() {
  in_event_ = false;
  paused_ = false;
  event_start_ = 0;
  last_motion_ = 0;
  event_start_mono_ = {};
  last_motion_mono_ = {};
}

}  // namespace halv
