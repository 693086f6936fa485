// Loopback TCP for tests: a plain connection, and what the kernel says about the loopback's
// connections, for tests that wait until their clients' connections have reached a server instead
// of sleeping for a guess. The kernel counts a
// connection as established once its handshake is done, whether the server has accepted it yet or
// it still waits in the listen queue.
#pragma once

#include "platform/unique_fd.h"

namespace halv::testing {

// A blocking connection to 127.0.0.1:`port`; an empty UniqueFd when nothing accepts there.
UniqueFd ConnectLoopback(int port);

// True when something accepts connections on 127.0.0.1:`port`.
bool Listening(int port);

// The established connections whose local end is `port` (the server's side of its clients'
// connections, accepted or queued), over IPv4 and IPv6; 0 when the kernel's tables cannot be
// read.
int EstablishedConnectionsTo(int port);

}  // namespace halv::testing
