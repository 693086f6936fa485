// The clock-change watch against the kernel: readable after a set of the clock, each set reported
// once, and armed again for the next one. Setting the clock needs CAP_SYS_TIME; the clock is set
// to its own current value, so nothing else running sees it move.
#include "platform/clock_change_watch.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <cerrno>
#include <ctime>

namespace {

bool Readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms) == 1 && (p.revents & POLLIN) != 0;
}

// Sets CLOCK_REALTIME to what it reads now; false (errno EPERM) without the capability.
bool SetClockToNow() {
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  return ::clock_settime(CLOCK_REALTIME, &now) == 0;
}

// Something else on the machine (NTP, another test) may set the clock at any time, so the watch
// is not asserted quiet for long: only that a change, once taken, is not reported again.
TEST(ClockChangeWatch, AChangeTakenIsNotReportedAgain) {
  halv::ClockChangeWatch watch;
  ASSERT_TRUE(watch.valid());
  watch.TakeChange();
  EXPECT_FALSE(watch.TakeChange());
  EXPECT_FALSE(Readable(watch.fd(), 0));
  EXPECT_TRUE(watch.valid());
}

TEST(ClockChangeWatch, EverySetOfTheRealTimeClockIsSeenOnce) {
  halv::ClockChangeWatch watch;
  ASSERT_TRUE(watch.valid());
  if (!SetClockToNow())
    GTEST_SKIP() << "the real-time clock cannot be set here (errno " << errno << ")";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    if (round > 0) {
      ASSERT_TRUE(SetClockToNow());
    }
    ASSERT_TRUE(Readable(watch.fd(), 2000));
    EXPECT_TRUE(watch.TakeChange());
    EXPECT_FALSE(watch.TakeChange()) << "one set, one change";
    EXPECT_FALSE(Readable(watch.fd(), 0));
    EXPECT_TRUE(watch.valid());
  }
}

}  // namespace
