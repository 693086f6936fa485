// Plays a sound file (WAV, or whatever the system's decoders read) on a playbin, once or over and
// over, without ever making its caller wait: Play and Stop only queue a request, and one thread
// of the player's own changes the graph's state and reads its bus. What the user names is a
// local file, never an address: the name is turned into a file URI here, so no other scheme can
// be reached through it.
//
// A file that cannot be played is reported twice over: Play refuses at once what is not a
// readable file, and a file the decoders cannot read (not a sound) ends its play as failed. The
// player may be destroyed while it plays: the sound stops and the thread ends first.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "media/gst_ptr.h"

namespace halv::gst {

class SoundPlayer {
 public:
  enum class Outcome { kEnded, kFailed };
  // How play number `play` (what Play returned) ended by itself (a looping play ends only by
  // failing); `reason` says why it failed. Called on the player's thread, never for a play that
  // Stop or a later Play replaced first, and never after the player is gone.
  using Finished = std::function<void(uint64_t play, Outcome outcome, const std::string& reason)>;
  // Makes the element the sound goes out through; null when there is none.
  using MakeOutput = std::function<ElementPtr()>;

  // `make_output` none: the system's sound output (a machine without one plays nothing and says
  // so through `finished`).
  explicit SoundPlayer(Finished finished, MakeOutput make_output = {});
  ~SoundPlayer();
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  // Starts `file` from its beginning in place of what plays now and returns the play's number
  // (counting from 1). 0, and nothing plays, when `file` is not a regular file this process can
  // read.
  uint64_t Play(const std::filesystem::path& file, bool loop);
  // Stops what plays; nothing when nothing does.
  void Stop();
  // A play was asked for and has not ended, failed or been stopped.
  bool IsPlaying() const;

  // The file URI of a local file name (made absolute against the working folder); empty when the
  // name cannot be one.
  static std::string FileUri(const std::filesystem::path& file);

 private:
  enum class Kind { kPlay, kStop, kQuit, kBus };
  struct Request {
    Kind kind = Kind::kStop;
    uint64_t ticket = 0;  // the request's number; for kBus the play the message belongs to
    std::string uri;
    bool loop = false;
    MessagePtr message;
  };

  static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer self);
  uint64_t Queue(Request request);  // the request's number
  void Run();
  void Start(const Request& request);
  void Halt();
  void OnMessage(GstMessage* message);
  void End(Outcome outcome, const std::string& reason);

  Finished finished_;
  MakeOutput make_output_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Request> requests_;
  uint64_t last_ticket_ = 0;  // the newest Play or Stop
  bool last_was_play_ = false;
  uint64_t ended_ticket_ = 0;  // the newest play that ended by itself

  // The play the graph runs now (0: none); the bus handler marks messages with it.
  std::atomic<uint64_t> active_ticket_{0};
  // The player thread's own.
  ElementPtr playbin_;
  bool loop_ = false;
  std::thread thread_;
};

}  // namespace halv::gst
