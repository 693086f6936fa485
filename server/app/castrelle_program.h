// CCastrelleProgram: the streaming server's program without its start-up: the connection log, the
// station link, the core (made through the construction point of stream_server_slot.h, or by a
// test), the window, and the end of the program. The application object makes one; tests make
// one with a core of their own.
//
// Order of life: the task loop first (its posts and timers die with it), then the log, the relay,
// the link, the core and the window; they go in the reverse order. Everything runs on the
// user-interface thread but the log's AddRow and AddStats, which the core calls from its threads.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "common/language.h"
#include "common/program_ports.h"
#include "platform/bus_message.h"
#include "server/app/server_control_relay.h"
#include "server/app/stream_server_slot.h"
#include "server/core/connection_log.h"
#include "server/core/station_link.h"
#include "server/ui/castrelle_frame.h"
#include "ui_common/qt_task_loop.h"

namespace halv {

struct CastrelleOptions {
  IPeers* peers = nullptr;              // required
  const IClock* clock = nullptr;        // required
  const CLanguage* language = nullptr;  // required
  // The user-interface thread's loop for the timers and the posts; null: a QtTaskLoop of the
  // program's own.
  ITaskLoop* loop = nullptr;
  // How long the station may stay away before the program ends itself; 0: never (the station
  // ends the server it started).
  std::chrono::seconds station_wait{0};
  // Makes the core; empty: MakeStreamServer.
  std::function<std::unique_ptr<IStreamServerControl>(const StreamServerWiring&)> make_core;
  // Ends the event loop (after the program has stopped listening).
  std::function<void()> quit;
  // Castrelle.Log; empty: none.
  std::function<void(std::string_view line)> log;
};

// [Castrelle] nStationWait in the suite's settings file: the seconds the server waits for a
// station that went away before it ends itself: 5 to 3600. A missing key, 0 or any other value
// gives 0: the server keeps searching until the station closes it.
std::chrono::seconds ReadStationWait(const std::filesystem::path& settings_file);

}  // namespace halv

class CCastrelleProgram {
 public:
  explicit CCastrelleProgram(halv::CastrelleOptions options);
  ~CCastrelleProgram();
  CCastrelleProgram(const CCastrelleProgram&) = delete;
  CCastrelleProgram& operator=(const CCastrelleProgram&) = delete;

  // Looks for the station now and every second from here on.
  void Start();
  // One message from another program: the station's messages (its buffer's hand-over with the
  // descriptor it carried included) go to the link, the show request and WM_CLOSE to the window.
  // Nothing once ended. The answer for a message that was sent.
  int64_t OnBusMessage(const halv::BusMessage& message);
  // The end: the search for the station stops, the core stops listening and drops every client,
  // and the event loop is asked to end. Once.
  void End();
  bool Ended() const { return ended_; }

  CCastrelleFrame& Frame() { return *frame_; }
  CConnectionLog& Log() { return log_; }
  CStationLink& Link() { return *link_; }
  halv::IStreamServerControl* Core() const { return core_.get(); }

 private:
  halv::CastrelleOptions options_;
  std::unique_ptr<halv::ITaskLoop> own_loop_;
  halv::ITaskLoop& loop_;
  // Work this object posts runs only while it lives (a loop given by the caller may outlive it).
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  CConnectionLog log_;
  CServerControlRelay relay_;
  std::unique_ptr<CStationLink> link_;
  std::unique_ptr<halv::IStreamServerControl> core_;
  std::unique_ptr<CCastrelleFrame> frame_;
  bool ended_ = false;
};
