// CStationLink: the streaming server's side of its link with the station ("TOstravan").
//
// It finds the station's endpoint on the message bus (looking again every second), says hello,
// asks for frames while clients want them and gives them up when none is left, carries out the
// station's configuration messages on the server core, and reads the station's shared frame
// buffer: the video format block and the password block (inside the handlers of the messages the
// station sends and waits on) and the newest frame (from every client's stream thread). The
// buffer has no name: the station hands its descriptor over on the bus
// (WM_FRAME_BUFFER_HANDOVER, which the server's endpoint lets carry one descriptor and passes to
// TakeHandOver) after each hello and for each new buffer, before it writes a format or password
// block there, and the link maps it once it has passed the checks of CheckHandedOverFile. From its
// hello (or the station's loss, or a refused hand-over) until a hand-over it takes, the link reads
// nothing from the buffer it holds: that one may be an earlier station's, with an old password or
// format in it.
//
// The station may end and start again while the server runs. The link keeps watching the
// station's endpoint: when it goes, the feed is forgotten (the buffer stays mapped until the next
// station hands over its own), and the core hears every second how long the station has been
// away (so the program can end itself after the time it chooses); when it comes back, the link
// says hello again (the station answers with its buffer and its password) and asks for frames
// again when clients still want them. A station that starts while a server runs
// also says so itself ("feed stopped" with wParam 0), so a restart quicker than the search is
// not missed.
//
// Access: the link keeps the station's password and whether it is required, and a generation
// number that moves on whenever sessions admitted before can no longer stand (the password
// changed while one is required, or a password became required). The core keeps with each session
// the generation it was admitted under and drops or re-asks every session of an older one when it
// hears OnAccessChanged.
//
// Threads: everything but ReadFrame and the read-only queries runs on the server's
// user-interface thread (the bus handler and the loop's timer). ReadFrame and the queries may be
// called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/frame_format.h"
#include "common/message_params.h"
#include "common/program_ports.h"
#include "common/server_link_messages.h"
#include "common/shared_blocks.h"
#include "common/shared_frame_buffer.h"
#include "common/task_loop.h"
#include "platform/unique_fd.h"

namespace halv {

// What the station's messages do to the streaming server's core, and what the link tells it.
// Called on the server's user-interface thread.
class IStreamServerControl {
 public:
  virtual ~IStreamServerControl() = default;
  virtual void SetPort(int port) = 0;
  virtual void SetConnectionLimit(int limit) = 0;
  // A new source format, already checked for sane sizes (see CheckSourceFormat). 1 taken, 0 the
  // same as before, -1 refused (the core keeps its previous format).
  virtual int SetSourceFormat(const FormatBlock& format) = 0;
  virtual void SetEventState(bool in_event) = 0;
  virtual void StartListening() = 0;
  virtual void StopListening() = 0;
  virtual bool IsListening() const = 0;
  // Sessions admitted under a generation older than `generation` may no longer stay.
  virtual void OnAccessChanged(uint64_t /*generation*/) {}
  // The station's endpoint went away, or came back (hello sent, buffer mapped again).
  virtual void OnStationLost() {}
  virtual void OnStationBack() {}
  // Every second while no station is found (from the start, or since it went): how long, and
  // whether that is longer than the link's limit.
  virtual void OnStationGone(std::chrono::seconds /*gone*/, bool /*past_limit*/) {}
};

struct StationLinkOptions {
  IPeers* peers = nullptr;        // required: the message bus
  ITaskLoop* loop = nullptr;      // the user-interface thread's loop; runs the search timer
  const IClock* clock = nullptr;  // monotonic time for "gone for"; required
  // How long the station may be away before OnStationGone says past_limit; 0: never.
  std::chrono::seconds give_up_after{0};
  std::string station_class = serverlink::kStationClass;
};

// The sizes of a format block the server can stream from: an uncompressed subtype, sides within
// limits, and biSizeImage at least a whole frame of that subtype and no larger than the shared
// frame buffer can ever hold. False for anything else.
bool CheckSourceFormat(const FormatBlock& format);

// A block as the link reads it: a first read asks its length (`asked`), a second copies it into
// `block` (sized `asked`) and gives its length again (`again`). A format block must be at least
// 40 bytes, hold its GUID at offset biSize and pass CheckSourceFormat; a password block must be 4
// to 22 bytes. Either is refused when the two lengths differ (the station wrote in between).
std::optional<FormatBlock> TakeFormatBlock(uint32_t asked, uint32_t again,
                                           std::span<const uint8_t> block);
std::optional<std::string> TakePasswordBlock(uint32_t asked, uint32_t again,
                                             std::span<const uint8_t> block);

// The setting "how long the station may be away" as the program reads it: 5..3600 seconds, or
// 0 (never give up, the server searches until the station closes it); anything else becomes 0.
std::chrono::seconds ClampStationWait(int64_t seconds);

}  // namespace halv

class CStationLink : public CSharedFrameBuffer {
 public:
  static constexpr int kSearchTimerId = 1;
  static constexpr int64_t kSearchPeriodMs = 1000;
  static constexpr size_t kMinFormatBlock = halv::BitmapInfoHeader::kSize;

  CStationLink(halv::StationLinkOptions options, halv::IStreamServerControl& server);
  ~CStationLink() override;
  CStationLink(const CStationLink&) = delete;
  CStationLink& operator=(const CStationLink&) = delete;

  // User-interface thread.
  // Looks for the station now and then every second (timer kSearchTimerId on the loop).
  void Start();
  // One look: connects when the station has come, notices when it has gone, reports the time away.
  void Tick();
  // Posts hello (the station answers by handing its buffer over). Nothing is read from the
  // buffer held until the station's hand-over arrives.
  void ConnectStation();
  // A client wants frames: asks the station unless frames come already.
  void RequestFeed();
  // No client wants frames any more: tells the station, whether or not frames come.
  void ReleaseFeed();
  // Tells the station that listening on `port` failed with the errno `error` (the station tells
  // its user). Dropped while no station is connected.
  void ReportListenFailed(int port, int error);
  // Carries out one message from the station; 1 when it was one of the link's messages.
  int OnStationMessage(uint32_t msg, halv::WParam wParam);
  int ReadFormatBlock();
  // Takes the required flag and the password block: 1 when the block was read. A block that
  // cannot be read (outside 4..22 bytes, or rewritten between the reads) clears the password, so
  // no login succeeds while one is required.
  int ReadPassword(bool required);
  // The station's WM_FRAME_BUFFER_HANDOVER with the descriptors it carried: 1 when it carried
  // exactly one and TakeBuffer took it, 0 otherwise (then as a refused TakeBuffer).
  int TakeHandOver(std::span<halv::UniqueFd> descriptors);
  // Takes the station's buffer (the effect of its hand-over): 1 taken and read from again, 0
  // refused: the buffer held before stays mapped, but nothing is read from it until a good one
  // comes (the station no longer writes to it for this server).
  int TakeBuffer(halv::UniqueFd fd);

  // Any thread.
  // Copies the newest frame when frames are fed, its length is destination.size() (the source
  // frame size) and its stamps differ from `last` ((0, 0) takes any frame); `last` then holds the
  // frame's stamps. The frame's length, or 0 when nothing was copied.
  uint32_t ReadFrame(std::span<uint8_t> destination, halv::FrameStamp& last);
  bool IsFed() const { return fed_.load(); }
  bool IsEnabled() const { return enabled_.load(); }
  bool IsStationConnected() const { return connected_.load(); }
  bool PasswordRequired() const { return required_.load(); }
  // The last format block that passed the checks; none before.
  std::optional<FormatBlock> SourceFormat() const;
  uint64_t AccessGeneration() const { return generation_.load(); }
  // The generation a session that logs in with `candidate` is admitted under; none when the login
  // fails (a password is required and `candidate` is not exactly it, or none is known yet). Any
  // candidate is admitted while no password is required.
  std::optional<uint64_t> CheckLogin(std::string_view candidate) const;

 private:
  void LoseStation();

  halv::StationLinkOptions options_;
  halv::IStreamServerControl& server_;
  std::atomic<bool> connected_{false};
  std::atomic<bool> fed_{false};
  std::atomic<bool> enabled_{false};
  std::atomic<bool> required_{false};
  std::atomic<bool> current_buffer_{false};  // the buffer held is the connected station's
  std::atomic<uint64_t> generation_{1};
  bool wanted_ = false;  // clients want frames (user-interface thread only)
  bool ever_connected_ = false;
  // A station came back to a listening server: each greeting it answers with a configuration
  // (stop ... start), and the stop of each is held until its start, so viewers kept while it was
  // away stay when nothing changed. A station found by the search and by its start announcement
  // is greeted twice and configures twice: one held stop per greeting.
  int held_stops_ = 0;
  std::chrono::steady_clock::time_point away_since_{};
  mutable std::mutex mutex_;  // guards the two below
  std::string password_;
  std::optional<FormatBlock> format_;
};
