// The seek bar's arithmetic without a window: where the track and the thumb lie for a bar width
// and a range of N pictures, the position under an x, the strip a moving thumb uncovers, the
// looks of its three buttons, one-picture steps and where the event marks go.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "player/core/event_mark.h"

namespace halv {

// The seek bar's buttons, also the answer of a hit test (0: none).
inline constexpr int kNavNone = 0;
inline constexpr int kNavThumb = 1;
inline constexpr int kNavPrevious = 2;
inline constexpr int kNavNext = 3;

// Looks of a seek-bar button: the frame drawn, left to right in its strip.
inline constexpr int kNavStateDisabled = 0;
inline constexpr int kNavStateNormal = 1;
inline constexpr int kNavStateHover = 2;
inline constexpr int kNavStatePressed = 3;
inline constexpr int kNavStatePressedHover = 4;
inline constexpr int kNavStateFrames = 5;
// Requests that change a look relative to the present one.
inline constexpr int kNavHoverOn = 5;   // normal -> hover, pressed -> pressed with hover
inline constexpr int kNavHoverOff = 6;  // hover -> normal, pressed with hover -> pressed

// The look after `request`: 0 to 4 set it; kNavHoverOn and kNavHoverOff turn the hover on or off;
// anything else keeps `state`.
int NextNavState(int state, int request);

// The sizes the layout takes from the skin.
struct NavigatorPieces {
  int left_width = 0;      // Sleft
  int right_width = 0;     // SRight
  int previous_width = 0;  // one frame of the previous button
  int next_width = 0;      // one frame of the next button
  int thumb_width = 0;     // one frame of the thumb
};

struct NavigatorLayout {
  uint32_t range = 100;  // N, at least 1
  int track_left = 100;  // the thumb's leftmost x
  int thumb_max = 200;   // the thumb's rightmost x
  int track_width = 100;
  int next_x = 0;       // the next button's left edge
  double step = 100.0;  // pixels per picture; 0 for a range of 1
};

// The layout of a bar `bar_width` wide over `range` pictures (a range of 0 counts as 1).
NavigatorLayout LayOutNavigator(int bar_width, uint32_t range, const NavigatorPieces& pieces);

// The position kept for a requested one: 1..N.
uint32_t ClampPosition(uint32_t position, const NavigatorLayout& layout);

// The thumb's x for position p: the thumb maximum at N (and for a range of 1), else track left +
// (p - 1) x step, truncated, never left of track left.
int ThumbX(const NavigatorLayout& layout, uint32_t position);

// The position under x for a thumb held `grab` pixels right of its left edge, 1..N. A track of no
// width gives 1 left of the track and N on it and beyond.
uint32_t PositionFromX(const NavigatorLayout& layout, int x, int grab);

// One picture back (not below 1) or forward (not beyond N).
uint32_t PreviousPosition(uint32_t position);
uint32_t NextPosition(uint32_t position, uint32_t range);

// The strip a thumb `thumb_width` wide uncovers moving from x `from` to x `to`: none when it did
// not move.
struct XSpan {
  int x = 0;
  int width = 0;
  friend bool operator==(const XSpan&, const XSpan&) = default;
};
std::optional<XSpan> UncoveredStrip(int from, int to, int thumb_width);

// Where the event marks go along the top rows, as pixel runs from x0 to x1, both included: the
// line under all of them (track left + half the thumb to thumb maximum + half), and one run per
// mark from its first to its last picture, cut at the line's end. No line without marks.
struct MarkRun {
  int x0 = 0;
  int x1 = 0;
  friend bool operator==(const MarkRun&, const MarkRun&) = default;
};
struct MarkRuns {
  std::optional<MarkRun> line;
  std::vector<MarkRun> marks;
};
MarkRuns EventMarkRuns(const NavigatorLayout& layout, int thumb_width,
                       std::span<const EventMark> marks);

}  // namespace halv
