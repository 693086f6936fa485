// A full disk for tests: a forked child whose files may not grow past a size limit. Writes that
// reach the limit come back short, then fail (EFBIG), as they would on a disk that fills up; the
// signal the kernel sends for it is ignored, so the code under test sees only the failed write.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/tests/forked_child.h"

namespace halv::testing {

// Limits the size of every file this process writes to `bytes` (RLIM_INFINITY lifts the limit
// again, up to the hard limit). False when the limit cannot be set.
inline bool LimitFileSize(rlim_t bytes) {
  if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR) return false;
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  limit.rlim_cur = bytes == RLIM_INFINITY ? limit.rlim_max : bytes;
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// Limits the size of every file this process writes to `bytes` for the helper's lifetime, with
// SIGXFSZ ignored (a write past the limit fails with EFBIG), and puts both back as they were
// however the scope is left, so a failed assertion leaves no limit behind. ok() is false when the
// limit could not be set.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(uint64_t bytes) {
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    if (old_handler_ == SIG_ERR || ::getrlimit(RLIMIT_FSIZE, &old_) != 0) return;
    rlimit limited = old_;
    limited.rlim_cur = std::min<rlim_t>(static_cast<rlim_t>(bytes), old_.rlim_max);
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~ScopedFileSizeLimit() {
    if (ok_) ::setrlimit(RLIMIT_FSIZE, &old_);
    if (old_handler_ != SIG_ERR) ::signal(SIGXFSZ, old_handler_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

  bool ok() const { return ok_; }

 private:
  sighandler_t old_handler_ = SIG_ERR;
  rlimit old_{};
  bool ok_ = false;
};

// Runs `body` in a forked child (which may call LimitFileSize as it goes) and gives its exit code;
// none when it crashed or did not end within ten seconds.
inline std::optional<int> RunInChild(const std::function<int()>& body) {
  ForkedChild child(body);
  return child.Wait(std::chrono::seconds(10));
}

}  // namespace halv::testing
