// VideoWindowPort: the live picture as the capture side hands it over, drawn by the skinned view's
// video area. Pictures come from the streaming thread; only the newest one waits for the GUI
// thread, and at most one hand-over is queued at a time, so a busy GUI never builds a backlog.
// Full screen takes the video area out into a frameless window over the whole screen.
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

  // The full-screen window while one is shown, for tests; null otherwise.
  QWidget* FullScreenWindow() const;
  // Hand-overs queued and not yet run (0 or 1).
  int QueuedHandOvers() const;

 private:
  void HandOver();

  QPointer<CSkinView> view_;
  QPointer<SkinVideoArea> area_;
  std::function<void(int)> post_command_;
  // Lives on the GUI thread; queued hand-overs die with it.
  std::unique_ptr<QObject> receiver_;
  std::unique_ptr<FullScreenVideoWindow> full_screen_;

  mutable std::mutex mutex_;
  QImage pending_;       // the newest picture not yet handed to the area
  bool queued_ = false;  // a hand-over is queued
};

}  // namespace halv
