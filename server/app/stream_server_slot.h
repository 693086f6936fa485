// Where the streaming server's core (the socket side: listener, clients, streams) is made.
//
// The program is wired around IStreamServerControl: the station link's messages reach the core
// through CServerControlRelay, and the window's end (WM_CLOSE) calls its StopListening. The core
// gets what it works with from StreamServerParts: the station link (frames, logins, the feed
// requests), the connection log it reports clients and their traffic to, the user-interface
// thread's task loop and the clock.
#pragma once

#include <memory>

#include "common/program_ports.h"
#include "common/task_loop.h"
#include "server/core/connection_log_port.h"
#include "server/core/station_link.h"

namespace halv {

struct StreamServerParts {
  CStationLink& link;
  IConnectionLog& log;
  ITaskLoop& loop;
  const IClock& clock;
};

// The core, made with the parts; it lives as long as the program's window. Null while the tree
// has no socket side: the program then keeps its link with the station and its window, and
// nothing listens.
std::unique_ptr<IStreamServerControl> MakeStreamServer(const StreamServerParts& parts);

}  // namespace halv
