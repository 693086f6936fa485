// A TCP port on the loopback address that nobody listens on just now, for a test's server.
#pragma once

namespace halv::testing {

// 0 when no port could be had.
int FreePort();

}  // namespace halv::testing
