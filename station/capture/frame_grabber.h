// grabberCallback: the one hand-over point between the capture pipeline's streaming thread and
// everything in the station that looks at pictures. The streaming thread pushes every video
// sample in; the motion detector, the frame feed, snapshots and the picture threads take copies
// of the newest frame from their own threads, raw or converted to bottom-up RGB24.
//
// Stamp filtering per consumer: a consumer that passes its last (second, sequence) gets each frame
// at most once; one that passes only the second gets at most one frame per capture second; one
// that passes neither gets the newest frame every time.
//
// "VideoGrabEvent" is a manual-reset flag with a condition variable: set by every stored sample,
// cleared by AddConsumer and ResetFrameEvent, so a new consumer's first copy waits (at most the
// frame wait, 2000 ms in the program) for a frame that arrived after it registered.
//
// Every method is safe to call from any thread. Copies are bounded by the caller's buffer and by
// the frame's real length; samples larger than the announced frame size are dropped, so a
// consumer that sized its buffer by a size query can never be overrun.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "common/bitmap_info.h"
#include "common/color_converter.h"
#include "common/frame_format.h"
#include "common/guid.h"

class grabberCallback {
 public:
  // The capture second of a sample: the wall clock in whole seconds.
  using Clock = std::function<std::time_t()>;
  // The RGB24 conversion, shaped as CColorConverter::ToRGB24 (1 converted, 0 refused).
  using Rgb24Converter = std::function<int(
      halv::Guid subtype, const halv::BitmapInfoHeader& srcHeader, std::span<const uint8_t> src,
      const halv::BitmapInfoHeader& dstHeader, std::span<uint8_t> dst)>;

  static constexpr std::chrono::milliseconds kFrameWait{2000};
  // No camera format comes near this; a header asking for more is refused rather than trusted.
  static constexpr uint64_t kMaxFrameBytes = 256ull << 20;

  struct Options {
    Clock clock;  // empty: the system clock
    std::chrono::milliseconds frameWait = kFrameWait;
    Rgb24Converter convert;  // empty: the grabber's own CColorConverter
  };

  grabberCallback();
  explicit grabberCallback(Options options);
  ~grabberCallback();
  grabberCallback(const grabberCallback&) = delete;
  grabberCallback& operator=(const grabberCallback&) = delete;

  // Streaming thread: one video sample in the announced format's layout. 1 stored; 0 ignored (no
  // consumer, no format, a sample larger than the format's frame size, or out of memory).
  int SampleCB(std::span<const uint8_t> sample);

  // Take the format of a newly connected pipeline. A header of width 0 (or otherwise unusable) is
  // ignored. A size query before the first sample then gives the format's biSizeImage.
  void SetVideoFormat(const halv::BitmapInfoHeader& header, const halv::Guid& subtype);
  // The source format (subtype normalised); none before a format is set.
  std::optional<halv::VideoFormat> GetVideoFormat() const;
  // The RGB24 header when the source needs converting, else the source header; none without format.
  std::optional<halv::BitmapInfoHeader> GetVideoFormatRGB24() const;

  // Raw copy-out of the newest frame. A destination without data asks only for the size. Either
  // stamp pointer may be null. Returns the bytes copied (or the size), 0 when the stamps say the
  // consumer has this frame already, no frame has arrived, or the frame does not fit `dst`.
  int GetCurrentVideoFrame(std::span<uint8_t> dst, uint32_t* lastSecond, uint32_t* lastSequence);
  // RGB24 copy-out: returns the RGB24 image size, or 0 as above. A frame the converter refuses is
  // handed out as zero bytes of the announced size. Once a frame is converted, later requests get
  // the cached picture until the next sample, without looking at their stamps.
  int GetCurrentVideoFrameRGB24(std::span<uint8_t> dst, uint32_t* lastSecond,
                                uint32_t* lastSequence);

  // Registration: frames are kept only while at least one consumer is registered.
  void AddConsumer();
  void RemoveConsumer();
  void ResetFrameEvent();
  // Forget the torn-down pipeline: frame, format, stamp and conversion cache. Registrations are
  // kept: consumers that did not suspend themselves around the rebuild must not be cut off.
  void FreeBuffers();

  halv::FrameStamp Stamp() const;
  int ConsumerCount() const;
  bool IsActive() const;

 private:
  // One raw copy under the lock. `generation` receives which frame was copied.
  int CopyFrame(std::span<uint8_t> dst, uint32_t* lastSecond, uint32_t* lastSequence,
                uint64_t* generation);
  // True when the caller's stamps say it already has the newest frame. Stores the newer stamps
  // when `store` is set. Needs mutex_.
  bool FilteredLocked(uint32_t* lastSecond, uint32_t* lastSequence, bool store) const;
  // Wait for "VideoGrabEvent" for at most the frame wait.
  void WaitForFrame();

  Clock clock_;
  std::chrono::milliseconds frame_wait_;
  Rgb24Converter convert_;

  // Guards every field below, the frame bytes included.
  mutable std::mutex mutex_;
  std::condition_variable frame_event_cv_;
  bool frame_event_ = true;  // "VideoGrabEvent", created signalled

  std::vector<uint8_t> frame_;  // capacity grows only when a sample needs more
  size_t frame_length_ = 0;
  size_t frame_limit_ = 0;   // the largest sample the format allows
  bool have_frame_ = false;  // a sample arrived since the format was set
  uint64_t generation_ =
      0;  // counts stored samples; never reset, so a cache never matches a later frame
  halv::FrameStamp stamp_;

  bool active_ = false;
  int consumers_ = 0;

  std::optional<halv::VideoFormat> format_;
  bool conversion_needed_ = false;
  halv::BitmapInfoHeader rgb_header_;
  size_t rgb_size_ = 0;

  // Serialises RGB24 copy-outs so two callers never convert into the cache at once. Taken before
  // mutex_ when both are needed.
  std::mutex rgb_mutex_;
  std::vector<uint8_t> scratch_;  // raw copy the conversion reads
  std::vector<uint8_t> rgb_;
  uint64_t converted_generation_ = 0;  // the frame the cache holds; 0 none

  CColorConverter converter_;
};

// The program's one grabber, built on first use and destroyed at exit.
grabberCallback& TheGrabberCallback();
