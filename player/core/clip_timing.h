// The time arithmetic of the open clip: its picture count, its duration and picture time in
// 100-ns units (the player's time unit), where each picture starts, and the seek-bar position of a
// time. For an AVI clip the picture times come from its own rate and scale, exactly as the AVI
// demuxer stamps the pictures, so a seek to a picture's start never lands in the picture before.
#pragma once

#include <cstdint>
#include <optional>

#include "playback/clip_facts.h"

namespace halv {

struct ClipTiming {
  int64_t frames = 0;      // pictures of the clip, at least 1
  int64_t duration = 0;    // 100-ns units
  int64_t frame_time = 0;  // duration / frames, at least 1
  // The video stream's rate and scale; 0 when the clip is not an AVI clip (the pictures are then
  // taken to be frame_time apart).
  uint32_t rate = 0;
  uint32_t scale = 0;

  // The start of picture `index` (0-based, clamped to the last picture) in nanoseconds.
  int64_t PictureStartNs(int64_t index) const;
  int64_t LastPictureStartNs() const { return PictureStartNs(frames - 1); }
  // The picture (0-based) shown at a position in 100-ns units: the last one that starts at or
  // before it. Exact at picture starts, which position x frames / duration is not: picture
  // starts are rounded down and would count as the picture before.
  int64_t PictureAt(int64_t position) const;
  // The seek-bar position (1..frames) of a position in 100-ns units: its picture + 1 before the
  // end, the last position at or after it.
  uint32_t SeekBarOf(int64_t position) const;
};

// The timing of a clip from what its bytes say and, without a picture rate, the engine's
// duration (nanoseconds; -1 unknown). None for a clip without pictures or whose picture time would
// be below one 100-ns unit: its frame arithmetic would divide by zero.
std::optional<ClipTiming> MakeClipTiming(const ClipFacts& facts, int64_t engine_duration_ns);

// a x b / c for non-negative values without overflowing on the way; c > 0.
int64_t MulDiv(int64_t a, int64_t b, int64_t c);

}  // namespace halv
