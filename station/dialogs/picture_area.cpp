/*
 * Sizes a picture area by working out how far the placeholder must grow or shrink (a across, b
 * down) and adding that to it.
 */
#include "station/dialogs/picture_area.h"

#include <algorithm>
#include <cstdint>

namespace halv {

PictureSize FitPictureArea(PictureSize video, PictureSize area, PictureSize dialog,
                           PictureSize screen) {
  int64_t a = 0;
  int64_t b = 0;
  const int64_t w = video.width;
  // The sign of the height is dropped, after widening so that the negation cannot overflow.
  const int64_t h = video.height < 0 ? -int64_t{video.height} : video.height;
  if (w >= kSmallVideoArea.width && h > 0) {
    a = w - area.width;
    b = h - area.height;
    if (dialog.width + a > screen.width) {
      // Example: video 1280 x 720, area 320 x 240, dialog 400 x 400, screen 800 x 600. a becomes
      // 380 and b 153, an area of 700 x 393.
      a = int64_t{screen.width} - dialog.width - kScreenMargin;
      b = (area.width + a) * h / w - area.height;
    }
    if (dialog.height + b > screen.height) {
      b = int64_t{screen.height} - dialog.height - kScreenMargin;
      a = w * (area.height + b) / h - area.width;
    }
  } else {
    a = kSmallVideoArea.width - area.width;
    b = kSmallVideoArea.height - area.height;
  }
  // A screen smaller than the dialog's controls leaves no room at all; keep a visible area.
  const auto side = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, 1, 1 << 16));
  };
  return {side(area.width + a), side(area.height + b)};
}

}  // namespace halv
