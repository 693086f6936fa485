/*
 * Keeps a splash up until the main window exists, and turns a left double click on the video into
 * the full-screen command. CSplash first tries a helper process and falls back to a CSplashWnd on
 * the GUI thread. In-process, a timer polls the main-window probe and queues the close. With a
 * helper, widget shows and a 100 ms timer drive the same probe, and the first hit writes one byte
 * to the helper's standard input.
 */
#include "station/ui/splash.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "platform/paths.h"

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
  // (0, 0) stands when there is no primary screen. Otherwise the picture is centred in the
  // available area: 400x300 in a 1920x1080 area at the origin lands at (760, 390).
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
  // With -1 no check ever starts, so only input or an outside close ends the splash. Other
  // negative values count as 0: -5 fires on the next pass of the event loop.
  if (elapse_ms != -1) timer_.start(std::max(0, elapse_ms));
  return 1;
}

void CSplashWnd::OnTimer() {
  // Without kNoRearm the timer already runs while the probe is called; with flags 4 it stays idle
  // until the probe returns. Either way a null answer starts a full 100 ms afresh.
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
  // Queued, so the close starts after the calling handler has returned; Qt drops the call if the
  // window is destroyed first.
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
  // Flags are tested bit by bit: 5 closes on input and skips the early re-arm, 4 leaves input
  // ignored.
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

namespace {

constexpr int kHelperWriteMs = 1000;
constexpr int kHelperEndMs = 2000;

// Calls `shown` for every widget shown anywhere in the application.
class ShowWatch : public QObject {
 public:
  explicit ShowWatch(std::function<void()> shown) : shown_(std::move(shown)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Native window objects get Show events too, hence the widget test. Returning false lets the
    // event go on to its receiver.
    if (event->type() == QEvent::Show && watched->isWidgetType()) shown_();
    return false;
  }

 private:
  std::function<void()> shown_;
};

}  // namespace

std::filesystem::path SplashProcess::DefaultHelper() {
  return halv::paths::ProgramFolder() / "ostravane-splash";
}

SplashProcess::SplashProcess() {
  // The helper's complaints (sanitizers, Qt) go where ours go; its output is only read by tests.
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

SplashProcess::~SplashProcess() {
  // Closing the pipe makes the helper's read return 0, which closes its splash. A helper still
  // running after 2000 ms is killed and waited for again, so this can block for about 4 seconds.
  if (!Running()) return;
  process_.closeWriteChannel();
  if (!process_.waitForFinished(kHelperEndMs)) process_.kill();
  process_.waitForFinished(kHelperEndMs);
}

bool SplashProcess::Start(const std::filesystem::path& helper, const std::filesystem::path& picture,
                          int elapse_ms, int flags) {
  process_.start(QString::fromStdString(helper.string()),
                 {QString::fromStdString(picture.string()), QString::number(elapse_ms),
                  QString::number(flags)});
  return process_.waitForStarted();
}

void SplashProcess::MainWindowExists() {
  if (told_ || !Running()) return;
  told_ = true;
  process_.write("1", 1);
  // Out now: the GUI thread may not come back to its event loop for a while.
  process_.waitForBytesWritten(kHelperWriteMs);
}

CSplash::CSplash(const std::filesystem::path& path, int elapse_ms, int flags,
                 CSplashWnd::MainWindowProbe main_window)
    : CSplash(path, elapse_ms, flags, std::move(main_window), SplashProcess::DefaultHelper()) {}

CSplash::CSplash(const std::filesystem::path& path, int elapse_ms, int flags,
                 CSplashWnd::MainWindowProbe main_window, const std::filesystem::path& helper)
    : main_window_(std::move(main_window)) {
  std::error_code error;
  // The error_code overload reports a failed lookup as false instead of throwing, which leads to
  // the in-process splash.
  if (!helper.empty() && std::filesystem::is_regular_file(helper, error)) {
    helper_ = std::make_unique<SplashProcess>();
    if (helper_->Start(helper, path, elapse_ms, flags)) {
      WatchMainWindow();
      return;
    }
    helper_.reset();
  }
  auto* window = new CSplashWnd(main_window_);  // deletes itself on close
  window_ = window;
  if (!window->Create(path, elapse_ms, flags)) {
    delete window;  // never shown: the start-up goes on without it
  }
}

void CSplash::WatchMainWindow() {
  show_watch_ = std::make_unique<ShowWatch>([this] { CheckMainWindow(); });
  if (QCoreApplication* app = QCoreApplication::instance())
    app->installEventFilter(show_watch_.get());
  watching_ = true;
  check_.setInterval(CSplashWnd::kRecheckMs);
  QObject::connect(&check_, &QTimer::timeout, &check_, [this] { CheckMainWindow(); });
  check_.start();
  // The main window takes the front once the splash is gone.
  QObject::connect(&helper_->Process(), &QProcess::finished, &check_, [this] {
    check_.stop();
    if (QWidget* main = main_window_ ? main_window_() : nullptr) {
      main->raise();
      main->activateWindow();
    }
  });
}

void CSplash::CheckMainWindow() {
  // Both the timer and the show filter come here; once watching_ is false a late call does
  // nothing. If the helper has already ended, no byte is written but the filter is still removed.
  if (helper_ == nullptr || !watching_) return;
  if (!main_window_ || main_window_() == nullptr) return;
  helper_->MainWindowExists();
  check_.stop();
  // Only taken off the application's filters here: this may run inside the filter itself.
  if (QCoreApplication* app = QCoreApplication::instance())
    app->removeEventFilter(show_watch_.get());
  watching_ = false;
}

CSplash::~CSplash() {
  check_.stop();
  show_watch_.reset();
  // Disconnected before the reset: destroying the helper waits for it to end, and the finished
  // handler would otherwise raise the main window in the middle of teardown.
  if (helper_ != nullptr) helper_->Process().disconnect();
  helper_.reset();
  // Deleted directly instead of closed, so CSplashWnd::closeEvent does not run and the main window
  // is not raised.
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
    // Posted, so the command runs after the double click has been handled. target_ is read only
    // then, and destroying the drain first drops the command.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (target_) target_(halv::ostravane::ID_VIEW_FULL_SCREEN);
        },
        Qt::QueuedConnection);
  }
  return QObject::eventFilter(watched, event);
}
