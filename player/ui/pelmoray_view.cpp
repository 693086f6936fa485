/*
 * Places the playback window at a fixed margin and paints only the area around it, leaving the
 * window's own area to the child.
 */
#include "player/ui/pelmoray_view.h"

#include <QPaintEvent>
#include <QPainter>

#include "player/ui/player_window.h"

CPelmorayView::CPelmorayView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The view is the Qt parent, so it deletes the playback window.
  player_ = new CPlayerWindow(this);
  player_->move(kMargin, kMargin);
}

CPelmorayView::~CPelmorayView() = default;

void CPelmorayView::paintEvent(QPaintEvent*) {
  // The four bands around the playback window, each only when it is not empty.
  QPainter painter(this);
  const QColor grey(128, 128, 128);
  const QRect inner = player_->geometry();
  const QRect all = rect();
  // The side bands take the full height and the top and bottom bands only the inner width, so no
  // corner is painted twice. QRect corners are inclusive: with the inner window at y 10, the top
  // band covers rows 0 to 9.
  const QRect bands[] = {
      QRect(QPoint(inner.left(), all.top()), QPoint(inner.right(), inner.top() - 1)),
      QRect(QPoint(inner.left(), inner.bottom() + 1), QPoint(inner.right(), all.bottom())),
      QRect(QPoint(all.left(), all.top()), QPoint(inner.left() - 1, all.bottom())),
      QRect(QPoint(inner.right() + 1, all.top()), QPoint(all.right(), all.bottom())),
  };
  for (const QRect& band : bands) {
    if (band.isValid() && !band.isEmpty()) painter.fillRect(band, grey);
  }
}
