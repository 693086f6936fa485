/*
 * Sizes the video and its window in whole pixels, keeping no state between calls.
 * VideoAreaForFormat supplies the size that ComputeSizeToVideo wraps in borders and fits to the
 * screen; the largest video found there can then cap a drag in AdjustSizingRect. ClampToWorkArea
 * stands apart and only shifts a finished rectangle.
 */
#include "station/core/frame_geometry.h"

#include <algorithm>

namespace halv {

namespace {

// a * b / c in 64 bits, 0 when c is 0.
int MulDiv(int a, int b, int c) {
  if (c == 0) return 0;
  return static_cast<int>(int64_t{a} * b / c);
}

}  // namespace

FrameSize VideoAreaForFormat(FrameSize format) {
  if (format.cx <= 0 || format.cy <= 0) return kDefaultVideoSize;
  if (format.cx < kMinVideoWidth + 1) {
    // 176 x 144 becomes 220 x 180, from 144 * 220 / 176.
    return {kMinVideoWidth, MulDiv(format.cy, kMinVideoWidth, format.cx)};
  }
  return format;
}

SizeToVideoResult ComputeSizeToVideo(const SizeToVideoInput& in) {
  FrameSize video = in.video;
  if (video.cx <= 0 || video.cy <= 0) video = kDefaultVideoSize;
  const int extra_w = in.skin_borders.cx + in.non_client.cx;
  const int extra_h = in.skin_borders.cy + in.status_bar_height + in.non_client.cy;
  FrameSize window{video.cx + extra_w, video.cy + extra_h};

  if (in.screen.cx > 0 && window.cx > in.screen.cx) {
    const int old_w = video.cx;
    video.cx = std::max(1, video.cx - (window.cx - in.screen.cx));
    video.cy = std::max(1, MulDiv(video.cy, video.cx, old_w));
    window = {video.cx + extra_w, video.cy + extra_h};
  }
  // Tests the window as already narrowed, so both cuts can apply. With a 1280 x 960 video, extras
  // of 20 x 80 and a 1024 x 768 screen, the width step gives 1004 x 753 and this one 917 x 688, a
  // window of 937 x 768.
  if (in.screen.cy > 0 && window.cy > in.screen.cy) {
    const int old_h = video.cy;
    video.cy = std::max(1, video.cy - (window.cy - in.screen.cy));
    video.cx = std::max(1, MulDiv(video.cx, video.cy, old_h));
    window = {video.cx + extra_w, video.cy + extra_h};
  }

  SizeToVideoResult out;
  out.video = video;
  out.view = {video.cx + in.skin_borders.cx, video.cy + in.skin_borders.cy};
  out.window = window;
  out.overhead = {window.cx - out.view.cx, window.cy - out.view.cy};
  const int max_w = in.screen.cx - (window.cx - video.cx);
  const int max_h = in.screen.cy - (window.cy - video.cy);
  // Both lowered from the unlowered values, keeping the video's aspect.
  out.max_video = {std::min(max_w, MulDiv(video.cx, max_h, video.cy)),
                   std::min(max_h, MulDiv(max_w, video.cy, video.cx))};
  return out;
}

FrameRect AdjustSizingRect(const FrameRect& rect, SizingEdge edge, const SizingInput& in) {
  int ax = in.aspect.cx;
  int ay = in.aspect.cy;
  if (ax <= 0 || ay <= 0) {
    ax = 4;
    ay = 3;
  }
  int vw = 0;
  int vh = 0;
  // Height leads for the top and bottom edges, width for the sides and corners. Only the leading
  // side is held to its minimum; the cap is tested on the other axis and comes last, so it wins
  // over the minimum.
  if (edge == SizingEdge::kTop || edge == SizingEdge::kBottom) {
    vh = std::max(rect.Height() - in.overhead.cy, kMinVideoHeight);
    vw = MulDiv(vh, ax, ay);
    if (in.max_video.cx > 0 && vw > in.max_video.cx) {
      vw = in.max_video.cx;
      vh = MulDiv(vw, ay, ax);
    }
  } else {
    vw = std::max(rect.Width() - in.overhead.cx, kMinVideoWidth);
    vh = MulDiv(vw, ay, ax);
    if (in.max_video.cy > 0 && vh > in.max_video.cy) {
      vh = in.max_video.cy;
      vw = MulDiv(vh, ax, ay);
    }
  }
  return {rect.left, rect.top, rect.left + vw + in.overhead.cx, rect.top + vh + in.overhead.cy};
}

FrameRect ClampToWorkArea(const FrameRect& rect, const FrameRect& work) {
  constexpr int kKeep = 100;
  if (rect.Width() < kKeep || rect.Height() < kKeep) return rect;
  FrameRect out = rect;
  int dx = 0;
  // With work.right at 1920 and rect.left at 1900, dx is -80 and the left edge lands on 1820,
  // leaving 100 pixels in view.
  if (work.right < rect.left + kKeep) {
    dx = (work.right - kKeep) - rect.left;
  } else if (rect.right - kKeep < work.left) {
    dx = (work.left + kKeep) - rect.right;
  }
  int dy = 0;
  if (work.bottom < rect.top + kKeep) {
    dy = (work.bottom - kKeep) - rect.top;
  } else if (rect.bottom - kKeep < work.top) {
    dy = (work.top + kKeep) - rect.bottom;
  }
  out.left += dx;
  out.right += dx;
  out.top += dy;
  out.bottom += dy;
  return out;
}

}  // namespace halv
