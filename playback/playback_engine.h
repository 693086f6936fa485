// IPlaybackEngine: what the player's controller plays a clip through. One clip at a time: it is
// opened (and prerolled, resting paused on its first picture), played, paused and sought, and
// closed. Positions are nanoseconds of the clip's own time. The GStreamer form is in
// playback/gst/; tests drive the controller with a fake.
//
// Threads: every call may come from the user-interface thread or from the controller's seek
// thread; the engine serialises what must be. The caller never closes the engine while another
// of its calls is running (the controller holds one lock around its seeks and the close). The
// handlers are called on the media framework's threads and must only post.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace halv {

// One decoded picture as the engine hands it to the screen: top-down rows of 32-bit pixels,
// bytes B, G, R, x.
struct PlaybackPicture {
  int width = 0;
  int height = 0;
  int stride = 0;               // bytes per row, at least 4 x width
  std::vector<uint8_t> pixels;  // height x stride bytes
  int64_t position_ns = -1;     // the picture's presentation time in the clip; -1 unknown
};

enum class PlaybackNotice {
  kEndOfStream,  // the clip played to its end
  kError,        // the pipeline failed; the text says why
};

class IPlaybackEngine {
 public:
  using NoticeHandler = std::function<void(PlaybackNotice notice, const std::string& text)>;
  using PictureHandler = std::function<void(std::shared_ptr<const PlaybackPicture> picture)>;

  virtual ~IPlaybackEngine() = default;

  // Builds the pipeline for the file and prerolls it, waiting at most `timeout` for the first
  // picture (or for the sound of a clip without pictures). 1 opened, resting paused at 0; 0 failed,
  // with LastError() saying why and nothing left open.
  virtual int Open(const std::string& path,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) = 0;
  // Stops and frees the pipeline; nothing happens when nothing is open.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;

  // What the open clip holds (0 / false when nothing is open).
  virtual int64_t DurationNs() const = 0;  // -1 when the framework cannot tell
  virtual bool HasVideo() const = 0;
  virtual bool HasAudio() const = 0;
  virtual int VideoWidth() const = 0;
  virtual int VideoHeight() const = 0;

  // State changes. They return at once (1 accepted, 0 refused); the pipeline settles by itself.
  virtual int Play() = 0;
  virtual int Pause() = 0;
  // A flushing, accurate seek to `position_ns` that plays on at `rate` (> 0). The state stays:
  // a paused clip shows the picture whose time span holds the position. 1 accepted, 0 refused
  // (nothing open, a rate the pipeline refuses).
  virtual int Seek(int64_t position_ns, double rate) = 0;
  // Waits at most `timeout` until the last state change or seek has settled. 1 settled, 0 not
  // (yet), -1 the pipeline failed.
  virtual int WaitSettled(std::chrono::milliseconds timeout) = 0;
  virtual bool IsPlaying() const = 0;

  // The position of the picture or sound playing now; -1 when unknown.
  virtual int64_t PositionNs() const = 0;

  // Silences the sound (or gives it back). 1 done; 0 when the clip has no sound.
  virtual int SetMute(bool mute) = 0;

  // The picture shown last, none before the first.
  virtual std::shared_ptr<const PlaybackPicture> CurrentPicture() const = 0;

  // Why the last Open failed, or the last error the pipeline reported.
  virtual std::string LastError() const = 0;

  virtual void SetNoticeHandler(NoticeHandler handler) = 0;
  // Every picture as it is shown (paused: the preroll picture after each seek).
  virtual void SetPictureHandler(PictureHandler handler) = 0;
};

}  // namespace halv
