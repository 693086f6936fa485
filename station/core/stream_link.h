// CStreamLink: the station's side of its link with the streaming server ("TCastrelle"), a program
// of its own that finds the station on the message bus and says hello.
//
// It publishes the video format and the access password into the shared frame buffer, each
// followed by a message the station sends and waits on, so the server has read the block before
// anything else is written. The buffer has no name: before it writes either block into a buffer
// the server does not hold yet, the link hands the buffer's descriptor to the server
// (WM_FRAME_BUFFER_HANDOVER, sent through IPeers) - once after each hello and once for each new
// buffer, and again after a hand-over that failed - so a server that started after the station,
// or outlived an earlier one, reads the block where it is written. Nothing is written for a server
// that does not hold the buffer; once a hand-over succeeds, a password or format that missed the
// server for want of it is published again.
// The buffer is made at the first video format and grows in place for a larger one; it writes the
// newest frame into the buffer while the server has clients (the server asks with "need frames" and
// lets go with "no clients"); and it tells the server its port, connection limit, enabled state,
// listening state and the motion-event state. Messages for the server are dropped while no server
// has said hello.
//
// The feed's pace is the capture side's: StartFeed switches the capture side's feed on (it joins
// the frame consumers and runs the 60 ms feed timer), and each tick of that timer fills
// FrameBuffer() from the grabber and calls PublishFrame(). A server that goes away while frames
// are fed is noticed within about a second and the feed stops.
//
// Everything runs on the station's user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/frame_format.h"
#include "common/program_ports.h"
#include "common/server_link_messages.h"
#include "common/shared_frame_buffer.h"
#include "station/core/station_ports.h"

struct StreamLinkPorts {
  halv::IPeers* peers = nullptr;  // required: the message bus
  // Queues WM_CONFIGURE_SERVER to the station's own frame, which answers with ConfigureServer.
  std::function<void()> post_configure;
  // Switches the capture side's feed on (joins the frame consumers, starts the feed timer) or off.
  std::function<void(bool on)> switch_feed;
  // The station's log (Ostravane.Log); empty: CLogFile::Write.
  std::function<void(std::string_view line)> log;
  std::string server_class = halv::serverlink::kServerClass;
  // Tells the user, without waiting, that the server could not listen on `port` (`error` the
  // errno). Called once per port a station run asks for, not for every report.
  std::function<void(int port, int error)> show_listen_failed;
  // Tells the user, without waiting, that the access password cannot reach the streaming server
  // (`text` says why and what to do). Called once per SetPassword that gives such a password.
  std::function<void(std::string_view text)> show_password_unusable;
};

// The most bytes of password the streaming server takes (its block holds no more).
inline constexpr size_t kServerPasswordMaxBytes = 16;

// The text for an access password of `bytes` bytes that the streaming server cannot take.
std::string PasswordUnusableText(size_t bytes);

// The user's text for a server that could not listen: `form` is the station's text with "%d" for
// the port, then "%s" for the reason and "%s" for the server program's path (the second "%s"
// may be missing). A missing placeholder is left out.
std::string ListenFailedText(std::string_view form, int port, std::string_view reason,
                             std::string_view program);

class CStreamLink : public halv::IStreamLink, public CSharedFrameBuffer {
 public:
  // Frame-feed ticks between two looks whether the server still runs (about a second at 60 ms).
  static constexpr int kServerCheckTicks = 16;

  explicit CStreamLink(StreamLinkPorts ports);
  ~CStreamLink() override;
  CStreamLink(const CStreamLink&) = delete;
  CStreamLink& operator=(const CStreamLink&) = delete;

  // halv::IStreamLink
  bool OnServerMessage(uint32_t msg, halv::WParam wParam, halv::LParam lParam) override;
  void SetPassword(bool required, const std::string& password) override;
  void StopFeed() override;
  bool IsFeeding() const override { return feeding_; }
  void ConfigureServer(int port, int connection_limit, bool enabled) override;
  void SendEnabled(bool enabled) override;
  void SendPort(int port) override;
  void SendConnectionLimit(int limit) override;
  void SendStartListening() override;
  void SendStopListening() override;
  void SendMotionStart() override;
  void SendMotionEnd() override;
  int SetVideoFormat(const halv::VideoFormat& format) override;
  void StartFeed() override;
  FeedBuffer FrameBuffer(size_t length) override;
  int PublishFrame() override;

  // Makes sure the server holds the buffer, writes the format block and, when all of it was
  // written, tells the server (and waits for it). 1 when the server was told.
  int PublishFormat();
  // Makes sure the server holds the buffer, writes the password block there and tells the server
  // whether a password is required, also when the block could not be written (the server then
  // reads no password, and refuses every login while one is required). A password longer than
  // kServerPasswordMaxBytes goes as an empty one, with the same effect (never admits one with an
  // old password).
  void PublishPassword();
  // Tells a server that already runs that this station has just started (a "feed stopped" with
  // wParam 0, where the station's ordinary answer carries 1), so the server says hello again and
  // asks for frames afresh even when it did not notice the station was away. Call it once the
  // station's endpoint listens.
  void AnnounceStart();
  // Shows the server's window and raises it.
  bool ShowServerWindow();
  // A server has said hello and has not gone away since.
  bool ServerKnown() const { return server_known_; }

 private:
  bool Post(uint32_t msg, halv::WParam wParam = 0);
  void Log(std::string_view line) const;
  void ForgetServer();
  void OnListenFailed(int port, int error);
  // True when the server holds the buffer, handing it over first unless it already does; false
  // when there is no buffer yet or the server did not take it. `fresh` tells whether it was
  // handed over just now.
  bool EnsureHandedOver(bool& fresh);

  StreamLinkPorts ports_;
  bool server_known_ = false;
  bool handed_over_ = false;  // the server known holds the buffer we hold
  // A block that could not go because the server held no buffer of ours: it goes again after
  // the next hand-over that succeeds.
  bool password_missed_ = false;
  bool format_missed_ = false;
  bool feeding_ = false;
  bool has_format_ = false;
  halv::VideoFormat format_{};
  std::vector<uint8_t> frame_;
  uint32_t frame_second_ = 0;
  uint32_t frame_sequence_ = 0;
  bool password_required_ = false;
  std::string password_;
  int ticks_since_check_ = 0;
  int listen_failure_shown_ = -1;  // the port the user was last told about; -1: none
};
