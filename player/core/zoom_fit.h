// The playback window's zoom: the three zoom states (half, native, double size), how the zoom
// button moves between them for small and large videos, and how a zoomed video is shrunk, keeping
// its aspect, until the main window around it fits on the screen.
#pragma once

#include "player/core/player_view_port.h"

namespace halv {

enum ZoomState : int { kZoomHalf = 0, kZoomNative = 1, kZoomDouble = 2 };

struct ZoomFactor {
  int num = 1;
  int den = 1;
};

struct VideoExtent {
  int width = 0;
  int height = 0;
  friend bool operator==(const VideoExtent&, const VideoExtent&) = default;
};

// Videos up to this width toggle native and double size; wider ones native and half size.
inline constexpr int kSmallVideoWidth = 352;

// The state the zoom button leads to from `state` for a video `native_width` pixels wide.
int NextZoomState(int state, int native_width);
// The factor of a zoom state (any unknown state is native size).
ZoomFactor ZoomFactorOf(int state);

// The native size times num / den, shrunk keeping the aspect (integer arithmetic, width first,
// then height) until the skin, the strips and the main window's own parts fit around it on the
// screen. A screen side of 0 (unknown) does not limit that side; the result is at least 1 x 1.
VideoExtent FitVideoToScreen(VideoExtent native, ZoomFactor zoom, const PlayerScreenFit& fit);

}  // namespace halv
