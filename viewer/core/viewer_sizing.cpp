// The viewer window's sizing arithmetic.
#include "viewer/core/viewer_sizing.h"

#include <algorithm>
#include <cstdint>

namespace halv::lindqvar {
namespace {

// One side at zero or below replaces the whole size, so neither side can be a zero divisor in
// Scale.
PixelSize OrDefault(PixelSize s) { return s.cx > 0 && s.cy > 0 ? s : PixelSize{320, 240}; }

// `value` scaled by num / den in 64 bits (pictures and screens are far below the limits).
int Scale(int value, int num, int den) {
  // The division drops the fraction: 1260 wide at 1920 x 1080 gives 708, not 708.75.
  return static_cast<int>(static_cast<int64_t>(value) * num / den);
}

}  // namespace

VideoFit FitVideoSize(PixelSize picture, PixelSize around, PixelSize screen) {
  const PixelSize aspect = OrDefault(picture);
  PixelSize p = aspect;
  // At least one pixel remains even when the frame alone is larger than the screen.
  const int room_cx = std::max(1, screen.cx - around.cx);
  const int room_cy = std::max(1, screen.cy - around.cy);
  if (p.cx > room_cx) {
    p.cx = room_cx;
    p.cy = Scale(p.cx, aspect.cy, aspect.cx);
  }
  // Runs on the already narrowed size. With room for 1260 x 620, a 1920 x 1080 picture first
  // becomes 1260 x 708, then 1102 x 620; this step only shrinks, so the width limit still holds.
  if (p.cy > room_cy) {
    p.cy = room_cy;
    p.cx = Scale(p.cy, aspect.cx, aspect.cy);
  }
  // Starts from the room, not the picture, so it can exceed the picture: 320 x 240 in that room
  // gives 826 x 620.
  PixelSize largest{room_cx, Scale(room_cx, aspect.cy, aspect.cx)};
  if (largest.cy > room_cy) largest = {Scale(room_cy, aspect.cx, aspect.cy), room_cy};
  return {p, {p.cx + around.cx, p.cy + around.cy}, largest};
}

PixelRect SizeWhileDragging(SizingEdge edge, PixelRect dragged, PixelSize aspect, PixelSize around,
                            PixelSize largest) {
  const PixelSize a = OrDefault(aspect);
  PixelSize p;
  if (edge == SizingEdge::kTop || edge == SizingEdge::kBottom) {
    p.cy = std::max(kMinPictureHeight, dragged.Height() - around.cy);
    p.cx = Scale(p.cy, a.cx, a.cy);
    // Applied after the minimum, so the upper limit wins if they conflict. A limit of zero or less
    // switches this test off.
    if (largest.cx > 0 && p.cx > largest.cx) {
      p.cx = largest.cx;
      p.cy = Scale(p.cx, a.cy, a.cx);
    }
  } else {
    p.cx = std::max(kMinPictureWidth, dragged.Width() - around.cx);
    p.cy = Scale(p.cx, a.cy, a.cx);
    if (largest.cy > 0 && p.cy > largest.cy) {
      p.cy = largest.cy;
      p.cx = Scale(p.cy, a.cx, a.cy);
    }
  }
  const int cx = p.cx + around.cx;
  const int cy = p.cy + around.cy;
  PixelRect r = dragged;
  // A plain top or bottom drag is not in this list, so its width change moves the right edge and
  // the left one stays.
  const bool moves_left =
      edge == SizingEdge::kLeft || edge == SizingEdge::kTopLeft || edge == SizingEdge::kBottomLeft;
  const bool moves_top =
      edge == SizingEdge::kTop || edge == SizingEdge::kTopLeft || edge == SizingEdge::kTopRight;
  if (moves_left)
    r.left = r.right - cx;
  else
    r.right = r.left + cx;
  if (moves_top)
    r.top = r.bottom - cy;
  else
    r.bottom = r.top + cy;
  return r;
}

}  // namespace halv::lindqvar
