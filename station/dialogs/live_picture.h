// The live picture of the motion dialogs as Qt shows it: the RGB24 frame with the motion mask
// painted over it (common/mask_overlay.h), turned upright.
#pragma once

#include <QImage>

#include <cstdint>
#include <span>
#include <vector>

#include "common/bitmap_info.h"
#include "station/capture/mask_file.h"

namespace halv {

// The picture `header` describes (24-bit rows, bottom-up for a positive height) with `mask`
// over it, when there is one that fits, as an upright image of the video's size. `work` is the
// overlay's buffer, kept by the caller between frames. A null image when `rgb24` does not hold
// the picture.
QImage ComposeLivePicture(const BitmapInfoHeader& header, std::span<const uint8_t> rgb24,
                          const MotionMask* mask, bool transparent, std::vector<uint8_t>& work);

}  // namespace halv
