#include "station/ui/splash.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "station/core/station_ids.h"
#include "ui_common/dib_paint.h"

CSplashWnd::CSplashWnd(MainWindowProbe main_window)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint),
      main_window_(std::move(main_window)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("CSplashWnd"));
  setCursor(Qt::ArrowCursor);
  timer_.setSingleShot(true);
  // A coarse timer may fire up to 5 % early; the splash stays up for at least its elapse.
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &CSplashWnd::OnTimer);
}

CSplashWnd::~CSplashWnd() = default;

int CSplashWnd::Create(const std::filesystem::path& path, int elapse_ms, int flags) {
  flags_ = flags;
  // A missing picture leaves an empty splash, which closes like any other.
  if (picture_.Load(path)) image_ = DibToImage(picture_);
  const QSize size(picture_.Width(), picture_.Height());
  setFixedSize(size);
  move(0, 0);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  show();
  raise();
  activateWindow();
  if (!isVisible()) return 0;
  if (elapse_ms != -1) timer_.start(std::max(0, elapse_ms));
  return 1;
}

void CSplashWnd::OnTimer() {
  if (!(flags_ & kNoRearm)) timer_.start(kRecheckMs);
  QWidget* main = main_window_ ? main_window_() : nullptr;
  if (main != nullptr) {
    timer_.stop();
    PostClose();
    return;
  }
  timer_.start(kRecheckMs);
}

void CSplashWnd::PostClose() {
  QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void CSplashWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!image_.isNull()) painter.drawImage(QPoint(0, 0), image_);
}

void CSplashWnd::keyPressEvent(QKeyEvent* event) {
  if (flags_ & kCloseOnInput) {
    PostClose();
    return;
  }
  event->ignore();
}

void CSplashWnd::mousePressEvent(QMouseEvent* event) {
  const Qt::MouseButton b = event->button();
  if ((flags_ & kCloseOnInput) &&
      (b == Qt::LeftButton || b == Qt::RightButton || b == Qt::MiddleButton)) {
    PostClose();
    return;
  }
  event->ignore();
}

void CSplashWnd::closeEvent(QCloseEvent* event) {
  timer_.stop();
  // The main window takes the front once the splash is gone.
  if (QWidget* main = main_window_ ? main_window_() : nullptr) {
    main->raise();
    main->activateWindow();
  }
  event->accept();
}

CSplash::CSplash(const std::filesystem::path& path, int elapse_ms, int flags,
                 CSplashWnd::MainWindowProbe main_window) {
  auto* window = new CSplashWnd(std::move(main_window));  // deletes itself on close
  window_ = window;
  if (!window->Create(path, elapse_ms, flags)) {
    delete window;  // never shown: the start-up goes on without it
  }
}

CSplash::~CSplash() {
  if (!window_.isNull()) delete window_.data();
}

CVideoDrainWnd::CVideoDrainWnd(QObject* parent) : QObject(parent) {}

void CVideoDrainWnd::Attach(QWidget* video) {
  if (!video_.isNull()) video_->removeEventFilter(this);
  video_ = video;
  if (video != nullptr) video->installEventFilter(this);
}

bool CVideoDrainWnd::eventFilter(QObject* watched, QEvent* event) {
  if (watched == video_.data() && event->type() == QEvent::MouseButtonDblClick &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (target_) target_(halv::ostravane::ID_VIEW_FULL_SCREEN);
        },
        Qt::QueuedConnection);
  }
  return QObject::eventFilter(watched, event);
}
