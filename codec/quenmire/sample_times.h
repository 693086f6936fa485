// Keeps the times on the encoder's output from running backwards, whatever the input carries.
// Two clocks are kept: the presentation span (start and end, nanoseconds) and the media span
// (start and end, the buffers' offsets: picture numbers for raw video).
//
// Presentation span: a start before the last end becomes the last end + 1, then an end before the
// start becomes the start + 1; the end is remembered. A picture without a span gets none.
// Media span: a start before the last media end becomes the last media end and its end the last
// media end + 1, and an end before its start becomes the start + 1; the end is remembered. A
// picture without a media span gets none, but the last media end still moves on (from 0 to 2, else
// by 1), so the next span lands after it.
#pragma once

#include <cstdint>
#include <optional>

namespace halv::codec {

struct TimeSpan {
  uint64_t start = 0;
  uint64_t end = 0;
  friend bool operator==(const TimeSpan&, const TimeSpan&) = default;
};

class OutputTimeRepair {
 public:
  // The output span of a picture whose input has `in` (nullopt: none).
  std::optional<TimeSpan> Sample(std::optional<TimeSpan> in);
  std::optional<TimeSpan> Media(std::optional<TimeSpan> in);
  // Forgets both clocks: a new run or a flush starts a new timeline.
  void Reset() { *this = OutputTimeRepair{}; }

  uint64_t last_end() const { return last_end_; }
  uint64_t last_media_end() const { return last_media_end_; }

 private:
  uint64_t last_end_ = 0;
  uint64_t last_media_end_ = 0;
};

}  // namespace halv::codec
