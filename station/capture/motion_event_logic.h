// The motion event logic: turns the detector's yes/no per sample into motion events with
// short-motion suppression and a 5-second hold, and says so to the main frame with the motion
// messages (WM_MOTION_START/PAUSE/STOP/ALARM/ALARM_END) and to the clip's event list.
//
// The messages and the event list carry wall-clock seconds (what clips and viewers store), but
// every duration (the hold, the short-motion length) is measured on the monotonic clock, so a wall
// clock set back or forward never holds an event open nor cuts it short.
//
// Pure logic: no window, no clock of its own, no GStreamer. Runs on the caller's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "station/core/station_ids.h"

namespace halv {

struct MotionMessage {
  uint32_t msg = 0;
  WParam wParam = 0;
  LParam lParam = 0;
  friend bool operator==(const MotionMessage&, const MotionMessage&) = default;
};

class MotionEventLogic {
 public:
  using Clock = std::chrono::steady_clock;
  // An event ends this long after its last motion.
  static constexpr std::chrono::seconds kHold{5};

  struct Sink {
    std::function<void(const MotionMessage&)> post;   // posted to the main frame
    std::function<void(uint32_t start)> begin_event;  // CRecordEventList::Begin(0, start)
    std::function<void(uint32_t end)> end_event;      // CRecordEventList::End(end)
  };

  explicit MotionEventLogic(Sink sink);

  // The detector's fIgnoreShortMotion and nShortMotionLength (seconds).
  void SetShortMotion(bool ignore_short, int short_seconds);
  bool IgnoreShort() const { return ignore_short_; }
  int ShortSeconds() const { return short_seconds_; }

  // One detector verdict for a frame captured in wall-clock second `second`; `now` is the
  // monotonic time the sample was taken (holds and short-motion lengths are measured on it).
  void OnSample(bool motion, uint32_t second, Clock::time_point now);

  // A timer step that found no new frame (camera gone, pipeline stalled). A source that stopped
  // shows no motion either: an open event ends once the hold has passed since its last motion,
  // exactly as it would on frames without motion, so the alarm and the event clip never stay
  // open on a dead camera. Before the hold has passed nothing happens.
  void OnNoFrame(Clock::time_point now);

  // Detection switched off (or the camera lost): ends an open event at once. ALARM_END (only
  // when an alarm was raised), then STOP, both with lParam 1; the event is closed in the event
  // list at its last motion.
  void OnDetectionOff();

  // Detection switched on.
  void ClearAlarmRaised() { alarm_raised_ = false; }

  // The record file was switched during an event: the old clip's event ends at `old_end` (which
  // also becomes the last motion) and the event goes on in the new clip as a new event list
  // entry from `new_start`. The event itself (its start, alarm, hold) goes on unchanged.
  void OnRecordSwitch(uint32_t old_end, uint32_t new_start);

  bool InEvent() const { return in_event_; }
  bool AlarmRaised() const { return alarm_raised_; }
  bool Paused() const { return paused_; }
  uint32_t EventStart() const { return event_start_; }
  uint32_t LastMotion() const { return last_motion_; }

 private:
  void Post(uint32_t msg, WParam wParam, LParam lParam) const;
  void EndEvent();  // the normal end after the hold
  void Clear();

  Sink sink_;
  bool ignore_short_ = false;
  int short_seconds_ = 1;

  bool in_event_ = false;
  bool paused_ = false;
  bool alarm_raised_ = false;
  uint32_t event_start_ = 0;  // wall-clock seconds, for the messages and the event list
  uint32_t last_motion_ = 0;
  Clock::time_point event_start_mono_{};  // the same instants on the monotonic clock
  Clock::time_point last_motion_mono_{};
};

}  // namespace halv
