#include "ui_common/video_area.h"

#include <QColor>
#include <QMouseEvent>
#include <QPainter>

namespace halv {

SkinVideoArea::SkinVideoArea(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void SkinVideoArea::SetFrame(const QImage& frame) {
  frame_ = frame;
  update();
}

void SkinVideoArea::ClearFrame() {
  frame_ = QImage();
  update();
}

void SkinVideoArea::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (frame_.isNull()) {
    painter.fillRect(rect(), QColor(kSkinVideoFill));
    return;
  }
  // Thirty pictures a second: a picture of the area's size is copied as it is, any other is
  // scaled without smoothing, which costs a fraction of a smooth scale.
  if (frame_.size() == size()) {
    painter.drawImage(QPoint(0, 0), frame_);
  } else {
    painter.drawImage(rect(), frame_);
  }
}

void SkinVideoArea::mousePressEvent(QMouseEvent* event) { event->accept(); }

}  // namespace halv
