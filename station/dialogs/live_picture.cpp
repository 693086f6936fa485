/*
 * Prepares video frames for display and works out how much room a picture may take.
 * ComposeLivePicture() checks a frame, lays the mask over it and returns an image owning its
 * pixels; FitDialogPicture() combines the dialog's laid-out size with ScreenRoom() to size the
 * picture area. The frame painting is separate and serves SunkenPictureFrame, which keeps a margin
 * of the frame's width around its picture.
 */
#include "station/dialogs/live_picture.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QScreen>

#include <cstdlib>

#include "common/mask_overlay.h"
#include "station/dialogs/picture_area.h"

namespace halv {

QImage ComposeLivePicture(const BitmapInfoHeader& header, std::span<const uint8_t> rgb24,
                          const MotionMask* mask, bool transparent, std::vector<uint8_t>& work) {
  const int32_t width = header.biWidth;
  const int32_t height = std::abs(header.biHeight);
  // Rows of a 24-bit DIB are padded to four bytes: a width of 5 takes 15 bytes and a stride of 16.
  const uint64_t stride = DibStride(width, 24);
  if (header.biBitCount != 24 || width <= 0 || height <= 0 ||
      rgb24.size() < stride * static_cast<uint64_t>(height))
    return {};
  std::span<const uint8_t> shown = rgb24;
  // The mask's rows are bottom-up; a top-down picture would meet them upside down.
  if (mask != nullptr && header.biHeight > 0) {
    const std::span<const uint8_t> over =
        OverlayMask(&header, rgb24, &mask->header, mask->bits, work, transparent);
    if (!over.empty()) shown = over;
  }
  const QImage rows(shown.data(), width, height, static_cast<qsizetype>(stride),
                    QImage::Format_BGR888);
  // mirrored() and copy() both leave the caller's buffer behind.
  return header.biHeight > 0 ? rows.mirrored(false, true) : rows.copy();
}

PictureSize ScreenRoom(const QWidget* parent) {
  const QScreen* screen = parent != nullptr && parent->screen() != nullptr
                              ? parent->screen()
                              : QGuiApplication::primaryScreen();
  // With no screen to ask, a room of 65536 by 65536 sets practically no limit.
  if (screen == nullptr) return {1 << 16, 1 << 16};
  const QRect free = screen->availableGeometry();
  return {free.width(), free.height()};
}

PictureSize FitDialogPicture(QWidget& dialog, PictureSize video, PictureSize placeholder) {
  // Without this the size hint could still be that of an earlier layout.
  if (dialog.layout() != nullptr) dialog.layout()->activate();
  const QSize around = dialog.sizeHint();
  return FitPictureArea(video, placeholder, {around.width(), around.height()},
                        ScreenRoom(dialog.parentWidget()));
}

void PaintSunkenFrame(QPainter& painter, const QRect& outer) {
  const auto ring = [&painter](QRect r, const QColor& dark, const QColor& light) {
    for (int i = 0; i < 2; ++i) {
      const QRect e = r.adjusted(i, i, -i, -i);
      painter.setPen(dark);
      painter.drawLine(e.topLeft(), e.topRight());
      painter.drawLine(e.topLeft(), e.bottomLeft());
      // Light comes after dark and wins the two corners both share, bottom left and top right.
      painter.setPen(light);
      painter.drawLine(e.bottomLeft(), e.bottomRight());
      painter.drawLine(e.topRight(), e.bottomRight());
    }
  };
  ring(outer, QColor(175, 175, 159), QColor(255, 255, 255));
  // The first ring covers pixels 0 and 1 from the edge, this one 2 and 3, which adds up to
  // kSunkenFrameWidth.
  ring(outer.adjusted(2, 2, -2, -2), QColor(119, 111, 103), QColor(247, 239, 231));
}

SunkenPictureFrame::SunkenPictureFrame(QWidget* picture, QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(kSunkenFrameWidth, kSunkenFrameWidth, kSunkenFrameWidth,
                             kSunkenFrameWidth);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(picture);
}

void SunkenPictureFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintSunkenFrame(painter, rect());
}

}  // namespace halv
