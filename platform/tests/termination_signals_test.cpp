// Ending signals that come before a program is ready wait for it, and reach its pipe once it is;
// each case runs in a forked child, since a mistake ends the process by the signal's default.
#include "platform/termination_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "platform/tests/forked_child.h"

namespace {

using halv::TerminationSignals;
using halv::testing::ForkedChild;
using std::chrono::milliseconds;

constexpr milliseconds kChildTimeout{5000};

// The child's exit codes say which step failed.
enum Step : int { kOk = 0, kBlock = 10, kHandlerInactive, kNotTaken, kWrongSignal, kNotBlocked };

bool IsBlocked(int signo) {
  sigset_t now;
  sigemptyset(&now);
  return ::pthread_sigmask(SIG_BLOCK, nullptr, &now) == 0 && sigismember(&now, signo) == 1;
}

TEST(TerminationSignalsTest, SignalsBeforeTheHandlerWaitAndReachThePipeInOrder) {
  for (const int signo : {SIGTERM, SIGINT, SIGHUP}) {
    ForkedChild child([signo] {
      // Whatever the test runner left: SIGINT is handled, not ignored.
      ::signal(SIGINT, SIG_DFL);
      if (!halv::BlockTerminationSignals()) return int{kBlock};
      ::raise(signo);  // too early: stays pending instead of ending the process
      TerminationSignals signals;
      if (!signals.valid()) return int{kHandlerInactive};
      const std::optional<int> taken = signals.Take();
      if (!taken) return int{kNotTaken};
      if (*taken != signo) return int{kWrongSignal};
      return int{kOk};
    });
    EXPECT_EQ(child.Wait(kChildTimeout), std::optional<int>(kOk)) << "signal " << signo;
  }
}

TEST(TerminationSignalsTest, AfterTheHandlerGoesTheSignalsAreHeldAgain) {
  ForkedChild child([] {
    if (!halv::BlockTerminationSignals()) return int{kBlock};
    {
      TerminationSignals signals;
      if (!signals.valid()) return int{kHandlerInactive};
      if (IsBlocked(SIGTERM)) return int{kNotBlocked};
      ::raise(SIGTERM);
      if (signals.Take() != SIGTERM) return int{kNotTaken};
    }
    if (!IsBlocked(SIGTERM) || !IsBlocked(SIGHUP)) return int{kNotBlocked};
    ::raise(SIGTERM);  // late in the exit: held, the exit runs to its end
    return int{kOk};
  });
  EXPECT_EQ(child.Wait(kChildTimeout), std::optional<int>(kOk));
}

TEST(TerminationSignalsTest, WithoutTheEarlyBlockTheMaskIsLeftAsItWas) {
  ForkedChild child([] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    {
      TerminationSignals signals;
      if (!signals.valid()) return int{kHandlerInactive};
    }
    // Nothing was blocked before, so nothing is blocked after.
    if (IsBlocked(SIGTERM)) return int{kNotBlocked};
    return int{kOk};
  });
  EXPECT_EQ(child.Wait(kChildTimeout), std::optional<int>(kOk));
}

}  // namespace
