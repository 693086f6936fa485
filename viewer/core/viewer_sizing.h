// The viewer window's sizing to its picture, as arithmetic: the window is the picture plus a
// constant frame around it (borders, caption, menu, skin, status bar), the picture keeps its
// aspect ratio, never drops below 220 x 150 when the user drags, and never outgrows the screen.
#pragma once

namespace halv::lindqvar {

inline constexpr int kMinPictureWidth = 220;
inline constexpr int kMinPictureHeight = 150;

struct PixelSize {
  int cx = 0;
  int cy = 0;
  bool operator==(const PixelSize&) const = default;
};

struct PixelRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const PixelRect&) const = default;
};

struct VideoFit {
  PixelSize picture;          // the picture shown
  PixelSize window;           // picture + around
  PixelSize largest_picture;  // the largest picture in the aspect ratio that fits the screen
  bool operator==(const VideoFit&) const = default;
};

// The window size for a picture of `picture` (none: 320 x 240) with `around` the sizes around
// it on a screen (work area) of `screen`: too wide, the width fits and the height follows the
// aspect ratio; then too tall, the height fits and the width follows.
VideoFit FitVideoSize(PixelSize picture, PixelSize around, PixelSize screen);

// The edge or corner the user drags.
enum class SizingEdge {
  kLeft,
  kRight,
  kTop,
  kBottom,
  kTopLeft,
  kTopRight,
  kBottomLeft,
  kBottomRight
};

// The window rectangle after a drag to `dragged`: the top and bottom edges set the picture
// height (at least 150), the others the width (at least 220), the other side follows the aspect
// of `aspect`, both kept within `largest`. The edge opposite the dragged one stays in place.
PixelRect SizeWhileDragging(SizingEdge edge, PixelRect dragged, PixelSize aspect, PixelSize around,
                            PixelSize largest);

}  // namespace halv::lindqvar
