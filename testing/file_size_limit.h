// A full disk for tests: a forked child whose files may not grow past a size limit. Writes that
// reach the limit come back short, then fail (EFBIG), as they would on a disk that fills up; the
// signal the kernel sends for it is ignored, so the code under test sees only the failed write.
#pragma once

#include <signal.h>
#include <sys/resource.h>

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

// Runs `body` in a forked child (which may call LimitFileSize as it goes) and gives its exit code;
// none when it crashed or did not end within ten seconds.
inline std::optional<int> RunInChild(const std::function<int()>& body) {
  ForkedChild child(body);
  return child.Wait(std::chrono::seconds(10));
}

}  // namespace halv::testing
