#include "viewer/ui/main_frame_wnd.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <utility>

#include "common/language.h"
#include "common/log_file.h"
#include "ui_common/login_dialog.h"
#include "ui_common/message_box.h"
#include "ui_common/qt_text.h"
#include "ui_common/skin_button.h"
#include "ui_common/skin_region.h"
#include "ui_common/window_front.h"
#include "viewer/core/remote_view_ids.h"
#include "viewer/ui/remote_view.h"
#include "viewer/ui/viewer_menu.h"

#ifndef HALV_VIEWER_VERSION
#define HALV_VIEWER_VERSION "0"
#endif

namespace halv::lindqvar {
namespace {

namespace v = halv::viewer;

}  // namespace

CMainFrameWnd::CMainFrameWnd(const CLanguage& language, std::filesystem::path program_folder,
                             std::filesystem::path settings_file)
    : language_(language),
      program_folder_(std::move(program_folder)),
      settings_file_(std::move(settings_file)) {
  setObjectName(QStringLiteral("TLindqvar"));
  setWindowTitle(FromUtf8(Text(IDS_APP_TITLE)));
  // The size follows the picture: no maximize box.
  setWindowFlag(Qt::WindowMaximizeButtonHint, false);
  view_ = new CRemoteView(this);
  setCentralWidget(view_);
  view_->SetCommandHandler([this](int command, int lparam) { OnSkinCommand(command, lparam); });
  view_->SetStatusTextTarget([this](const SkinStatusText& status) {
    if (frame_ == nullptr || destroyed_) return;
    int under = 0;
    for (int id = v::IDC_SKIN_CONNECT; id <= v::IDC_SKIN_SWITCH; ++id)
      if (status.under_cursor != nullptr && view_->SkinButton(id) == status.under_cursor)
        under = id;
    frame_->OnSetStatusText(under, status.text.value_or(std::string()));
  });
  view_->SetFrameMover([this](QPoint top_left) { MoveOnScreen(top_left); });
  MakeMenus();
  MakeStatusBar();
  snap_ = LoadSnapSettings(settings_file_);

  // A drag reports many sizes; only where the user stops counts.
  size_settle_ = new QTimer(this);
  size_settle_->setSingleShot(true);
  size_settle_->setInterval(200);
  connect(size_settle_, &QTimer::timeout, this, [this] { SettleUserSizing(); });
}

CMainFrameWnd::~CMainFrameWnd() {
  {
    std::lock_guard lock(post_mutex_);
    posts_open_ = false;
  }
  destroyed_ = true;
  frame_ = nullptr;
  if (!SaveSnapSettings(snap_, settings_file_))
    CLogFile::Write("Cannot write the snapshot settings to " + settings_file_.string());
}

int CMainFrameWnd::Create() { return view_->LoadSkin(program_folder_ / "UI_R") ? 1 : 0; }

void CMainFrameWnd::Attach(CMainFrame* frame) {
  frame_ = frame;
  UpdateActions();
}

void CMainFrameWnd::Detach() {
  if (password_box_) CloseServerPassword(password_ticket_);
  for (auto& [id, timer] : timers_) timer->stop();
  frame_ = nullptr;
  UpdateActions();
}

CRemoteView* CMainFrameWnd::View() const { return view_; }

QAction* CMainFrameWnd::Action(int id) const {
  const auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

CLoginDlg* CMainFrameWnd::ServerPasswordDialog() const { return password_box_.data(); }

std::string CMainFrameWnd::Text(int id) const { return language_.LangTextById(id); }

// ---- Menus, accelerators, status bar --------------------------------------------------------

void CMainFrameWnd::MakeMenus() {
  for (const ViewerMenu& entry : ViewerMenus()) {
    QMenu* menu = menuBar()->addMenu(FromUtf8(entry.title));
    connect(menu, &QMenu::aboutToShow, this, &CMainFrameWnd::UpdateActions);
    for (const ViewerMenuItem& item : entry.items) {
      if (item.id == 0) {
        menu->addSeparator();
        continue;
      }
      // The text carries its accelerator after a tab, shown right-aligned; the keys themselves
      // are window shortcuts below, so they work with the menu bar hidden too.
      QAction* action = menu->addAction(FromUtf8(item.text));
      action->setCheckable(item.checkable);
      const int id = item.id;
      connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
      actions_[id] = action;
    }
  }
  for (const ViewerAccelerator& accelerator : ViewerAccelerators()) {
    auto* shortcut = new QShortcut(QKeySequence(accelerator.keys), this);
    shortcut->setContext(Qt::WindowShortcut);
    const int id = accelerator.id;
    connect(shortcut, &QShortcut::activated, this, [this, id] { RunAccelerator(id); });
  }
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, this, [this] { close(); });
}

void CMainFrameWnd::MakeStatusBar() {
  // The message pane, then the three lock indicators, which stay blank: the keyboard's lock
  // state is not something every platform tells a program.
  QStatusBar* bar = statusBar();
  status_ = new QLabel(bar);
  bar->addWidget(status_, 1);
  for (const char* indicator : {"CAP", "NUM", "SCRL"}) {
    auto* pane = new QLabel(bar);
    pane->setObjectName(QString::fromLatin1(indicator));
    pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(QStringLiteral("SCRL")) + 8);
    bar->addPermanentWidget(pane);
  }
  status_->setText(FromUtf8(Text(IDS_READY)));
}

void CMainFrameWnd::RunAccelerator(int id) {
  if (destroyed_) return;
  // A key typed while logged out must not reach what the menu would show greyed.
  if (frame_ != nullptr && !frame_->MenuState(id).enabled) return;
  OnCommand(id);
}

void CMainFrameWnd::OnCommand(int id, int64_t lParam) {
  if (destroyed_) return;
  switch (id) {
    case v::ID_VIEW_MENUBAR:
      ToggleMenuBar();
      break;
    case ID_VIEW_STATUS_BAR:
      ToggleStatusBar();
      break;
    case ID_APP_ABOUT:
      ShowAbout();
      break;
    case ID_APP_EXIT:
      if (frame_ != nullptr)
        frame_->OnCommand(id, lParam);
      else
        close();
      break;
    default:
      if (frame_ != nullptr) frame_->OnCommand(id, lParam);
      break;
  }
  if (!destroyed_) UpdateActions();
}

void CMainFrameWnd::UpdateActions() {
  for (auto& [id, action] : actions_) {
    if (id == v::ID_VIEW_MENUBAR) {
      action->setChecked(menu_bar_shown_);
      continue;
    }
    if (id == ID_VIEW_STATUS_BAR) {
      action->setChecked(status_bar_shown_);
      continue;
    }
    if (frame_ == nullptr) {
      action->setEnabled(id == ID_APP_EXIT || id == ID_HELP || id == ID_APP_ABOUT ||
                         id == v::ID_RESTORE_VIDEO_SIZE);
      continue;
    }
    const MenuItemState state = frame_->MenuState(id);
    action->setEnabled(state.enabled);
    if (action->isCheckable()) action->setChecked(state.checked);
    if (state.text_id != 0) action->setText(FromUtf8(Text(state.text_id)));
  }
}

void CMainFrameWnd::OnSkinCommand(int command, int lparam) {
  if (destroyed_) return;
  if (command == v::WM_CLOSE) {
    close();
  } else if (command == v::SC_MINIMIZE) {
    showMinimized();
  } else {
    OnCommand(command, lparam);
  }
}

void CMainFrameWnd::ShowAbout() {
  QMessageBox box(this);
  box.setWindowTitle(FromUtf8(Text(IDS_APP_TITLE)));
  box.setText(QStringLiteral("Lindqvar"));
  box.setInformativeText(QStringLiteral("The remote viewer of Halvorantis\nVersion ") +
                         QString::fromLatin1(HALV_VIEWER_VERSION));
  box.setIcon(QMessageBox::Information);
  box.exec();
}

bool CMainFrameWnd::TimerActive(int id) const {
  const auto it = timers_.find(id);
  return it != timers_.end() && it->second->isActive();
}

QString CMainFrameWnd::StatusText() const { return status_->text(); }

// ---- IFrameWindow ---------------------------------------------------------------------------

void CMainFrameWnd::SetTimer(int id, int64_t period_ms) {
  if (destroyed_) return;
  QTimer*& timer = timers_[id];
  if (timer == nullptr) {
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this, id] {
      if (frame_ != nullptr && !destroyed_) frame_->OnTimer(id);
    });
  }
  timer->start(static_cast<int>(std::clamp<int64_t>(period_ms, 0, INT32_MAX)));
}

void CMainFrameWnd::KillTimer(int id) {
  const auto it = timers_.find(id);
  if (it != timers_.end()) it->second->stop();
}

void CMainFrameWnd::PostToSelf(uint32_t msg, halv::WParam wParam, halv::LParam lParam,
                               std::string text) {
  // The lock keeps the window from going while the post is queued; once it is gone (or
  // destroyed) the post is dropped, and Qt drops what was queued with the window.
  std::lock_guard lock(post_mutex_);
  if (!posts_open_) return;
  QMetaObject::invokeMethod(
      this,
      [this, msg, wParam, lParam, text = std::move(text)] {
        if (frame_ != nullptr && !destroyed_) frame_->WindowProc(msg, wParam, lParam, text);
        if (!destroyed_) UpdateActions();
      },
      Qt::QueuedConnection);
}

void CMainFrameWnd::BringToFront() {
  if (destroyed_) return;
  halv::BringWindowToFront(*this);
}

void CMainFrameWnd::DestroyWindow() {
  if (destroyed_.exchange(true)) return;
  {
    std::lock_guard lock(post_mutex_);
    posts_open_ = false;
  }
  for (auto& [id, timer] : timers_) timer->stop();
  size_settle_->stop();
  if (password_box_) {
    CLoginDlg* box = password_box_.data();
    password_box_ = nullptr;
    box->reject();
    box->deleteLater();
  }
  StopAlarm();
  // Inside closeEvent the close is already under way; otherwise it starts here.
  if (!in_close_event_) close();
}

void CMainFrameWnd::closeEvent(QCloseEvent* event) {
  if (destroyed_ || frame_ == nullptr) {
    destroyed_ = true;
    event->accept();
    return;
  }
  // The frame decides: with the program lock on it asks for the password, and Cancel keeps the
  // window.
  in_close_event_ = true;
  const bool may_close = frame_->OnClose();
  if (may_close) DestroyWindow();
  in_close_event_ = false;
  if (may_close) {
    event->accept();
  } else {
    event->ignore();
    UpdateActions();
  }
}

bool CMainFrameWnd::IsStatusBarVisible() const { return status_bar_shown_ && menu_bar_shown_; }

void CMainFrameWnd::SetStatusText(std::string_view text) { status_->setText(FromUtf8(text)); }

void CMainFrameWnd::SetAlwaysOnTop(bool on) {
  if (on == bool(windowFlags() & Qt::WindowStaysOnTopHint)) return;
  const bool was_visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, on);
  if (was_visible) show();
}

// ---- IViewerView ----------------------------------------------------------------------------

void CMainFrameWnd::SetConnected(bool connected) {
  view_->SetConnected(connected);
  UpdateActions();
}

void CMainFrameWnd::SetSlotState(int slot, int state) {
  if (CRemoteInfoBar* bar = view_->InfoBar()) bar->SetIconState(slot, state);
}

void CMainFrameWnd::SetRecordButton(bool on) {
  if (CSkinButton* button = view_->SkinButton(v::IDC_SKIN_RECORD)) button->SetState(on ? 1 : 0);
}

void CMainFrameWnd::SetPictureSize(int width, int height) {
  if (width <= 0 || height <= 0) return;
  picture_size_ = {width, height};
  RestoreVideoSize(false);
}

void CMainFrameWnd::ShowPicture(const viewer::StreamPicture& picture) {
  // The view keeps the newest picture and sets the info strip's clock from its server time.
  if (view_->Present(picture)) picture_time_ = static_cast<int64_t>(picture.server_time);
}

void CMainFrameWnd::Repaint() { view_->update(); }

// ---- Sizing ---------------------------------------------------------------------------------

QRect CMainFrameWnd::WorkArea() const {
  const QScreen* scr = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  return scr != nullptr ? scr->availableGeometry() : QRect(0, 0, 1024, 768);
}

QSize CMainFrameWnd::ClientSizeForView(QSize view) const {
  int height = view.height();
  if (menu_bar_shown_) {
    height += menuBar()->sizeHint().height();
    if (status_bar_shown_) height += statusBar()->sizeHint().height();
  }
  return {view.width(), height};
}

PixelSize CMainFrameWnd::AroundPicture() const {
  const auto& borders = view_->Borders();
  const QSize client = ClientSizeForView(QSize(0, 0));
  // The window manager's frame is known once the window is shown; a frameless window has none.
  const QSize frame = isVisible() ? frameGeometry().size() - geometry().size() : QSize(0, 0);
  return {borders.Horizontal() + client.width() + frame.width(),
          borders.Vertical() + client.height() + frame.height()};
}

void CMainFrameWnd::ResizeForView(QSize view) {
  settling_ = true;
  resize(ClientSizeForView(view));
  // The bars may take other heights than their hints once laid out: the view is what counts.
  if (isVisible() && layout() != nullptr) {
    layout()->activate();
    const QSize off = view - view_->size();
    if (!off.isNull()) {
      resize(size() + off);
      layout()->activate();
    }
  }
  settling_ = false;
}

void CMainFrameWnd::RestoreVideoSize(bool centre) {
  if (destroyed_) return;
  const QRect work = WorkArea();
  const VideoFit fit = FitVideoSize(picture_size_, AroundPicture(), {work.width(), work.height()});
  largest_picture_ = fit.largest_picture;
  view_->SetMaxVideoSize(QSize(fit.largest_picture.cx, fit.largest_picture.cy));
  const auto& borders = view_->Borders();
  const QSize view(fit.picture.cx + borders.Horizontal(), fit.picture.cy + borders.Vertical());
  if (centre) view_->CreateButtons(view.width(), view.height());
  ResizeForView(view);
  const QSize whole(fit.window.cx, fit.window.cy);
  if (centre) {
    settling_ = true;
    move(work.center() - QPoint(whole.width() / 2, whole.height() / 2));
    settling_ = false;
  } else {
    MoveOnScreen(frameGeometry().topLeft());
  }
  SetSkinRegion();
  settled_frame_ = frameGeometry().size();
  view_->update();
}

void CMainFrameWnd::MoveOnScreen(QPoint frame_top_left) {
  // Kept where it is, pulled back left and up so that the right and bottom edges stay on the
  // screen, and never past its top-left corner.
  const QRect work = WorkArea();
  const QSize whole = frameGeometry().size();
  QPoint at = frame_top_left;
  at.setX(std::max(work.left(), std::min(at.x(), work.right() + 1 - whole.width())));
  at.setY(std::max(work.top(), std::min(at.y(), work.bottom() + 1 - whole.height())));
  settling_ = true;
  move(at);
  settling_ = false;
}

bool CMainFrameWnd::Settleable() const {
  return isVisible() && !settling_ && !destroyed_ && !isMinimized() && !isFullScreen() &&
         !settled_frame_.isEmpty();
}

void CMainFrameWnd::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (Settleable() && frameGeometry().size() != settled_frame_) size_settle_->start();
}

void CMainFrameWnd::SettleUserSizing() {
  if (!Settleable()) return;
  const QRect frame = frameGeometry();
  const bool wider = frame.width() != settled_frame_.width();
  const bool taller = frame.height() != settled_frame_.height();
  if (!wider && !taller) return;
  // Which edge moved cannot be told afterwards: the side that changed is taken as dragged, and
  // the top-left corner stays.
  const SizingEdge edge = taller && !wider   ? SizingEdge::kBottom
                          : wider && !taller ? SizingEdge::kRight
                                             : SizingEdge::kBottomRight;
  const PixelRect dragged{frame.left(), frame.top(), frame.left() + frame.width(),
                          frame.top() + frame.height()};
  const PixelSize aspect = picture_size_.cx > 0 ? picture_size_ : PixelSize{320, 240};
  const PixelRect want =
      SizeWhileDragging(edge, dragged, aspect, AroundPicture(), largest_picture_);
  const auto& borders = view_->Borders();
  const PixelSize around = AroundPicture();
  ResizeForView(QSize(want.Width() - around.cx + borders.Horizontal(),
                      want.Height() - around.cy + borders.Vertical()));
  MoveOnScreen(QPoint(want.left, want.top));
  SetSkinRegion();
  settled_frame_ = frameGeometry().size();
}

// ---- Skin mode and the status bar -----------------------------------------------------------

void CMainFrameWnd::ToggleMenuBar() {
  // The view stays where it is on the screen while the frame around it comes or goes.
  const QPoint view_on_screen = view_->mapToGlobal(QPoint(0, 0));
  const QSize view_size = view_->size();
  menu_bar_shown_ = !menu_bar_shown_;
  const bool shown = menu_bar_shown_;
  // Dragging by the skin only without the window manager's frame.
  view_->SetDragLock(shown ? 1 : 0);
  const bool was_visible = isVisible();
  // A window manager draws the caption, which no shape can cut away: skin mode goes frameless.
  setWindowFlag(Qt::FramelessWindowHint, !shown);
  menuBar()->setVisible(shown);
  statusBar()->setVisible(shown && status_bar_shown_);
  if (was_visible) show();
  ResizeForView(view_size);
  settling_ = true;
  if (shown) {
    const QPoint offset = geometry().topLeft() - frameGeometry().topLeft();
    move(view_on_screen - offset - QPoint(0, menuBar()->sizeHint().height()));
  } else {
    move(view_on_screen);
  }
  settling_ = false;
  SetSkinRegion();
  settled_frame_ = frameGeometry().size();
}

void CMainFrameWnd::ToggleStatusBar() {
  status_bar_shown_ = !status_bar_shown_;
  if (!menu_bar_shown_) return;  // skin mode keeps the bars hidden; the choice applies later
  const int bar = statusBar()->sizeHint().height();
  const QPoint top_left = pos();
  settling_ = true;
  statusBar()->setVisible(status_bar_shown_);
  resize(width(), std::max(1, height() + (status_bar_shown_ ? bar : -bar)));
  move(top_left);
  settling_ = false;
  settled_frame_ = frameGeometry().size();
}

void CMainFrameWnd::SetSkinRegion() {
  if (menu_bar_shown_) {
    ClearShape();
    return;
  }
  // In skin mode the window holds the view alone: only the skin's non-key pixels remain.
  const QSize size = view_->size();
  const QRegion region = SkinRegion(size, QRect(QPoint(0, 0), size), view_->MaskPieces());
  if (region.isEmpty())
    ClearShape();
  else
    setMask(region);
}

void CMainFrameWnd::ClearShape() {
  clearMask();
  // A window re-created by a flag change clears only the widget's mask; the native window would
  // keep the old shape and cut the bars away.
  if (QWindow* native = windowHandle(); native != nullptr) native->setMask(QRegion());
}

// ---- IAlarmSound ----------------------------------------------------------------------------

void CMainFrameWnd::StartAlarm(const std::filesystem::path& file) { alarm_.Play(file); }

void CMainFrameWnd::StopAlarm() { alarm_.Stop(); }

}  // namespace halv::lindqvar
