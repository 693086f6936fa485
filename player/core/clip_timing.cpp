/*
 * Builds a clip's timing from its facts and converts between pictures, times and seek-bar
 * positions. MakeClipTiming rejects clips whose picture count or picture time would break the
 * divisions in the other methods. SeekBarOf relies on PictureAt, which inverts PictureStartNs.
 */
#include "player/core/clip_timing.h"

#include <algorithm>
#include <limits>

namespace halv {

int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
  __extension__ using Wide = __int128;
  // The 128-bit product cannot overflow; the quotient truncates toward zero and is then held to
  // the 64-bit range.
  const Wide q = static_cast<Wide>(a) * b / c;
  if (q > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (q < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(q);
}

int64_t ClipTiming::PictureStartNs(int64_t index) const {
  // The inner max keeps the upper bound at 0 for a default ClipTiming, as clamp needs ordered
  // bounds.
  index = std::clamp<int64_t>(index, 0, std::max<int64_t>(frames - 1, 0));
  if (rate != 0 && scale != 0) {
    ClipFacts facts;
    facts.rate = rate;
    facts.scale = scale;
    return facts.PictureStartNs(static_cast<uint64_t>(index));
  }
  const int64_t start = MulDiv(index, frame_time, 1);  // 100-ns units
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  return start > kMax / 100 ? kMax : start * 100;
}

int64_t ClipTiming::PictureAt(int64_t position) const {
  if (position <= 0 || frames <= 1) return 0;
  if (rate == 0 || scale == 0) return std::min(position / frame_time, frames - 1);
  // A first guess from the rate, then the exact rule: the last picture whose start (in whole
  // 100-ns units, as positions are kept) is not after the position.
  int64_t index = std::min(MulDiv(position, rate, int64_t{scale} * 10'000'000), frames - 1);
  // Truncated starts can leave the guess one picture low: at rate 30, scale 1, picture 1 starts at
  // unit 333333, but 333333 x 30 / 10000000 gives 0, so the first loop moves up to 1.
  const auto start = [this](int64_t i) { return PictureStartNs(i) / 100; };
  while (index + 1 < frames && start(index + 1) <= position) ++index;
  while (index > 0 && start(index) > position) --index;
  return index;
}

uint32_t ClipTiming::SeekBarOf(int64_t position) const {
  const int64_t last = std::clamp<int64_t>(frames, 1, std::numeric_limits<uint32_t>::max());
  if (position >= duration) return static_cast<uint32_t>(last);
  return static_cast<uint32_t>(std::clamp<int64_t>(PictureAt(position) + 1, 1, last));
}

std::optional<ClipTiming> MakeClipTiming(const ClipFacts& facts, int64_t engine_duration_ns) {
  ClipTiming t;
  if (facts.pictures == 0 ||
      facts.pictures > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
    return std::nullopt;
  t.frames = static_cast<int64_t>(facts.pictures);
  if (facts.rate != 0 && facts.scale != 0) {
    t.rate = facts.rate;
    t.scale = facts.scale;
    t.duration = facts.Duration100ns();
  } else {
    t.duration = engine_duration_ns > 0 ? engine_duration_ns / 100 : 0;
  }
  // An unknown engine duration became 0 above, so it yields 0 here and no timing.
  t.frame_time = t.duration / t.frames;
  if (t.frame_time < 1) return std::nullopt;
  return t;
}

}  // namespace halv
