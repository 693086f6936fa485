// What the kernel says about the loopback's TCP connections, for tests that wait until their
// clients' connections have reached a server instead of sleeping for a guess. The kernel counts a
// connection as established once its handshake is done, whether the server has accepted it yet or
// it still waits in the listen queue.
#pragma once

namespace halv::testing {

// The established connections whose local end is `port` (the server's side of its clients'
// connections, accepted or queued), over IPv4 and IPv6; 0 when the kernel's tables cannot be
// read.
int EstablishedConnectionsTo(int port);

}  // namespace halv::testing
