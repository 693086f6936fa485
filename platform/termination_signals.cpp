/*
 * Carries ending signals from a handler to ordinary code through a non-blocking pipe. The
 * constructor makes the pipe, publishes its write end, installs the handlers and only then
 * unblocks the signals; Take reads them back one byte at a time, and the destructor undoes this in
 * reverse.
 */
#include "platform/termination_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace halv {

namespace {

// The write end, for the handler; -1 while no object is active.
std::atomic<int> g_signal_fd{-1};

extern "C" void OnTerminationSignal(int signo) {
  // The write may change errno under the code that was interrupted, so it is put back.
  const int saved = errno;
  const int fd = g_signal_fd.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(signo);
    // A full pipe already holds a wake-up; losing this byte loses nothing.
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
  }
  errno = saved;
}

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signo : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&set, signo);
  return set;
}

}  // namespace

bool BlockTerminationSignals() {
  const sigset_t set = EndingSignals();
  return ::pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

TerminationSignals::TerminationSignals() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  read_.reset(fds[0]);
  write_.reset(fds[1]);
  int expected = -1;
  // Only the object that swaps out -1 goes on. The descriptor must be in place before the
  // handlers, which drop a signal while it is -1.
  if (!g_signal_fd.compare_exchange_strong(expected, write_.get())) return;

  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, &old_term_);
  ::sigaction(SIGHUP, &action, &old_hup_);
  if (::sigaction(SIGINT, nullptr, &old_int_) == 0 && old_int_.sa_handler != SIG_IGN) {
    ::sigaction(SIGINT, &action, nullptr);
    int_handled_ = true;
  }
  active_ = true;
  // Signals held back since the start are delivered to the handler now, in this thread.
  const sigset_t set = EndingSignals();
  sigset_t old{};
  if (::pthread_sigmask(SIG_UNBLOCK, &set, &old) == 0) {
    // SIGTERM stands for all three: if it was not blocked before, the destructor leaves the mask
    // alone.
    unblocked_ = sigismember(&old, SIGTERM) == 1;
  }
}

TerminationSignals::~TerminationSignals() {
  // An inactive object installed nothing, and the published descriptor may belong to another one.
  if (!active_) return;
  if (unblocked_) {
    const sigset_t set = EndingSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  }
  ::sigaction(SIGTERM, &old_term_, nullptr);
  ::sigaction(SIGHUP, &old_hup_, nullptr);
  if (int_handled_) ::sigaction(SIGINT, &old_int_, nullptr);
  // Cleared before the members close the pipe, so the handler no longer picks up its number.
  g_signal_fd.store(-1);
}

std::optional<int> TerminationSignals::Take() {
  if (!read_.valid()) return std::nullopt;
  unsigned char byte = 0;
  for (;;) {
    const ssize_t n = ::read(read_.get(), &byte, 1);
    if (n == 1) return static_cast<int>(byte);
    if (n < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
}

}  // namespace halv
