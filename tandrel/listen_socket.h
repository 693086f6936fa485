// The service's listening socket: IPv6 taking IPv4 as well where the host has IPv6, IPv4 alone
// where it has not.
#pragma once

#include "platform/unique_fd.h"

namespace tandrel {

// Bound and listening on `port` of every address, non-blocking; not valid on failure, with errno
// set (EADDRINUSE for a port in use, EACCES for a port the process may not bind). Port 0 takes
// a free one.
halv::UniqueFd OpenListenSocket(int port);

// The port a socket is bound to; 0 when none.
int BoundPort(int fd);

}  // namespace tandrel
