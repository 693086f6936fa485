#include "platform/clock_change_watch.h"

#include <sys/timerfd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace halv {

namespace {

// Far enough ahead that the timer never expires on its own; a clock set past it reads as a step
// as well.
constexpr time_t kFarFuture = static_cast<time_t>(1) << 40;

}  // namespace

ClockChangeWatch::ClockChangeWatch()
    : fd_(::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC)) {
  if (fd_.valid() && !Arm()) fd_.reset();
}

bool ClockChangeWatch::Arm() {
  itimerspec far_off{};
  far_off.it_value.tv_sec = kFarFuture;
  return ::timerfd_settime(fd_.get(), TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far_off,
                           nullptr) == 0;
}

bool ClockChangeWatch::TakeChange() {
  if (!fd_.valid()) return false;
  uint64_t expirations = 0;
  ssize_t n = 0;
  do {
    n = ::read(fd_.get(), &expirations, sizeof expirations);
  } while (n < 0 && errno == EINTR);
  // ECANCELED: the clock was set. A read of the count: the far expiry passed, which only a step
  // of the clock can do. EAGAIN: nothing happened.
  const bool changed = (n < 0 && errno == ECANCELED) || n == sizeof expirations;
  if (changed && !Arm()) fd_.reset();
  return changed;
}

}  // namespace halv
