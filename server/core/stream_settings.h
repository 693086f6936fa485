// What a viewer's REQ_SET_PARAMS makes of the encoder, and how often its stream ticks: the
// quality clamp, the quantiser and key interval by quality, the half-size rule, the frame rate's
// bounds and the stream's pacing. Plain functions and a small pacer, so the rules are tested
// without sockets or threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "common/bitmap_info.h"
#include "common/shared_blocks.h"
#include "protocol/wire_headers.h"

namespace halv::server {

inline constexpr int32_t kMinQuality = 2;
inline constexpr int32_t kMaxQuality = 12;
// Sources at least this wide may be streamed at half size; narrower ones always at full size.
inline constexpr int32_t kMinHalfSizeWidth = 640;
// The station copies a frame into the shared buffer at most every 60 ms: a viewer asking for more
// pictures per second than this would only be told "no new frame" more often.
inline constexpr int32_t kDefaultMaxFrameRate = 17;

// Quality 1..12 as the viewer chose it, clamped to 2..12.
constexpr int32_t ClampQuality(int32_t quality) {
  return quality < kMinQuality ? kMinQuality : (quality > kMaxQuality ? kMaxQuality : quality);
}
// A key picture every 150 pictures below quality 3, 100 from quality 7, 125 between.
constexpr int32_t KeyIntervalForQuality(int32_t clamped_quality) {
  return clamped_quality >= 7 ? 100 : (clamped_quality < 3 ? 150 : 125);
}
// Pictures per second: below 1 (0 and negative included) is 1; above `max_rate` is `max_rate`.
constexpr int32_t ClampFrameRate(int32_t rate, int32_t max_rate) {
  const int32_t top = max_rate < 1 ? 1 : max_rate;
  return rate < 1 ? 1 : (rate > top ? top : rate);
}
// 1000 / rate milliseconds, integer division (15 -> 66).
constexpr std::chrono::milliseconds FrameInterval(int32_t clamped_rate) {
  return std::chrono::milliseconds(1000 / (clamped_rate < 1 ? 1 : clamped_rate));
}

// One viewer's encoder set-up.
struct StreamSetup {
  int32_t quality = 0;       // clamped
  int32_t quantizer = 0;     // quality + 1
  int32_t key_interval = 0;  // by quality
  int32_t frame_rate = 0;    // clamped
  bool half_size = false;    // taken: asked, and the source is wide enough and can be halved
  BitmapInfoHeader working;  // the frame the encoder's picture is made from (source or halved)
  int32_t width = 0;         // the encoder's picture size: multiples of 16
  int32_t height = 0;
};

// The set-up for `params` on frames of `source`; none when the picture size (source or halved)
// is not a multiple of 16 on both sides or beyond the stream's limits, or the source is not one
// the server converts.
std::optional<StreamSetup> MapStreamParams(const protocol::StreamParams& params,
                                           const FormatBlock& source, int32_t max_rate);

// A stream's pacing on a monotonic clock: an interval starts when the previous picture's encoding
// started (or its idle notice went), and an interval without a new frame waits a whole interval.
class StreamPacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit StreamPacer(std::chrono::milliseconds interval = std::chrono::milliseconds(1000))
      : interval_(interval) {}

  std::chrono::milliseconds interval() const { return interval_; }
  // The stream starts: its first interval is due at once.
  void Start(Clock::time_point now) { due_ = now; }
  bool Due(Clock::time_point now) const { return now >= due_; }
  // An interval's work began at `t0`: the next is due one interval later, so the time spent
  // encoding and sending is taken off the wait, and none is left when it took longer.
  void Began(Clock::time_point t0) { due_ = t0 + interval_; }
  Clock::time_point due() const { return due_; }
  // How long to wait at `now` until the next interval (zero when it is due).
  std::chrono::milliseconds WaitAt(Clock::time_point now) const {
    if (now >= due_) return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(due_ - now);
  }

 private:
  std::chrono::milliseconds interval_;
  Clock::time_point due_{};
};

}  // namespace halv::server
