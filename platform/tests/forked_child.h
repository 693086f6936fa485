// Test helpers for the bus: a forked child process running a function, and a pipe for "ready"
// signals between parent and child. The child ends with _exit, so it runs no test teardown.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "platform/unique_fd.h"

namespace halv::testing {

using std::chrono::milliseconds;

class ForkedChild {
 public:
  explicit ForkedChild(const std::function<int()>& body) {
    pid_ = ::fork();
    if (pid_ == 0) ::_exit(body());
  }
  ~ForkedChild() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  pid_t pid() const { return pid_; }

  // The child's exit code, or none when it did not end normally within `timeout`.
  std::optional<int> Wait(milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reaped_) {
      int status = 0;
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        reaped_ = true;
        status_ = status;
        break;
      }
      if (r < 0 || std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(milliseconds(5));
    }
    if (WIFEXITED(status_)) return WEXITSTATUS(status_);
    return std::nullopt;
  }

  void KillAndReap() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    status_ = status;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// A one-way pipe carrying single bytes.
class SignalPipe {
 public:
  SignalPipe() {
    int fds[2];
    if (::pipe(fds) == 0) {
      read_ = UniqueFd(fds[0]);
      write_ = UniqueFd(fds[1]);
    }
  }
  void Signal(char c = '1') { (void)!::write(write_.get(), &c, 1); }
  // The next byte, or none when none comes within `timeout`.
  std::optional<char> Await(milliseconds timeout) {
    pollfd p{read_.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
    char c;
    if (::read(read_.get(), &c, 1) != 1) return std::nullopt;
    return c;
  }

 private:
  UniqueFd read_, write_;
};

// Polls `done` until it holds or the time runs out.
inline bool WaitUntil(const std::function<bool()>& done, milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

}  // namespace halv::testing
