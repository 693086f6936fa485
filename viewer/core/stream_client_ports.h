// What the stream client reports to, and asks of, the rest of the viewer. Every call comes on the
// event-loop thread that drives the client; a port may call back into the client (Disconnect,
// Connect, SubmitPassword) from inside a call.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "protocol/event_notice.h"
#include "viewer/core/stream_recording_port.h"

namespace halv::viewer {

enum class StreamClientState {
  kIdle,              // not connected, nothing pending
  kConnecting,        // the connect is under way (at most the time-out)
  kGreeting,          // connected, waiting for SRV_GREETING
  kLoggingIn,         // REQ_ASK_LOGIN or REQ_LOGIN sent, waiting for the server's answer
  kAwaitingPassword,  // the password port was asked; waiting for SubmitPassword/CancelPassword
  kSettingUp,         // REQ_SET_PARAMS, REQ_SET_EVENT_ONLY, REQ_GET_FORMAT in turn
  kStreaming,         // format accepted, pictures flowing
  kReconnectWait,     // not connected; the reconnect timer runs
};

// Why a connection ended.
enum class StreamEndReason {
  kUser,            // Disconnect
  kLost,            // reset, aborted, timed out (keepalive) or a send failed
  kClosedByServer,  // an orderly close the viewer did not ask for
  kRefusedAtLimit,  // closed before the greeting: the server has no free slot
  kStalled,         // the server took none of the viewer's requests for too long
  kLoginRefused,    // SRV_LOGIN_RESULT 0
  kLoginCancelled,  // the password request was cancelled
  kNetworkDown,     // the network subsystem failed
};

// One decoded picture: I420 (Y, then U, then V; stride = width), valid during the call only.
struct StreamPicture {
  int width = 0;
  int height = 0;
  std::span<const uint8_t> i420;
  uint32_t server_time = 0;  // the capture second the server sent
  bool key = false;
};

class IStreamPictureSink {
 public:
  virtual ~IStreamPictureSink() = default;
  // A stream format was accepted: pictures of width x height follow (the window sizes itself).
  virtual void OnStreamFormat(int width, int height) = 0;
  virtual void OnPicture(const StreamPicture& picture) = 0;
  // Any picture or SRV_IDLE: the connection is alive (the frame tick).
  virtual void OnActivity() = 0;
};

class IStreamStatus {
 public:
  virtual ~IStreamStatus() = default;
  virtual void OnStateChanged(StreamClientState state) = 0;
  // A line for the viewer's log file ("Connect(Fail):...", "FD_CLOSE:...", format refusals).
  virtual void OnLogLine(std::string_view text) = 0;
  // A connect attempt failed: `wsa_error` its Winsock-numbered error (10035 for the time-out, 0
  // when the host is unknown or the error has no number); `user` when the user started it (the
  // window tells the user), false for an automatic reconnection.
  virtual void OnConnectFailed(int wsa_error, bool user) = 0;
  // The server refused the password: the viewer shows "Password is incorrect!..." (61204). The
  // connection has ended and is not retried; Yes in that box connects again.
  virtual void OnLoginRefused() = 0;
  // A connection ended; `retry_in_ms` > 0 when the client reconnects by itself after that delay.
  virtual void OnConnectionEnded(StreamEndReason reason, int retry_in_ms) = 0;
};

class IPasswordRequest {
 public:
  virtual ~IPasswordRequest() = default;
  // The server requires a password: show the login dialog and answer later with
  // CStreamClient::SubmitPassword(ticket, text) or CancelPassword(ticket).
  virtual void RequestPassword(uint64_t ticket) = 0;
  // The request `ticket` is void (the connection ended): close the dialog, an answer is ignored.
  virtual void WithdrawPasswordRequest(uint64_t ticket) = 0;
};

class IStreamEventSink {
 public:
  virtual ~IStreamEventSink() = default;
  // SRV_EVENT_START or SRV_EVENT_END with the second the start was queued.
  virtual void OnEventNotice(const protocol::EventNotice& notice) = 0;
};

// The ports a client is made with; the referenced objects outlive the client. `recording` may be
// null (no local recording).
struct StreamClientPorts {
  IStreamPictureSink& pictures;
  IStreamStatus& status;
  IPasswordRequest& password;
  IStreamEventSink& events;
  IStreamRecording* recording = nullptr;
};

}  // namespace halv::viewer
