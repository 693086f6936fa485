// The playback engine on GStreamer: a playbin for the clip, its pictures converted to BGRx and
// taken from an app sink (the player paints them itself), its sound through an audio sink of the
// caller's choice. Opening prerolls the clip (it rests paused on its first picture); seeks are
// flushing and accurate, so a paused clip shows exactly the picture whose span holds the position,
// and every seek carries its rate (a seek at rate 1 would reset the speed).
//
// Threads: the calls of IPlaybackEngine may come from any thread (never Close while another call
// runs); pictures, the audio probe and the notices come on GStreamer's threads. No handler is
// ever called while the engine holds a lock of its own, and once Close returns none is called
// for the closed clip any more.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "media/gst_ptr.h"
#include "playback/playback_engine.h"

namespace halv {

struct GstPlaybackOptions {
  // Makes the element the sound goes to, called at every Open; none (or a null result): the
  // system's output, autoaudiosink. Tests give a fakesink with sync=true.
  std::function<gst::ElementPtr()> make_audio_sink;
  // Called for every buffer of sound that reaches the audio sink, with its time (-1 unknown) and
  // its bytes (the decoded samples, valid during the call), on the streaming thread; it must not
  // block.
  std::function<void(int64_t position_ns, std::span<const uint8_t> samples)> on_audio_buffer;
};

class GstPlaybackEngine final : public IPlaybackEngine {
 public:
  // gst_init must have run.
  explicit GstPlaybackEngine(GstPlaybackOptions options = {});
  ~GstPlaybackEngine() override;  // closes the clip
  GstPlaybackEngine(const GstPlaybackEngine&) = delete;
  GstPlaybackEngine& operator=(const GstPlaybackEngine&) = delete;

  int Open(const std::string& path,
           std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) override;
  void Close() override;
  bool IsOpen() const override;

  int64_t DurationNs() const override;
  bool HasVideo() const override;
  bool HasAudio() const override;
  int VideoWidth() const override;
  int VideoHeight() const override;

  int Play() override;
  int Pause() override;
  int Seek(int64_t position_ns, double rate) override;
  int WaitSettled(std::chrono::milliseconds timeout) override;
  bool IsPlaying() const override;

  int64_t PositionNs() const override;
  int SetMute(bool mute) override;
  std::shared_ptr<const PlaybackPicture> CurrentPicture() const override;
  std::string LastError() const override;

  void SetNoticeHandler(NoticeHandler handler) override;
  void SetPictureHandler(PictureHandler handler) override;

 private:
  // What the streaming threads and the bus handler reach through their user data; it lives as
  // long as the engine, and Close takes the pipeline down before it forgets the clip.
  struct Shared;

  // Builds the playbin for `uri` with the video sink bin and the audio sink; false (with the
  // error set) when an element is missing.
  bool Build(const std::string& uri);
  // Waits until the pipeline's state settled, it failed, or `deadline` passed: 1, -1, 0.
  int WaitState(std::chrono::steady_clock::time_point deadline) const;
  void ReadFacts();
  void TearDown();

  GstPlaybackOptions options_;
  std::unique_ptr<Shared> shared_;
  gst::ElementPtr playbin_;  // set while a clip is open or opening

  // The clip's facts, read once it prerolled.
  std::atomic<bool> open_{false};
  std::atomic<bool> playing_{false};
  std::atomic<int64_t> duration_ns_{-1};
  std::atomic<int> video_streams_{0};
  std::atomic<int> audio_streams_{0};
  std::atomic<int> width_{0};
  std::atomic<int> height_{0};
};

}  // namespace halv
