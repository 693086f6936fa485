#include "station/ui/video_window_port.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>

#include <cstring>

#include "station/core/station_ids.h"
#include "station/ui/native_video_surface.h"
#include "station/ui/skin_view.h"

namespace halv {

// The top-level window the video area moves into for full screen. Escape, a double click beside
// the picture, or a close by the window manager all ask the main frame to leave full screen, so
// the frame's state and the menu's check mark follow.
class FullScreenVideoWindow : public QWidget {
 public:
  explicit FullScreenVideoWindow(std::function<void()> leave)
      : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
        leave_(std::move(leave)) {
    setObjectName(QStringLiteral("Full Screen Video"));
    setFocusPolicy(Qt::StrongFocus);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      leave_();
      event->accept();
      return;
    }
    QWidget::keyPressEvent(event);
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) leave_();
    event->accept();
  }
  void closeEvent(QCloseEvent* event) override {
    // Only the frame ends full screen; a close from outside becomes that request.
    event->ignore();
    leave_();
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      child->setGeometry(rect());
  }

 private:
  std::function<void()> leave_;
};

QImage CopyBgrxPicture(int width, int height, int stride, std::span<const uint8_t> pixels) {
  if (width <= 0 || height <= 0 || width > kMaxVideoSide || height > kMaxVideoSide) return {};
  const size_t row_bytes = static_cast<size_t>(width) * 4;
  if (stride < 0 || static_cast<size_t>(stride) < row_bytes) return {};
  const size_t needed = static_cast<size_t>(stride) * static_cast<size_t>(height - 1) + row_bytes;
  if (pixels.size() < needed) return {};

  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) return {};
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = pixels.data() + static_cast<size_t>(stride) * static_cast<size_t>(y);
    auto* dst = reinterpret_cast<uint32_t*>(image.scanLine(y));
    std::memcpy(dst, src, row_bytes);
    // RGB32 promises an opaque top byte; the source's padding byte may hold anything.
    for (int x = 0; x < width; ++x) dst[x] |= 0xFF000000u;
  }
  return image;
}

VideoWindowPort::VideoWindowPort(CSkinView& view, std::function<void(int)> post_command)
    : view_(&view),
      area_(view.VideoWindow()),
      post_command_(std::move(post_command)),
      receiver_(std::make_unique<QObject>()) {}

VideoWindowPort::~VideoWindowPort() {
  // The area goes back to the view it belongs to; with the view gone it dies with our window.
  if (full_screen_ != nullptr && view_ != nullptr) view_->DockVideoWindow();
  full_screen_.reset();
}

void VideoWindowPort::ShowFrame(int width, int height, int stride,
                                std::span<const uint8_t> pixels) {
  QImage image = CopyBgrxPicture(width, height, stride, pixels);
  if (image.isNull()) return;
  {
    std::lock_guard lock(mutex_);
    pending_ = std::move(image);
    if (queued_) return;  // the queued hand-over takes this newer picture
    queued_ = true;
  }
  QMetaObject::invokeMethod(
      receiver_.get(), [this] { HandOver(); }, Qt::QueuedConnection);
}

void VideoWindowPort::HandOver() {
  QImage image;
  {
    std::lock_guard lock(mutex_);
    image = std::move(pending_);
    pending_ = QImage();
    queued_ = false;
  }
  if (!image.isNull() && area_ != nullptr) area_->SetFrame(image);
}

void VideoWindowPort::ClearFrame() {
  {
    std::lock_guard lock(mutex_);
    pending_ = QImage();
  }
  if (area_ != nullptr) area_->ClearFrame();
  // The sink's last picture goes too: the area's fill shows until a graph draws again.
  if (surface_ != nullptr) surface_->hide();
}

NativeVideoTarget VideoWindowPort::NativeHandle() {
  const QString platform = QGuiApplication::platformName();
  if (platform != QStringLiteral("xcb")) {
    return {0, "the display is not X11 (platform " + platform.toStdString() + ")"};
  }
  if (area_ == nullptr) return {0, "the video area is gone"};
  // In full screen the sink draws on the full-screen window's own native window; a native child
  // of the area would be carried along when the area moves back into the view.
  NativeVideoSurface* target = IsFullScreen() ? FullScreenSurfaceMade() : ViewSurface();
  const uintptr_t handle = target != nullptr ? target->Handle() : 0;
  if (handle == 0) return {0, "no native window could be made"};
  return {handle, {}};
}

NativeVideoSurface* VideoWindowPort::ViewSurface() {
  // Owned by the area.
  if (surface_ == nullptr && area_ != nullptr) surface_ = new NativeVideoSurface(area_);
  return surface_.data();
}

NativeVideoSurface* VideoWindowPort::FullScreenSurfaceMade() {
  if (full_surface_ == nullptr && full_screen_ != nullptr)
    full_surface_ = new NativeVideoSurface(full_screen_.get());  // owned by the window
  return full_surface_.data();
}

void VideoWindowPort::SetRenderMode(VideoRenderMode mode) {
  const bool changed = mode != mode_;
  mode_ = mode;
  if (IsFullScreen()) {
    // Full screen has one set-up per mode: the area inside the full-screen window for the
    // widget, the area docked in the view and the full-screen window's own native window for
    // the sink. A change of mode swaps them.
    if (changed) ArrangeFullScreen();
    return;
  }
  if (surface_ == nullptr) return;
  if (mode == VideoRenderMode::kNativeSink) {
    surface_->setGeometry(surface_->parentWidget()->rect());
    surface_->show();
    surface_->raise();
  } else {
    surface_->hide();
  }
}

void VideoWindowPort::ArrangeFullScreen() {
  if (mode_ == VideoRenderMode::kNativeSink && area_ != nullptr && view_ != nullptr) {
    // The area (with its native child, if any) goes home before any sink draws in it.
    if (area_->window() == full_screen_.get()) view_->DockVideoWindow();
    if (NativeVideoSurface* docked = ViewSurface()) {
      docked->setGeometry(area_->rect());
      docked->show();  // the sink goes back to it when full screen ends
    }
    if (NativeVideoSurface* full = FullScreenSurfaceMade()) {
      full->setGeometry(full_screen_->rect());
      full->show();
      full->raise();
    }
  } else {
    if (full_surface_ != nullptr) {
      full_surface_->SetWindowHandler({});
      full_surface_->hide();
    }
    if (surface_ != nullptr) surface_->hide();
    if (area_ != nullptr) {
      area_->setParent(full_screen_.get());
      area_->setGeometry(full_screen_->rect());
      area_->show();
    }
  }
  RouteNativeWindow();
}

void VideoWindowPort::SetNativeWindowHandler(std::function<void(uintptr_t, int, int)> handler) {
  native_handler_ = std::move(handler);
  RouteNativeWindow();
}

void VideoWindowPort::RouteNativeWindow() {
  // The full-screen window's native window while it is the sink's (shown), else the area's.
  NativeVideoSurface* active = full_surface_ != nullptr && !full_surface_->isHidden()
                                   ? full_surface_.data()
                                   : surface_.data();
  for (NativeVideoSurface* surface : {surface_.data(), full_surface_.data()}) {
    if (surface != nullptr && surface != active) surface->SetWindowHandler({});
  }
  if (active != nullptr) active->SetWindowHandler(native_handler_);
}

QWidget* VideoWindowPort::NativeSurface() const { return surface_.data(); }

QWidget* VideoWindowPort::FullScreenSurface() const { return full_surface_.data(); }

void VideoWindowPort::SetFullScreen(bool on) {
  if (on == IsFullScreen() || area_ == nullptr || view_ == nullptr) return;
  if (on) {
    full_screen_ = std::make_unique<FullScreenVideoWindow>([this] {
      if (post_command_) post_command_(ostravane::ID_VIEW_FULL_SCREEN);
    });
    QScreen* screen = view_->window()->screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) {
      full_screen_->setScreen(screen);
      full_screen_->setGeometry(screen->geometry());
    }
    // The sink draws on the full-screen window's own native window (the area stays docked);
    // the widget's picture goes along with the area.
    ArrangeFullScreen();
    full_screen_->showFullScreen();
    full_screen_->raise();
    full_screen_->activateWindow();
    full_screen_->setFocus(Qt::OtherFocusReason);
    return;
  }
  // The sink goes back to the view's native window before the full-screen one is destroyed.
  if (full_surface_ != nullptr) full_surface_->SetWindowHandler({});
  full_surface_ = nullptr;
  RouteNativeWindow();
  view_->DockVideoWindow();
  full_screen_.reset();
  QWidget* main = view_->window();
  main->activateWindow();
  main->setFocus(Qt::OtherFocusReason);
}

bool VideoWindowPort::IsFullScreen() const { return full_screen_ != nullptr; }

QWidget* VideoWindowPort::FullScreenWindow() const { return full_screen_.get(); }

int VideoWindowPort::QueuedHandOvers() const {
  std::lock_guard lock(mutex_);
  return queued_ ? 1 : 0;
}

}  // namespace halv
