// CStreamClient: the viewer's connection to one streaming server, on the program's event loop.
// It connects without blocking (each resolved address in turn, within the time-out), runs the
// viewer's side of the set-up exchange (greeting, login, stream parameters, event-only flag,
// format), decodes every picture with the QV01 decoder and hands it out as I420, reports event
// notices, feeds the local recording, and reconnects by itself after a connection it did not end.
//
// Threads. Everything runs on the one thread that owns `loop` and calls Dispatch(): sockets,
// decoding, the ports' calls and the timers. fd() is an epoll descriptor that becomes readable
// when Dispatch() has socket work (the window puts a socket notifier on it); the time-outs run
// as timers of `loop`. There is no other thread, so Disconnect has nothing to wait for; a
// Disconnect from inside a port's call leaves the connection's buffers and decoder alive until
// the call has returned.
//
// Reconnection. A connection that ends without the user's Disconnect or a login refusal is
// tried again, every kReconnectMs, until it succeeds or the user connects or disconnects: after
// a reset, an abort or a keepalive time-out, and also after an orderly close, because a server
// restart and a station reconfiguration both end streams that way and the user did not ask for
// the picture to stop. A connection the server closes before its greeting (no free slot) backs
// off: 5, 10, 20, then every 30 s. The socket has TCP keepalive on, so a server that vanished
// without a word is noticed within about kKeepIdleS + kKeepCount x kKeepIntervalS seconds.
//
// Login. The password typed in a session (from Connect to Disconnect) is kept for that session's
// reconnections; it is asked again only after the server refused it. A refused login ends the
// connection without retrying and is reported (the window asks whether to try again).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>

#include "common/bitmap_info.h"
#include "common/task_loop.h"
#include "platform/unique_fd.h"
#include "protocol/messages.h"
#include "protocol/server_message_framer.h"
#include "protocol/wire_headers.h"
#include "viewer/core/stream_client_ports.h"

namespace halv::viewer {

struct StreamConnection;

class CStreamClient {
 public:
  // Timer ids on the client's loop.
  static constexpr int kReconnectTimer = 8;
  static constexpr int kConnectTimer = 9;
  static constexpr int kStallTimer = 10;
  static constexpr int64_t kReconnectMs = 5000;
  static constexpr int64_t kMaxBackoffMs = 30000;
  // A server that takes none of the queued requests for this long is dropped.
  static constexpr int64_t kStallMs = 15000;
  static constexpr int kKeepIdleS = 10;
  static constexpr int kKeepIntervalS = 5;
  static constexpr int kKeepCount = 3;
  static constexpr size_t kMaxHostLength = 253;
  static constexpr int kDefaultTimeoutS = 3;
  // Bytes read per Dispatch() at most, so one busy connection cannot hold the loop.
  static constexpr size_t kReadPerDispatch = 1 << 20;

  CStreamClient(ITaskLoop& loop, StreamClientPorts ports);
  ~CStreamClient();
  CStreamClient(const CStreamClient&) = delete;
  CStreamClient& operator=(const CStreamClient&) = delete;

  // ---- Loop
  int fd() const { return epoll_.get(); }
  // Handles what the socket has ready now; never blocks.
  void Dispatch();

  // ---- Connection (the user's commands)
  // Starts connecting to host:port with a time-out of `timeout_s` seconds (1..300). False at once
  // without a host, with a host longer than kMaxHostLength, while connected or connecting, when
  // the name does not resolve (no log line) or no socket can be made (logged); the outcome of a
  // started connect comes through the ports. A pending reconnection is cancelled.
  bool Connect(std::string_view host, uint16_t port, int timeout_s = kDefaultTimeoutS);
  // Adopts a socket that is connected already (a test's or a tool's), as if Connect had reached
  // it; reconnection then stays off.
  bool Attach(UniqueFd socket);
  // Ends the connection or the attempt and any reconnection, forgets the session's password.
  void Disconnect();
  bool IsConnected() const;
  StreamClientState state() const { return state_; }

  // ---- The login dialog's answer to RequestPassword(ticket); a stale ticket is ignored.
  void SubmitPassword(uint64_t ticket, std::string_view password);
  void CancelPassword(uint64_t ticket);

  // ---- Stream settings
  // The StreamParams sent with REQ_SET_PARAMS at the next connection.
  void SetStreamParams(int32_t video_size, int32_t quality, int32_t frame_rate, bool event_only);
  // The "Display Event Video Only" switch: sent at once when connected (REQ_UPDATE_EVENT_ONLY).
  void SetDisplayEventOnly(bool on);
  const protocol::StreamParams& stream_params() const { return params_; }

  // ---- Recording
  void ArmRecording(bool on);
  // 0 round-the-clock, 1 event recording.
  void SetRecordMode(int mode);
  bool IsArmed() const { return armed_; }
  bool IsRecording() const { return recording_; }
  bool InEvent() const { return in_event_; }

  // The accepted stream's picture size; 320 x 240 without one.
  int GetPictureWidth() const;
  int GetPictureHeight() const;

  // ---- The receive path's entry: bytes the server sent, in any split. Dispatch() feeds what it
  // reads; a fuzzer or a test may feed bytes directly to an attached connection.
  void ReceiveBytes(std::span<const uint8_t> bytes);

 private:
  enum class Origin { kUser, kReconnect, kAttached };

  void SetState(StreamClientState state);
  bool StartAttempt();
  bool TryNextAddress();
  void OnConnectReady();
  void ConnectFailed(int error, bool timed_out);
  void Connected(UniqueFd socket);
  void OnTimeout();
  void ReadReady();
  void WriteReady();
  void Flush();
  bool Send(protocol::Message message);
  void Handle(const protocol::ServerMessage& message);
  void OnLoginRequired(std::span<const uint8_t> payload);
  void OnLoginResult(std::span<const uint8_t> payload);
  void OnFormat(std::span<const uint8_t> payload);
  void OnPicture(const protocol::ServerMessage& message, bool key);
  void OnEvent(const protocol::ServerMessage& message, bool start);
  void SendLogin();
  // Ends the connection (or attempt); arms reconnection for a loss the user did not ask for.
  void EndConnection(StreamEndReason reason);
  void ScheduleReconnect(int64_t delay_ms);
  void OnReconnectTimer();
  void Retire();
  void WipePassword();
  void WatchSocket(uint32_t events);

  // Recording decisions.
  bool RecordsOnEvents() const;
  void StartRecording(bool ask_key);
  void StopRecording();
  void RecordPicture(std::span<const uint8_t> picture, bool key, uint32_t time);

  ITaskLoop& loop_;
  StreamClientPorts ports_;
  UniqueFd epoll_;
  StreamClientState state_ = StreamClientState::kIdle;

  // The session: what Connect was given, and the addresses it resolved to.
  std::string host_;
  uint16_t port_ = 0;
  int timeout_s_ = kDefaultTimeoutS;
  Origin origin_ = Origin::kUser;
  std::vector<sockaddr_storage> addresses_;
  size_t next_address_ = 0;
  int last_connect_error_ = 0;
  UniqueFd pending_;  // the socket whose connect is under way
  std::string password_;
  bool have_password_ = false;
  uint64_t ticket_ = 0;
  bool ticket_open_ = false;
  int64_t backoff_ms_ = 0;  // 0: no back-off in force
  bool reconnect_armed_ = false;

  std::unique_ptr<StreamConnection> connection_;
  std::vector<std::unique_ptr<StreamConnection>> retired_;  // ended inside a port's call
  int depth_ = 0;                                           // port calls under way

  protocol::StreamParams params_{5, 0, 15, 0};
  bool in_event_ = false;
  bool armed_ = false;
  int record_mode_ = 0;
  bool recording_ = false;
  bool waiting_key_ = false;
};

}  // namespace halv::viewer
