// VideoWindowPort: the live picture as the capture side hands it over, drawn by the skinned view's
// video area. Pictures come from the streaming thread; only the newest one waits for the GUI
// thread, and at most one hand-over is queued at a time, so a busy GUI never builds a backlog.
// Full screen takes the video area out into a frameless window over the whole screen.
//
// For an X11 video sink the port makes a native child window over the area (NativeHandle) and
// shows it while the sink draws (SetRenderMode). Full screen then leaves the area in the view and
// gives the full-screen window a native window of its own: the graph's window handler moves the
// sink there and back (a native window cannot change parents without Qt making a new one). Only
// under X11 ("xcb"): elsewhere the port says there is no native area and the widget keeps drawing.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "station/capture/video_window.h"

class CSkinView;
class QWidget;

namespace halv {

class SkinVideoArea;
class FullScreenVideoWindow;
class NativeVideoSurface;

// The largest picture side taken; a larger one is dropped rather than allocated.
inline constexpr int kMaxVideoSide = 8192;

// Copies a BGRx picture (rows top-down, `stride` bytes apart) into a new RGB32 image, with the
// unused byte set opaque. A null image when the sizes do not describe the data.
QImage CopyBgrxPicture(int width, int height, int stride, std::span<const uint8_t> pixels);

class VideoWindowPort : public IVideoWindow {
 public:
  // `post_command` queues a command to the main frame (Escape or a double click in full screen
  // asks for ID_VIEW_FULL_SCREEN through it). GUI thread.
  VideoWindowPort(CSkinView& view, std::function<void(int command_id)> post_command);
  ~VideoWindowPort() override;
  VideoWindowPort(const VideoWindowPort&) = delete;
  VideoWindowPort& operator=(const VideoWindowPort&) = delete;

  void ShowFrame(int width, int height, int stride, std::span<const uint8_t> pixels) override;
  void ClearFrame() override;
  void SetFullScreen(bool on) override;
  bool IsFullScreen() const override;
  NativeVideoTarget NativeHandle() override;
  void SetRenderMode(VideoRenderMode mode) override;
  VideoRenderMode RenderMode() const override { return mode_; }
  void SetNativeWindowHandler(
      std::function<void(uintptr_t handle, int width, int height)> handler) override;

  // The native child window over the area once made, for tests; null before.
  QWidget* NativeSurface() const;
  // The full-screen window's own native window while the sink draws there; null otherwise.
  QWidget* FullScreenSurface() const;

  // The full-screen window while one is shown, for tests; null otherwise.
  QWidget* FullScreenWindow() const;
  // Hand-overs queued and not yet run (0 or 1).
  int QueuedHandOvers() const;

 private:
  void HandOver();
  // Gives the window handler to the native window the sink should draw into now.
  void RouteNativeWindow();
  // Full screen's set-up for the mode: the area in the full-screen window (widget), or the area
  // docked and the full-screen window's native window shown (sink).
  void ArrangeFullScreen();
  // The native child of the area, made on first use; null without an area.
  NativeVideoSurface* ViewSurface();
  // The full-screen window's native window, made on first use; null without full screen.
  NativeVideoSurface* FullScreenSurfaceMade();

  QPointer<CSkinView> view_;
  QPointer<SkinVideoArea> area_;
  QPointer<NativeVideoSurface> surface_;       // a child of the area
  QPointer<NativeVideoSurface> full_surface_;  // a child of full_screen_
  std::function<void(uintptr_t, int, int)> native_handler_;
  VideoRenderMode mode_ = VideoRenderMode::kWidget;
  std::function<void(int)> post_command_;
  // Lives on the GUI thread; queued hand-overs die with it.
  std::unique_ptr<QObject> receiver_;
  std::unique_ptr<FullScreenVideoWindow> full_screen_;

  mutable std::mutex mutex_;
  QImage pending_;       // the newest picture not yet handed to the area
  bool queued_ = false;  // a hand-over is queued
};

}  // namespace halv
