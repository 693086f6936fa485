#include "player/core/clip_events.h"

#include <limits>

namespace halv {

namespace {

__extension__ typedef __int128 I128;

constexpr int64_t kUnitsPerSecond = 10'000'000;  // 100-ns units

// The picture that `seconds` after the clip's start falls in, held to [0, 2^32 - 1]. The
// seconds come from 32-bit stored times and a caller's time_t, so the product is taken in 128
// bits.
uint32_t PictureAt(I128 seconds, int64_t frame_time) {
  if (seconds <= 0) return 0;
  const I128 picture = seconds * kUnitsPerSecond / frame_time;
  constexpr I128 kMax = std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(picture > kMax ? kMax : picture);
}

}  // namespace

std::vector<EventMark> MapEventsToFrames(std::span<const RecordEvent> events,
                                         std::time_t clip_start, int64_t frame_time) {
  std::vector<EventMark> marks;
  if (frame_time <= 0) return marks;
  marks.reserve(events.size());
  for (const RecordEvent& e : events) {
    EventMark m;
    // An event that began before the clip is marked from the clip's first picture.
    m.first = PictureAt(I128{e.start} - clip_start, frame_time);
    // Room for the one-picture minimum at the very top of the range.
    if (m.first == std::numeric_limits<uint32_t>::max()) --m.first;
    m.last = PictureAt(I128{e.end} - clip_start, frame_time);
    if (m.last <= m.first) m.last = m.first + 1;
    marks.push_back(m);
  }
  return marks;
}

std::time_t JumpForwardTarget(std::span<const RecordEvent> events, std::time_t t,
                              std::time_t clip_end) {
  if (!events.empty() && t < std::time_t{events.front().start}) return events.front().start;
  const RecordEvent* previous = nullptr;
  for (const RecordEvent& e : events) {
    if (previous && t >= std::time_t{previous->end} && t < std::time_t{e.start}) return e.start;
    if (t >= std::time_t{e.start} && t < std::time_t{e.end}) return e.end;
    previous = &e;
  }
  return clip_end;
}

std::time_t JumpBackwardTarget(std::span<const RecordEvent> events, std::time_t t,
                               std::time_t clip_start) {
  if (events.empty() || t <= std::time_t{events.front().start}) return clip_start;
  const RecordEvent* previous = nullptr;
  for (const RecordEvent& e : events) {
    if (previous && t > std::time_t{previous->end} && t <= std::time_t{e.start})
      return previous->end;
    if (t > std::time_t{e.start} && t <= std::time_t{e.end}) return e.start;
    previous = &e;
  }
  return events.back().end;
}

int64_t FiveSecondStep(int64_t frame_time) {
  return frame_time <= 0 ? 0 : 5 * kUnitsPerSecond / frame_time;
}

}  // namespace halv
