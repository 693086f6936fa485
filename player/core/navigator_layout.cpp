#include "player/core/navigator_layout.h"

#include <algorithm>
#include <cmath>

namespace halv {
namespace {

// x of picture `frame` along the marks' line, truncated; the caller cuts it at the line's end, so
// only the lower side needs a bound here (step is finite: a range of N > 1 divides by N - 1 >= 1).
int MarkX(const NavigatorLayout& layout, int half_thumb, uint32_t frame, int line_end) {
  const double x = layout.track_left + half_thumb + static_cast<double>(frame) * layout.step;
  if (!(x < line_end)) return line_end;  // also catches a NaN
  return static_cast<int>(x);
}

}  // namespace

int NextNavState(int state, int request) {
  if (request >= kNavStateDisabled && request < kNavStateFrames) return request;
  if (request == kNavHoverOn) {
    if (state == kNavStateNormal) return kNavStateHover;
    if (state == kNavStatePressed) return kNavStatePressedHover;
  } else if (request == kNavHoverOff) {
    if (state == kNavStateHover) return kNavStateNormal;
    if (state == kNavStatePressedHover) return kNavStatePressed;
  }
  return state;
}

NavigatorLayout LayOutNavigator(int bar_width, uint32_t range, const NavigatorPieces& pieces) {
  NavigatorLayout layout;
  layout.range = std::max<uint32_t>(range, 1);
  layout.track_left = pieces.left_width + pieces.previous_width;
  layout.next_x = bar_width - pieces.next_width - pieces.right_width;
  layout.thumb_max = layout.next_x - pieces.thumb_width;
  layout.track_width = layout.thumb_max - layout.track_left;
  // A range of 1 has no steps: its only position sits at the thumb maximum.
  layout.step = layout.range > 1 ? static_cast<double>(layout.track_width) / (layout.range - 1) : 0;
  return layout;
}

uint32_t ClampPosition(uint32_t position, const NavigatorLayout& layout) {
  return std::clamp<uint32_t>(position, 1, layout.range);
}

int ThumbX(const NavigatorLayout& layout, uint32_t position) {
  if (position >= layout.range) return layout.thumb_max;
  const double x = layout.track_left + (static_cast<double>(position) - 1) * layout.step;
  // (p - 1) x step stays below the track width for p < N, so x lies between track left and the
  // thumb maximum; the bound below keeps p = 0 and a negative step at track left.
  if (!(x > layout.track_left)) return layout.track_left;
  return std::min(static_cast<int>(x), std::max(layout.thumb_max, layout.track_left));
}

uint32_t PositionFromX(const NavigatorLayout& layout, int x, int grab) {
  const int64_t left = static_cast<int64_t>(x) - grab;
  const int64_t d = std::max<int64_t>(0, left - layout.track_left);
  if (d == 0) return 1;
  if (layout.track_width <= 0) return layout.range;
  const double p = static_cast<double>(d) / layout.track_width * layout.range + 1;
  if (!(p < layout.range)) return layout.range;
  return static_cast<uint32_t>(p);
}

uint32_t PreviousPosition(uint32_t position) { return position > 1 ? position - 1 : 1; }

uint32_t NextPosition(uint32_t position, uint32_t range) {
  return position < range ? position + 1 : std::max<uint32_t>(range, 1);
}

std::optional<XSpan> UncoveredStrip(int from, int to, int thumb_width) {
  if (from == to) return std::nullopt;
  if (to < from && from < to + thumb_width) return XSpan{to + thumb_width, from - to + 1};
  if (to > from && to < from + thumb_width) return XSpan{from, to - from};
  return XSpan{from, thumb_width};
}

MarkRuns EventMarkRuns(const NavigatorLayout& layout, int thumb_width,
                       std::span<const EventMark> marks) {
  MarkRuns runs;
  const int half = thumb_width / 2;
  const MarkRun line{layout.track_left + half, layout.thumb_max + half};
  if (marks.empty() || line.x1 < line.x0) return runs;  // no marks, or no room for them
  runs.line = line;
  runs.marks.reserve(marks.size());
  for (const EventMark& mark : marks) {
    const uint32_t first = std::min(mark.first, mark.last);
    const uint32_t last = std::max(mark.first, mark.last);
    runs.marks.push_back({MarkX(layout, half, first, line.x1), MarkX(layout, half, last, line.x1)});
  }
  return runs;
}

}  // namespace halv
