/*
 * Turns a view's mouse events into moves of its top-level window, from Press through Move to
 * Release, with the mouse grabbed in between.
 */
#include "ui_common/skin_window_drag.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace halv {

bool SkinWindowDrag::Press(QWidget& view, const QMouseEvent& event) {
  if (event.button() != Qt::LeftButton || lock_ != 0) return false;
  if (QGuiApplication::platformName() == QLatin1String("wayland") &&
      view.window()->windowHandle() != nullptr) {
    view.window()->windowHandle()->startSystemMove();
    // dragging_ stays false here, so Move and Release leave later events to the view.
    return true;
  }
  start_ = event.position().toPoint();
  dragging_ = true;
  view.grabMouse();
  return true;
}

bool SkinWindowDrag::Move(QWidget& view, const QMouseEvent& event) {
  if (!dragging_ || lock_ != 0 || !(event.buttons() & Qt::LeftButton)) return false;
  // Positions are relative to the view, which travels with the window, so start_ stays fixed: a
  // pointer 5 right of it moves the window 5 right.
  const QPoint target = view.window()->pos() + (event.position().toPoint() - start_);
  if (mover_) {
    mover_(target);
  } else {
    view.window()->move(target);
  }
  return true;
}

bool SkinWindowDrag::Release(QWidget& view, const QMouseEvent& event) {
  // The lock is not checked, so a drag locked midway still gives up its mouse grab.
  if (event.button() != Qt::LeftButton || !dragging_) return false;
  dragging_ = false;
  view.releaseMouse();
  return true;
}

}  // namespace halv
