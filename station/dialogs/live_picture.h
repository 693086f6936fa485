// The live picture of the motion dialogs as Qt shows it: the RGB24 frame with the motion mask
// painted over it (common/mask_overlay.h), turned upright, and the size of its area.
#pragma once

#include <QImage>
#include <QWidget>

class QPainter;

#include <cstdint>
#include <span>
#include <vector>

#include "common/bitmap_info.h"
#include "station/capture/mask_file.h"
#include "station/dialogs/mask_painting.h"

namespace halv {

// The picture `header` describes (24-bit rows, bottom-up for a positive height) with `mask`
// over it, when there is one that fits, as an upright image of the video's size. `work` is the
// overlay's buffer, kept by the caller between frames. A null image when `rgb24` does not hold
// the picture.
QImage ComposeLivePicture(const BitmapInfoHeader& header, std::span<const uint8_t> rgb24,
                          const MotionMask* mask, bool transparent, std::vector<uint8_t>& work);

// The room a window may take on the screen `parent` shows on (the primary screen without one).
PictureSize ScreenRoom(const QWidget* parent);

// The picture area of `dialog`, laid out with its picture at `placeholder` size: FitPictureArea
// for the video, the dialog's size around the placeholder and the room of its screen.
PictureSize FitDialogPicture(QWidget& dialog, PictureSize video, PictureSize placeholder);

// The sunken frame, four pixels wide, the motion dialogs draw around their pictures: two rings of
// two pixels, shadow above and left, light below and right, painted just inside `outer`.
inline constexpr int kSunkenFrameWidth = 4;
void PaintSunkenFrame(QPainter& painter, const QRect& outer);

// Holds a picture widget inside the sunken frame; the picture keeps its own size and coordinates.
class SunkenPictureFrame : public QWidget {
 public:
  SunkenPictureFrame(QWidget* picture, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace halv
