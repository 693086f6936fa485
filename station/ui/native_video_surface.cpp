#include "station/ui/native_video_surface.h"

#include <QEvent>
#include <QMetaObject>
#include <QResizeEvent>

#include <cmath>
#include <utility>

namespace halv {

NativeVideoSurface::NativeVideoSurface(QWidget* area) : QWidget(area) {
  setObjectName(QStringLiteral("Native Video"));
  // A window of its own for the sink, without turning the station's other widgets into native
  // windows; Qt draws nothing into it, not even a background.
  setAttribute(Qt::WA_NativeWindow);
  setAttribute(Qt::WA_DontCreateNativeAncestors);
  setAttribute(Qt::WA_PaintOnScreen);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
  hide();
  if (area != nullptr) {
    setGeometry(area->rect());
    area->installEventFilter(this);
  }
}

NativeVideoSurface::~NativeVideoSurface() = default;

uintptr_t NativeVideoSurface::Handle() { return static_cast<uintptr_t>(winId()); }

void NativeVideoSurface::SetWindowHandler(std::function<void(uintptr_t, int, int)> handler) {
  handler_ = std::move(handler);
  TellSize();
}

bool NativeVideoSurface::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize)
    setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}

void NativeVideoSurface::paintEvent(QPaintEvent*) {
  // The sink paints this window.
}

void NativeVideoSurface::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The sink asks the X server for its window's size on a connection of its own, which nothing
  // orders after Qt's request that resizes the window: it is told one event-loop pass later, once
  // for all the sizes a drag brings meanwhile. The call is dropped with this widget.
  if (size_pending_) return;
  size_pending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        size_pending_ = false;
        TellSize();
      },
      Qt::QueuedConnection);
}

void NativeVideoSurface::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  TellSize();
}

void NativeVideoSurface::TellSize() {
  if (!handler_ || !isVisible()) return;
  const qreal ratio = devicePixelRatioF();
  const int width = static_cast<int>(std::lround(this->width() * ratio));
  const int height = static_cast<int>(std::lround(this->height() * ratio));
  if (width > 0 && height > 0) handler_(Handle(), width, height);
}

}  // namespace halv
