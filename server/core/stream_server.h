// CStreamServer: the streaming server's core. It listens for viewers, keeps one client slot per
// connection (at most min(limit, 64)), parses each viewer's requests with the protocol's framer,
// answers them, and streams the station's newest frames to every viewer at the rate it asked for,
// each with its own encoder.
//
// Threads. Sockets, requests, answers, pacing and the station's calls all run on one loop thread:
// the thread that calls Dispatch() (the program's user-interface thread, or Run() on a thread of
// its own). Every public method takes the server's lock, so it may be called from any thread; the
// callbacks (StreamServerEvents, IConnectionLog) run under that lock and must not call back into
// the server. Pictures are taken, converted and encoded on worker threads; a finished picture
// goes back to the loop, which queues it for its viewer.
//
// Loop integration. fd() is one descriptor (an epoll set holding the listener, every viewer, a
// timer for pacing and time-outs, and the workers' wake-up) that is readable whenever Dispatch()
// has something to do; Dispatch() never blocks and bounds its work per call.
//
// Sending. Each viewer has a bounded queue of whole messages written as its socket takes them:
// a slow reader loses pictures (and then gets a key picture), a peer that reads nothing for
// stall_timeout is dropped, and no viewer ever holds up another or the loop.
//
// Access. While the station requires a password, a viewer gets no format, parameters or pictures
// before its login succeeds, must log in within login_deadline, and is dropped after
// max_failed_logins refusals. Each refusal is answered only after a delay that grows with the
// refusals of its connection or, for a peer that reconnects to guess again, of its address; until
// then nothing more is read from that connection (what was read already is parsed afterwards).
// Each admitted viewer keeps the access generation it came in under; OnAccessChanged drops every
// viewer admitted under an older one.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/program_ports.h"
#include "common/shared_blocks.h"
#include "platform/net/login_refusals.h"
#include "platform/unique_fd.h"
#include "protocol/messages.h"
#include "protocol/request_framer.h"
#include "server/core/connection_log_port.h"
#include "server/core/station_link.h"
#include "server/core/stream_frame_source.h"
#include "server/core/stream_settings.h"

namespace halv::server {
class EncodePool;
struct StreamClient;
struct EncodeDone;
}  // namespace halv::server

namespace halv {

struct StreamServerOptions {
  // Monotonic time for pacing and time-outs, wall time for the messages' seconds; none: the
  // system's clocks.
  const IClock* clock = nullptr;
  // Encoding threads; 0: one per processor (at most 16).
  size_t encode_threads = 0;
  // Listen on 127.0.0.1 only (tests); otherwise on every local address.
  bool loopback_only = false;
  // A viewer that has not logged in this long after connecting, while a password is required.
  std::chrono::milliseconds login_deadline{120000};
  // A viewer with unsent bytes whose socket has taken nothing for this long.
  std::chrono::milliseconds stall_timeout{15000};
  // Refused logins on one connection before it is closed.
  int max_failed_logins = 5;
  // A refusal is answered this long times the refusals counted (those of its connection or of its
  // address, whichever are more, itself included) after it came, and at most max_refusal_delay.
  std::chrono::milliseconds refusal_delay{1000};
  std::chrono::milliseconds max_refusal_delay{4000};
  // An address's refusals count while each follows the last within this window; at most
  // refusal_addresses addresses are kept (the one refused longest ago goes first).
  std::chrono::milliseconds refusal_window{600000};
  size_t refusal_addresses = 1024;
  // The highest frame rate a viewer gets (asking more gets this).
  int32_t max_frame_rate = server::kDefaultMaxFrameRate;
};

struct StreamServerEvents {
  // Listening could not start: the port and the errno of the failed call (EACCES for a port
  // below 1024 without the capability, EADDRINUSE, ...).
  std::function<void(int port, int error)> listen_failed;
  // A connection was refused: no station, a limit of 0, or every slot taken.
  std::function<void(std::string_view address, int port)> refused;
  // A viewer's login was refused (its answer follows after the delay).
  std::function<void(std::string_view address, int port)> login_refused;
};

class CStreamServer : public IStreamServerControl {
 public:
  static constexpr int kMaxSlots = 64;
  static constexpr int kDefaultLimit = 16;

  explicit CStreamServer(StreamServerOptions options = {});
  ~CStreamServer() override;
  CStreamServer(const CStreamServer&) = delete;
  CStreamServer& operator=(const CStreamServer&) = delete;

  // ---- Loop
  int fd() const;
  // Handles what is ready now (sockets, finished pictures, due streams and time-outs).
  void Dispatch();
  // Dispatches until `stop` is requested (for a thread of its own).
  void Run(std::stop_token stop);

  // ---- Wiring
  // The server owns the station link from now on and reads frames and access through it.
  void AttachStationLink(std::unique_ptr<CStationLink> link);
  // A frame source the caller keeps alive (tests, tools); nullptr: no source, no client accepted.
  void SetFrameSource(IStreamFrameSource* source);
  CStationLink* station_link() const { return link_.get(); }
  void SetLogCtrl(IConnectionLog* log);
  void SetEvents(StreamServerEvents events);

  // ---- IStreamServerControl (the station's messages through the link)
  void SetPort(int port) override;
  void SetConnectionLimit(int limit) override;
  int SetSourceFormat(const FormatBlock& format) override;
  void SetEventState(bool in_event) override;
  // Opens the listener on the set port with the set limit, dropping every viewer; nothing when it
  // listens already on that port with that limit.
  void StartListening() override;
  void StopListening() override;
  bool IsListening() const override;
  void OnAccessChanged(uint64_t generation) override;

  // ---- Clients
  // Closes every connection and frees its slot.
  void DropAllClients();
  // Adds a log row for every connected client again (after the log was cleared).
  void RefreshLog();
  int ClientCount() const;
  // The port actually listened on (the configured one, or the system's pick for port 0); 0 when
  // not listening.
  int ListeningPort() const;

 private:
  using Clock = std::chrono::steady_clock;
  using Client = server::StreamClient;

  Clock::time_point Now() const;
  uint32_t WallSeconds() const;
  void StopListeningLocked();
  void AcceptReady();
  void Accept(UniqueFd socket, std::string address, int port);
  void ReadReady(Client& client);
  // Hands `bytes` to the framer until they are used up or a refusal pauses the client; what is
  // left then waits in the client for the answer.
  void Parse(Client& client, std::span<const uint8_t> bytes);
  void Refuse(Client& client);
  void AnswerRefusal(Client& client);
  // The events the client's socket is watched for: input unless a refusal is pending (then only
  // its hang-up), output while bytes wait.
  void Watch(Client& client);
  void HandleRequest(Client& client, const protocol::Request& request);
  void SetStreamParams(Client& client, const protocol::StreamParams& params);
  void StartStream(Client& client);
  void StopStream(Client& client);
  void Tick(Client& client, Clock::time_point now);
  void HandleDone(server::EncodeDone done);
  void Send(Client& client, protocol::Message message);
  void Flush(Client& client);
  void WatchWrites(Client& client, bool on);
  void Remove(Client& client, bool reset);
  void RemoveClosed();
  void UpdateFeed();
  void RunTimers(Clock::time_point now);
  void ArmTimer();
  Client* FindClient(uint64_t id);
  bool Admitted(const Client& client) const;
  bool PasswordRequired() const;

  StreamServerOptions options_;
  StreamServerEvents events_;
  mutable std::recursive_mutex mutex_;
  UniqueFd epoll_;
  UniqueFd timer_;
  UniqueFd wake_;
  UniqueFd listener_;
  int listening_port_ = 0;
  int listen_setting_ = 0;  // port_ when the listener was opened
  int port_ = 81;
  int limit_ = kDefaultLimit;
  int active_limit_ = kDefaultLimit;   // the limit taken at the start of listening
  Clock::time_point accept_resume_{};  // after running out of descriptors
  bool accept_paused_ = false;
  std::optional<FormatBlock> source_format_;
  bool in_event_ = false;
  bool feed_requested_ = false;
  std::unique_ptr<CStationLink> link_;
  std::unique_ptr<StationLinkFrameSource> link_source_;
  IStreamFrameSource* source_ = nullptr;
  IConnectionLog* log_ = nullptr;
  LoginRefusals refusals_;
  std::array<std::unique_ptr<Client>, kMaxSlots> slots_;
  uint64_t next_id_ = 16;  // below: the loop's own descriptors
  std::mutex done_mutex_;
  std::vector<server::EncodeDone> done_;
  std::unique_ptr<server::EncodePool> pool_;  // last: its workers go first
};

}  // namespace halv
