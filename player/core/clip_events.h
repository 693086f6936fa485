// The motion events of the open clip as the player uses them: the seek bar's marks (first and
// last picture of each event) and the targets of the Forward and Backward event jumps. Pure
// functions over the events as the clip's trailer stores them, in the order they ended.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <vector>

#include "common/record_event.h"
#include "player/core/event_mark.h"

namespace halv {

// The seek bar's marks for the events of a clip starting at `clip_start`, with `frame_time` in
// 100-ns units (> 0): first = s*10^7/frame_time with s = event start - clip start (negative: 0),
// last likewise from the end (negative: 0), at least first + 1. Picture numbers beyond the 32-bit
// range are held at its top. No marks when frame_time <= 0.
std::vector<EventMark> MapEventsToFrames(std::span<const RecordEvent> events,
                                         std::time_t clip_start, int64_t frame_time);

// The event jump targets (wall-clock seconds) from time t, walking the events in stored order.
// Forward: before the first event's start, that start; in a gap after an event, the next start;
// inside an event, its end; past the last event, the clip's end.
std::time_t JumpForwardTarget(std::span<const RecordEvent> events, std::time_t t,
                              std::time_t clip_end);
// Backward: at or before the first event's start, the clip's start; in a gap, the previous
// event's end; inside an event, its start; past the last event, the last event's end. Without
// events, the clip's start.
std::time_t JumpBackwardTarget(std::span<const RecordEvent> events, std::time_t t,
                               std::time_t clip_start);

// Pictures in 5 seconds, the jump without events: 50'000'000 / frame_time, truncated (0 when
// frame_time <= 0).
int64_t FiveSecondStep(int64_t frame_time);

}  // namespace halv
