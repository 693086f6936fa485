// TCP ports on the loopback address for a test's server: one that nobody listens on just now,
// and one held by a listener of the test's own.
#pragma once

#include "platform/unique_fd.h"

namespace halv::testing {

// 0 when no port could be had.
int FreePort();

// A port of the loopback that is taken: `listener` listens on it for as long as it is kept.
// 0 when none could be had.
int TakenPort(UniqueFd& listener);

}  // namespace halv::testing
