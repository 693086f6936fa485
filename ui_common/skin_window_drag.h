// Dragging a skinned window by its skin: a press of the left button on the skin starts it, moves
// carry the window along, the release ends it. Allowed only while the lock is 0 (skin mode, the
// window without its own frame). On Wayland, where no client may place its window, the
// compositor runs the move. The station's and the viewer's views each hold one and hand it their
// mouse events.
#pragma once

#include <QPoint>

#include <functional>

class QMouseEvent;
class QWidget;

namespace halv {

class SkinWindowDrag {
 public:
  void SetLock(int lock) { lock_ = lock; }
  int Lock() const { return lock_; }
  bool Dragging() const { return dragging_; }
  // Where the window goes (its top-left corner); without one the window is moved as it is.
  void SetMover(std::function<void(QPoint top_left)> mover) { mover_ = std::move(mover); }

  // Each returns true when the event was the drag's; otherwise the view handles it as usual.
  bool Press(QWidget& view, const QMouseEvent& event);
  bool Move(QWidget& view, const QMouseEvent& event);
  bool Release(QWidget& view, const QMouseEvent& event);

 private:
  int lock_ = 1;
  bool dragging_ = false;
  QPoint start_;
  std::function<void(QPoint)> mover_;
};

}  // namespace halv
