// A native child window an X11 video sink draws the live picture into. It lies over the whole of
// its parent (the video area, or the full-screen window) and follows the parent's size; Qt never
// paints it, so nothing of ours covers the sink's picture. Clicks on it reach the parent beneath
// (the double click for full screen). It is never moved to another parent: Qt would make a new
// X window for it, and the sink would draw into one that is gone.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

namespace halv {

class NativeVideoSurface : public QWidget {
  Q_OBJECT

 public:
  // A hidden child of `area`, the area's size. GUI thread.
  explicit NativeVideoSurface(QWidget* area);
  ~NativeVideoSurface() override;

  // The X11 window id; made on the first call.
  uintptr_t Handle();
  // Called with the window id and its size in device pixels when set, when shown, and one
  // event-loop pass after the size changes while shown (once for several changes); empty: no
  // calls.
  void SetWindowHandler(std::function<void(uintptr_t handle, int width, int height)> handler);

  QPaintEngine* paintEngine() const override { return nullptr; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void TellSize();

  std::function<void(uintptr_t, int, int)> handler_;
  bool size_pending_ = false;  // a report of the new size is queued
};

}  // namespace halv
