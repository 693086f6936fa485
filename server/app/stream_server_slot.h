// Where the streaming server's core (the socket side: listener, clients, streams) is made.
//
// The program is wired around IStreamServerControl: the station link's messages reach the core
// through CServerControlRelay, and the window's end (WM_CLOSE) calls its StopListening. The core
// gets what it works with from StreamServerWiring: the station link (frames, logins, the feed
// requests), the connection log it reports clients and their traffic to, the user-interface
// thread's task loop and the clock, and for what it tells the user the program's texts and its
// log (Castrelle.Log).
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "common/language.h"
#include "common/program_ports.h"
#include "common/task_loop.h"
#include "server/core/connection_log_port.h"
#include "server/core/station_link.h"

namespace halv {

struct StreamServerWiring {
  CStationLink& link;
  IConnectionLog& log;
  ITaskLoop& loop;
  const IClock& clock;
  const CLanguage* language = nullptr;               // null: the built-in texts
  std::function<void(std::string_view line)> write;  // Castrelle.Log; empty: none
};

// The core, made with the wiring; it lives as long as the program's window and must be destroyed
// on the user-interface thread, before the link.
//
// A CStreamServer reading frames and logins through the link, reporting to the log, driven on
// the user-interface thread by a socket notifier on its descriptor. A refused viewer shows
// "Too much connection!" in a box nothing waits for, one box at a time; refusals while it is up
// go to the program's log. Listening that fails is written to the log and told to the station.
std::unique_ptr<IStreamServerControl> MakeStreamServer(const StreamServerWiring& wiring);

}  // namespace halv
