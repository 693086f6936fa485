// Geometry of the station's main window: sizing the window around the video, keeping the video's
// aspect while the user drags an edge, keeping a window reachable on the work area. Pure
// functions, no window.
#pragma once

#include "station/core/station_ports.h"

namespace halv {

struct FrameRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  friend bool operator==(const FrameRect&, const FrameRect&) = default;
};

// The smallest video area the window shows; narrower videos are widened to it, keeping aspect.
inline constexpr int kMinVideoWidth = 220;
inline constexpr int kMinVideoHeight = 165;
// The video area without a known format.
inline constexpr FrameSize kDefaultVideoSize{352, 288};

// The video area for a format: none (0 x 0) gives 352 x 288; a width under 221 becomes 220 with
// the height scaled alike (multiplied first, integer arithmetic).
FrameSize VideoAreaForFormat(FrameSize format);

struct SizeToVideoInput {
  FrameSize video;            // from VideoAreaForFormat
  FrameSize skin_borders;     // left + right border widths, top + bottom border heights
  int status_bar_height = 0;  // 0 when the status bar is hidden
  FrameSize non_client;       // window minus client: frame, caption and menu bar
  FrameSize screen;
};

struct SizeToVideoResult {
  FrameSize video;      // the video area after fitting the screen
  FrameSize view;       // video + skin borders
  FrameSize window;     // the whole window
  FrameSize overhead;   // window minus view, both ways
  FrameSize max_video;  // the largest video area that fits on the screen, in the video's aspect
};

// The window around the video: shrunk to the screen width and then the screen height, each time
// keeping the video's aspect.
SizeToVideoResult ComputeSizeToVideo(const SizeToVideoInput& in);

// The edges a sizing drag may move.
enum class SizingEdge : int {
  kLeft = 1,
  kRight = 2,
  kTop = 3,
  kTopLeft = 4,
  kTopRight = 5,
  kBottom = 6,
  kBottomLeft = 7,
  kBottomRight = 8,
};

struct SizingInput {
  FrameSize aspect;    // the video format; 0 x 0 means 4:3
  FrameSize overhead;  // window minus video area: frame, caption, menu, status bar, skin borders
  FrameSize max_video;
};

// The window rectangle for a drag of `edge` to `rect`: the video keeps its aspect and its minimum
// size, the top-left corner stays. The work-area clamp is applied by the caller.
FrameRect AdjustSizingRect(const FrameRect& rect, SizingEdge edge, const SizingInput& in);

// Moves `rect` so that at least 100 pixels of it remain inside `work_area`, without sizing it. A
// rectangle under 100 pixels wide or high is left alone.
FrameRect ClampToWorkArea(const FrameRect& rect, const FrameRect& work_area);

}  // namespace halv
