#include "player/core/zoom_fit.h"

#include <algorithm>
#include <cstdint>

namespace halv {

int NextZoomState(int state, int native_width) {
  if (native_width <= kSmallVideoWidth) return state == kZoomNative ? kZoomDouble : kZoomNative;
  return state == kZoomNative ? kZoomHalf : kZoomNative;
}

ZoomFactor ZoomFactorOf(int state) {
  switch (state) {
    case kZoomHalf:
      return {1, 2};
    case kZoomDouble:
      return {2, 1};
    default:
      return {1, 1};
  }
}

VideoExtent FitVideoToScreen(VideoExtent native, ZoomFactor zoom, const PlayerScreenFit& fit) {
  if (zoom.num <= 0 || zoom.den <= 0) zoom = {};
  // 64-bit throughout: a hostile video size times the zoom must not overflow.
  int64_t width = int64_t{std::max(native.width, 0)} * zoom.num / zoom.den;
  int64_t height = int64_t{std::max(native.height, 0)} * zoom.num / zoom.den;
  if (width <= 0 || height <= 0) return {1, 1};

  if (fit.screen_width > 0) {
    const int64_t room = int64_t{fit.screen_width} - fit.skin_width - fit.frame_extra_width;
    if (fit.skin_width + width + fit.frame_extra_width > fit.screen_width) {
      const int64_t new_width = std::max<int64_t>(room, 1);
      height = std::max<int64_t>(height * new_width / width, 1);
      width = new_width;
    }
  }
  if (fit.screen_height > 0) {
    const int64_t room = int64_t{fit.screen_height} - fit.chrome_height - fit.frame_extra_height;
    if (fit.chrome_height + height + fit.frame_extra_height > fit.screen_height) {
      const int64_t new_height = std::max<int64_t>(room, 1);
      width = std::max<int64_t>(width * new_height / height, 1);
      height = new_height;
    }
  }
  constexpr int64_t kLimit = INT32_MAX;
  return {static_cast<int>(std::min(width, kLimit)), static_cast<int>(std::min(height, kLimit))};
}

}  // namespace halv
