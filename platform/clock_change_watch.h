// Steps of the real-time clock (the user or NTP setting the time, a resume that corrects it) made
// into something an event loop can wait on: a timerfd armed far in the future with "cancel on
// set" becomes readable whenever the clock is set. Timers that fire at wall-clock moments (the
// recording schedule's next full hour) re-align from it.
#pragma once

#include <optional>

#include "platform/unique_fd.h"

namespace halv {

class ClockChangeWatch {
 public:
  // Opens and arms the watch; valid() false when the kernel refuses (the reason is in errno).
  ClockChangeWatch();

  bool valid() const { return fd_.valid(); }
  // Readable (poll, QSocketNotifier) after the clock was set.
  int fd() const { return fd_.get(); }

  // Called when fd() is readable, or to look without waiting: true when the clock was set since
  // the last call. Re-arms the watch either way, so the next step is seen too.
  bool TakeChange();

 private:
  bool Arm();

  UniqueFd fd_;
};

}  // namespace halv
