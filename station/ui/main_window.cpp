#include "station/ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QWindow>

#include "common/language.h"
#include "common/log_file.h"
#include "station/core/frame_geometry.h"
#include "station/core/main_frame.h"
#include "station/core/station_ids.h"
#include "station/ui/about_dialog.h"
#include "station/ui/clock_change_notifier.h"
#include "station/ui/main_menu.h"
#include "station/ui/skin_view.h"
#include "ui_common/login_dialog.h"
#include "ui_common/message_box.h"
#include "ui_common/qt_text.h"
#include "ui_common/skin_button.h"
#include "ui_common/skin_region.h"
#include "ui_common/window_front.h"

using namespace halv::ostravane;

namespace {

using halv::FromUtf8;

constexpr int kReadyText = 57345;

halv::FrameRect ToFrameRect(const QRect& r) {
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

}  // namespace

CMainFrameWnd::CMainFrameWnd(const CLanguage& language, std::filesystem::path program_folder)
    : language_(language), program_folder_(std::move(program_folder)) {
  // Without a maximize box, as the station's frame has always been: its size follows the video.
  setWindowFlag(Qt::WindowMaximizeButtonHint, false);
  view_ = new CSkinView(this);
  setCentralWidget(view_);
  menu_ = new halv::CMainMenu(
      *this, [this](int id) { RunMenuCommand(id); },
      [this] { return core_ != nullptr ? core_->CurrentMenuState() : halv::MenuState{}; },
      [this](int id) { return LookupText(id); });

  menu_->SetDeviceItemSource([this] {
    return core_ != nullptr && !destroyed_ ? core_->DeviceMenuItems()
                                           : std::vector<halv::DeviceMenuItem>{};
  });
  menu_->SetOptionItemSource([this] {
    return core_ != nullptr && !destroyed_ ? core_->OptionMenuItems()
                                           : std::vector<halv::DeviceMenuItem>{};
  });
  menu_->SetStatusText(LookupText(kReadyText));

  // The skin's buttons and the video drain post their commands; they follow the login rule of
  // posted commands in the core.
  view_->SetCommandTarget(
      [this](int id) { PostToSelf(WM_COMMAND, static_cast<halv::WParam>(id)); });
  view_->SetCloseTarget([this] { PostToSelf(WM_CLOSE); });
  view_->SetMinimizeTarget([this] { showMinimized(); });
  view_->SetFrameMover([this](QPoint top_left) { MoveClamped(top_left); });
  view_->SetStatusTextTarget([this](const halv::SkinStatusText& status) {
    halv::WParam under = 0;
    for (int id = IDC_SKIN_MOTION; id <= IDC_SKIN_SWITCH; ++id) {
      if (status.under_cursor != nullptr && view_->SkinButton(id) == status.under_cursor) {
        under = static_cast<halv::WParam>(id);
      }
    }
    PostToSelf(WM_SETSTATUSTEXT, under, status.text ? 1 : 0, status.text.value_or(std::string()));
  });

  // A drag reports many sizes and places; only where the user stops counts.
  size_settle_ = new QTimer(this);
  size_settle_->setSingleShot(true);
  size_settle_->setInterval(200);
  connect(size_settle_, &QTimer::timeout, this, [this] { SettleUserSizing(); });
  move_settle_ = new QTimer(this);
  move_settle_->setSingleShot(true);
  move_settle_->setInterval(300);
  connect(move_settle_, &QTimer::timeout, this, [this] {
    if (Settleable()) MoveClamped(frameGeometry().topLeft());
  });

  WatchClockChanges(std::make_unique<halv::SystemClockChangeSource>());
  if (!WatchingClockChanges()) {
    CLogFile::Write(
        "Clock changes are not watched: the recording schedule re-aligns only at its "
        "next hour.");
  }
}

CMainFrameWnd::~CMainFrameWnd() {
  destroyed_ = true;
  core_ = nullptr;
}

void CMainFrameWnd::WatchClockChanges(std::unique_ptr<halv::ClockChangeSource> source) {
  clock_changes_ = std::make_unique<halv::ClockChangeNotifier>(
      std::move(source), [this] { PostToSelf(WM_TIMECHANGE); });
}

bool CMainFrameWnd::WatchingClockChanges() const {
  return clock_changes_ != nullptr && clock_changes_->Watching();
}

bool CMainFrameWnd::LoadSkin() { return view_->LoadSkin(program_folder_ / "UI_S") == 1; }

bool CMainFrameWnd::TimerActive(int id) const {
  const auto it = timers_.find(id);
  return it != timers_.end() && it->second->isActive();
}

int64_t CMainFrameWnd::TimerPeriod(int id) const {
  const auto it = timers_.find(id);
  return it != timers_.end() && it->second->isActive() ? it->second->interval() : -1;
}

void CMainFrameWnd::RunMenuCommand(int id) {
  if (core_ == nullptr || destroyed_) return;
  // The table is asked at the moment of the command: a shortcut typed while logged out must not
  // reach what the menu would have shown greyed.
  core_->OnMenuCommand(id);
}

// ---- Timers and posted messages ----

void CMainFrameWnd::SetTimer(int id, int64_t period_ms) {
  if (destroyed_) return;
  QTimer*& timer = timers_[id];
  if (timer == nullptr) {
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this, id] {
      if (core_ != nullptr && !destroyed_) core_->OnTimer(id);
    });
  }
  // The record switch and the hourly schedule must not fire early, which coarse timers may.
  timer->setTimerType(id == ID_TIMER_RECORD_SWITCH || id == ID_TIMER_SCHEDULE ? Qt::PreciseTimer
                                                                              : Qt::CoarseTimer);
  timer->start(static_cast<int>(std::clamp<int64_t>(period_ms, 0, INT32_MAX)));
}

void CMainFrameWnd::KillTimer(int id) {
  const auto it = timers_.find(id);
  if (it != timers_.end()) it->second->stop();
}

void CMainFrameWnd::PostToSelf(uint32_t msg, halv::WParam wParam, halv::LParam lParam,
                               std::string text) {
  if (destroyed_) return;
  // Queued on the window's thread whoever posts; dropped with the window when it goes away.
  QMetaObject::invokeMethod(
      this,
      [this, msg, wParam, lParam, text = std::move(text)] {
        if (core_ != nullptr && !destroyed_) core_->WindowProc(msg, wParam, lParam, text);
      },
      Qt::QueuedConnection);
}

// ---- Window operations ----

void CMainFrameWnd::BringToFront() {
  if (destroyed_) return;
  halv::BringWindowToFront(*this);
}

void CMainFrameWnd::DestroyWindow() {
  if (destroyed_.exchange(true)) return;
  for (auto& [id, timer] : timers_) timer->stop();
  hide();
  // The event loop ends; the application tears the station down in order after it.
  QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void CMainFrameWnd::closeEvent(QCloseEvent* event) {
  if (destroyed_ || core_ == nullptr) {
    event->accept();
    return;
  }
  // The core decides (it may ask for the password); it destroys the window when the close goes
  // ahead.
  event->ignore();
  core_->OnClose();
}

int CMainFrameWnd::MessageBox(std::string_view key, int id, unsigned type) {
  return ::AppMessageBox(key, id, type);
}

void CMainFrameWnd::MessageBoxId(int id, unsigned type) { ::AppMessageBoxId(id, type); }

void CMainFrameWnd::MessageBoxNonBlocking(std::string_view key, int id, unsigned type) {
  halv::AppContext* context = halv::CurrentAppContext();
  const QString caption =
      context != nullptr ? QString::fromStdString(context->Caption()) : QString();
  auto* box = new QMessageBox(this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowTitle(caption);
  box->setTextFormat(Qt::PlainText);
  box->setText(FromUtf8(language_.LangText(key, id)));
  box->setIcon((type & MB_ICONMASK) == MB_ICONEXCLAMATION ? QMessageBox::Warning
                                                          : QMessageBox::Information);
  box->setModal(false);
  box->show();
}

int CMainFrameWnd::RunLogin(const std::string& password) {
  // The login dialog checks the typed text itself and stays open until it matches or the user
  // cancels.
  CLoginDlg::Texts texts;
  texts.incorrect = FromUtf8(language_.LangText("IDS_MSG_PW_INCORRECT", IDS_MSG_PW_INCORRECT));
  const halv::AppContext* context = halv::CurrentAppContext();
  texts.box_caption =
      context != nullptr ? QString::fromStdString(context->Caption()) : windowTitle();
  CLoginDlg dialog(this, halv::LoginMode::kVerifying, password, std::move(texts));
  return dialog.DoModal();
}

bool CMainFrameWnd::IsStatusBarVisible() const { return status_bar_shown_; }

void CMainFrameWnd::SetStatusText(std::string_view text) { menu_->SetStatusText(FromUtf8(text)); }

void CMainFrameWnd::ShowStatusBar(bool shown) {
  if (shown == status_bar_shown_) return;
  status_bar_shown_ = shown;
  if (!menu_bar_shown_) return;  // skin mode keeps the bars hidden; the choice applies later
  const int bar = statusBar()->sizeHint().height();
  const QPoint top_left = pos();
  statusBar()->setVisible(shown);
  resize(width(), std::max(1, height() + (shown ? bar : -bar)));
  move(top_left);
}

void CMainFrameWnd::SetMenuBarShown(bool shown) {
  if (shown == menu_bar_shown_) return;
  // The view stays where it is on the screen while the frame around it comes or goes.
  const QPoint view_on_screen = view_->mapToGlobal(QPoint(0, 0));
  const QSize view_size = view_->size();
  menu_bar_shown_ = shown;
  view_->SetDragLock(shown ? 1 : 0);
  const bool was_visible = isVisible();
  // A window manager draws the caption, which no shape can cut away: skin mode goes frameless.
  setWindowFlag(Qt::FramelessWindowHint, !shown);
  menuBar()->setVisible(shown);
  statusBar()->setVisible(shown && status_bar_shown_);
  resize(ClientSizeForView(view_size));
  if (shown) {
    const QPoint offset = geometry().topLeft() - frameGeometry().topLeft();
    move(view_on_screen - offset - QPoint(0, menuBar()->sizeHint().height()));
  } else {
    move(view_on_screen);
  }
  SetSkinRegion(view_size);
  if (was_visible) show();
}

void CMainFrameWnd::SetSkinRegion(QSize view) {
  if (menu_bar_shown_) {
    ClearShape();
    return;
  }
  // In skin mode the window holds the view alone. The sizes are passed in, since a window
  // system may report a new size only later.
  const QRegion region = halv::SkinRegion(view, QRect(QPoint(0, 0), view), view_->MaskPieces());
  if (region.isEmpty()) {
    ClearShape();
  } else {
    setMask(region);
  }
}

void CMainFrameWnd::ClearShape() {
  clearMask();
  // A widget that lost its native window while frameless (the flag change re-creates it) clears
  // only its own mask; the window keeps the shape it was given, which would cut the menu bar, the
  // status bar and the lower buttons away.
  if (QWindow* native = windowHandle(); native != nullptr) native->setMask(QRegion());
}

void CMainFrameWnd::SetAlwaysOnTop(bool on) {
  if (on == bool(windowFlags() & Qt::WindowStaysOnTopHint)) return;
  const bool was_visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, on);
  if (was_visible) show();
}

void CMainFrameWnd::SetWaitCursor(bool on) {
  if (on == wait_cursor_) return;
  wait_cursor_ = on;
  if (on) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void CMainFrameWnd::SetSkinButtonState(int control_id, int state) {
  if (CSkinButton* button = view_->SkinButton(control_id)) button->SetState(state);
}

int CMainFrameWnd::SkinButtonState(int control_id) const {
  const CSkinButton* button = view_->SkinButton(control_id);
  return button != nullptr ? button->GetState() : 0;
}

void CMainFrameWnd::SetInfoBarSlot(int slot, int state) {
  if (CInfoBar* bar = view_->InfoBar()) bar->SetIconState(slot, state);
}

QSize CMainFrameWnd::ClientSizeForView(QSize view) const {
  int height = view.height();
  if (menu_bar_shown_) {
    height += menuBar()->sizeHint().height();
    if (status_bar_shown_) height += statusBar()->sizeHint().height();
  }
  return {view.width(), height};
}

void CMainFrameWnd::SizeToVideo(halv::FrameSize video, bool centre) {
  QScreen* scr = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  const QRect screen_rect = scr != nullptr ? scr->geometry() : QRect(0, 0, 1024, 768);
  const QSize frame_margins = frameGeometry().size() - geometry().size();
  halv::SizeToVideoInput in;
  in.video = video;
  in.skin_borders = {view_->HorzBorderSum(), view_->VertBorderSum()};
  in.status_bar_height =
      menu_bar_shown_ && status_bar_shown_ ? statusBar()->sizeHint().height() : 0;
  in.non_client = {frame_margins.width(),
                   frame_margins.height() + (menu_bar_shown_ ? menuBar()->sizeHint().height() : 0)};
  in.screen = {screen_rect.width(), screen_rect.height()};
  const halv::SizeToVideoResult fit = halv::ComputeSizeToVideo(in);

  view_->SetMaxVideoSize(QSize(fit.max_video.cx, fit.max_video.cy));
  aspect_ = video;
  max_video_ = fit.max_video;
  if (centre) view_->CreateButtons(fit.view.cx, fit.view.cy);
  settling_ = true;
  resize(ClientSizeForView(QSize(fit.view.cx, fit.view.cy)));

  const QSize whole(fit.window.cx, fit.window.cy);
  QPoint at;
  if (centre) {
    at = screen_rect.center() - QPoint(whole.width() / 2, whole.height() / 2);
  } else {
    // Keep the place, pulled back left and up so the right and bottom edges stay on the screen.
    at = frameGeometry().topLeft();
    at.setX(
        std::max(screen_rect.left(), std::min(at.x(), screen_rect.right() + 1 - whole.width())));
    at.setY(
        std::max(screen_rect.top(), std::min(at.y(), screen_rect.bottom() + 1 - whole.height())));
  }
  move(at);
  settling_ = false;
  settled_frame_ = QSize(fit.window.cx, fit.window.cy);
  if (!centre) SetSkinRegion(QSize(fit.view.cx, fit.view.cy));
  update();
}

bool CMainFrameWnd::Settleable() const {
  // Skin mode is dragged by our own code, which clamps as it goes; full screen has no frame.
  return isVisible() && !settling_ && !isFullScreen() && !isMinimized() && !InSkinMode() &&
         !settled_frame_.isEmpty();
}

void CMainFrameWnd::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (Settleable() && frameGeometry().size() != settled_frame_) size_settle_->start();
}

void CMainFrameWnd::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  if (Settleable()) move_settle_->start();
}

void CMainFrameWnd::SettleUserSizing() {
  if (!Settleable()) return;
  const QRect frame = frameGeometry();
  const bool wider = frame.width() != settled_frame_.width();
  const bool taller = frame.height() != settled_frame_.height();
  if (!wider && !taller) return;
  // Which edge moved cannot be told after the fact; the one that changed is taken as dragged,
  // and the top-left corner stays where it is.
  const halv::SizingEdge edge = taller && !wider   ? halv::SizingEdge::kBottom
                                : wider && !taller ? halv::SizingEdge::kRight
                                                   : halv::SizingEdge::kBottomRight;
  halv::SizingInput in;
  in.aspect = aspect_;
  in.overhead = {frame.width() - (view_->width() - view_->HorzBorderSum()),
                 frame.height() - (view_->height() - view_->VertBorderSum())};
  in.max_video = max_video_;
  halv::FrameRect want = halv::AdjustSizingRect(ToFrameRect(frame), edge, in);
  if (QScreen* scr = screen())
    want = halv::ClampToWorkArea(want, ToFrameRect(scr->availableGeometry()));

  settling_ = true;
  resize(size() + QSize(want.Width() - frame.width(), want.Height() - frame.height()));
  move(want.left, want.top);  // a window's position is its frame's
  settling_ = false;
  settled_frame_ = frameGeometry().size();
}

void CMainFrameWnd::MoveClamped(QPoint top_left) {
  QScreen* scr = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  if (scr == nullptr) {
    move(top_left);
    return;
  }
  const QRect frame(top_left, frameGeometry().size());
  const halv::FrameRect clamped =
      halv::ClampToWorkArea(ToFrameRect(frame), ToFrameRect(scr->availableGeometry()));
  settling_ = true;
  move(clamped.left, clamped.top);
  settling_ = false;
}

void CMainFrameWnd::ShowAbout() {
  CAboutDlg about(language_, program_folder_, this);
  about.exec();
}

QString CMainFrameWnd::LookupText(int id) const { return FromUtf8(language_.LangTextById(id)); }
