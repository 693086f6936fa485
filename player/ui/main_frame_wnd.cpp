#include "player/ui/main_frame_wnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <ctime>

#include "common/dib.h"
#include "common/language.h"
#include "player/core/main_frame.h"
#include "player/core/player_ids.h"
#include "player/core/player_wnd.h"
#include "player/ui/left_view.h"
#include "player/ui/navigator_bar.h"
#include "player/ui/pelmoray_view.h"
#include "player/ui/player_window.h"
#include "ui_common/dib_paint.h"
#include "ui_common/message_box.h"
#include "ui_common/qt_text.h"
#include "ui_common/window_front.h"

namespace ids = halv::pelmoray;

namespace {

// Menu items: text, command, shortcut. An empty text is a separator.
struct MenuItem {
  const char* text;
  int id;
  QKeySequence keys;
};

constexpr int kToolbarImages = 8;
const QColor kToolbarTransparent(68, 109, 140);
constexpr int kPaneMargin = 20;  // the right pane is the playback window plus this across and down

// Qt keys to the playback window's own keys.
halv::PlayerKey PlayerKeyOf(int key) {
  if (key >= Qt::Key_1 && key <= Qt::Key_9) {
    return static_cast<halv::PlayerKey>(static_cast<int>(halv::PlayerKey::k1) + key - Qt::Key_1);
  }
  switch (key) {
    case Qt::Key_M:
      return halv::PlayerKey::kM;
    case Qt::Key_P:
      return halv::PlayerKey::kP;
    case Qt::Key_S:
      return halv::PlayerKey::kS;
    case Qt::Key_Q:
      return halv::PlayerKey::kQ;
    case Qt::Key_X:
      return halv::PlayerKey::kX;
    case Qt::Key_F12:
      return halv::PlayerKey::kF12;
    case Qt::Key_Left:
      return halv::PlayerKey::kLeft;
    case Qt::Key_Right:
      return halv::PlayerKey::kRight;
    case Qt::Key_Down:
      return halv::PlayerKey::kDown;
    case Qt::Key_Space:
      return halv::PlayerKey::kSpace;
    default:
      return halv::PlayerKey::kOther;
  }
}

unsigned ModifiersOf(Qt::KeyboardModifiers held) {
  unsigned out = 0;
  if (held & Qt::ShiftModifier) out |= halv::kKeyShift;
  if (held & Qt::ControlModifier) out |= halv::kKeyCtrl;
  if (held & Qt::AltModifier) out |= halv::kKeyAlt;
  return out;
}

}  // namespace

CMainFrameWnd::CMainFrameWnd(const CLanguage& language, std::filesystem::path program_folder,
                             std::filesystem::path skin_folder)
    : language_(language),
      program_folder_(std::move(program_folder)),
      skin_folder_(std::move(skin_folder)) {
  setObjectName(QString::fromLatin1(ids::kPlayerClass));
  setWindowTitle(QString::fromStdString(Text(ids::IDS_APP_TITLE)));
  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setChildrenCollapsible(false);
  splitter_->setHandleWidth(4);
  tree_ = new CLeftView(splitter_);
  view_ = new CPelmorayView(splitter_);
  splitter_->addWidget(tree_);
  splitter_->addWidget(view_);
  // The window's size follows the playback window: the bar between the panes stays put.
  splitter_->handle(1)->setEnabled(false);
  setCentralWidget(splitter_);
  // The tree is twice as wide as today's date.
  char today[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(today, sizeof today, "%Y-%m-%d", &local);
  tree_->setFixedWidth(2 * tree_->fontMetrics().horizontalAdvance(QString::fromLatin1(today)) + 8);
  status_ = new QLabel(this);
  statusBar()->addWidget(status_, 1);
  status_->setText(QString::fromStdString(Text(ids::IDS_READY)));
  tree_->SetSelectionHandler([this] { OnSelectionChanged(); });
  tree_->installEventFilter(this);
  installEventFilter(this);
  MakeMenus();
}

CMainFrameWnd::~CMainFrameWnd() = default;

CPlayerWindow* CMainFrameWnd::PlayerWindow() const { return view_->Player(); }

QAction* CMainFrameWnd::Action(int id) const {
  const auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

std::string CMainFrameWnd::Text(int id) const { return language_.LangTextById(id); }

int CMainFrameWnd::Create() {
  if (MakeToolBar() != 1) return 0;
  tree_->LoadImages(skin_folder_);
  return 1;
}

void CMainFrameWnd::MakeMenus() {
  const std::pair<const char*, std::vector<MenuItem>> menus[] = {
      {"&File",
       {{"&Open Record DB...", ids::ID_FILE_OPEN_RECORD_DB, QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"&Update Record DB", ids::ID_FILE_UPDATE_DB, QKeySequence(Qt::ALT | Qt::Key_F3)},
        {"&Return to Main Record DB", ids::ID_FILE_RETURN_MAIN_DB,
         QKeySequence(Qt::CTRL | Qt::Key_R)},
        {"", 0, {}},
        {"&Save Record to...", ids::ID_FILE_SAVE_RECORD_TO, QKeySequence(Qt::CTRL | Qt::Key_S)},
        {"&Backup Record DB...", ids::ID_FILE_BACKUP_DB, {}},
        {"", 0, {}},
        {"E&xit", ids::ID_APP_EXIT, {}}}},
      {"&Edit",
       {{"&Delete Record", ids::ID_EDIT_DELETE_RECORD, QKeySequence(Qt::Key_Delete)},
        {"Delete &All Records", ids::ID_EDIT_DELETE_ALL, {}},
        {"", 0, {}},
        // Alt+F4 closes windows on Linux desktops, so Rebuild has no key of its own.
        {"Re&build Record DB", ids::ID_EDIT_REBUILD_DB, {}}}},
      {"&Playback",
       {{"&Play", ids::ID_PLAY_PLAY, QKeySequence(Qt::Key_Space)},
        {"P&ause", ids::ID_PLAY_PAUSE, {}},
        {"S&top", ids::ID_PLAY_STOP, {}},
        {"", 0, {}},
        {"&Backward", ids::ID_PLAY_BACKWARD, QKeySequence(Qt::CTRL | Qt::Key_Left)},
        {"&Forward", ids::ID_PLAY_FORWARD, QKeySequence(Qt::CTRL | Qt::Key_Right)},
        {"P&revious Frame", ids::ID_PLAY_PREV_FRAME, QKeySequence(Qt::Key_Left)},
        {"&Next Frame", ids::ID_PLAY_NEXT_FRAME, QKeySequence(Qt::Key_Right)},
        {"", 0, {}},
        {"&Snap", ids::ID_PLAY_SNAP, {}},
        {"&Zoom", ids::ID_PLAY_ZOOM, {}},
        {"Sp&eed", -1, {}},
        {"", 0, {}},
        {"&Mute", ids::ID_PLAY_MUTE, QKeySequence(Qt::CTRL | Qt::Key_M)},
        {"A&uto-play", ids::ID_PLAY_AUTOPLAY, {}}}},
      {"&View",
       {{"&Toolbar", ids::ID_VIEW_TOOLBAR, {}}, {"&Status Bar", ids::ID_VIEW_STATUS_BAR, {}}}},
      {"&Help",
       {{"&Help...", ids::ID_HELP, QKeySequence(Qt::Key_F1)},
        {"&About...", ids::ID_APP_ABOUT, {}}}},
  };
  static const char* const kSpeeds[] = {"x 1/16", "x 1/8", "x 1/4", "x 1/2", "x 1",
                                        "x 2",    "x 4",   "x 8",   "x 16"};
  auto add = [this](QMenu* menu, const QString& text, int id, const QKeySequence& keys) {
    QAction* action = menu->addAction(text);
    action->setData(id);
    if (!keys.isEmpty()) action->setShortcut(keys);
    // The status bar shows the command's prompt while the item is under the mouse.
    action->setStatusTip(QString::fromStdString(Text(id)));
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    connect(action, &QAction::hovered, this, [this, id] { ShowStatusPrompt(id); });
    actions_[id] = action;
    return action;
  };
  for (const auto& [title, items] : menus) {
    QMenu* menu = menuBar()->addMenu(QString::fromLatin1(title));
    connect(menu, &QMenu::aboutToShow, this, &CMainFrameWnd::UpdateActions);
    for (const MenuItem& item : items) {
      if (item.id == 0) {
        menu->addSeparator();
      } else if (item.id == -1) {
        QMenu* speed = menu->addMenu(QString::fromLatin1(item.text));
        connect(speed, &QMenu::aboutToShow, this, &CMainFrameWnd::UpdateActions);
        for (int i = 0; i < 9; ++i) {
          add(speed, QString::fromLatin1(kSpeeds[i]), ids::ID_SPEED_1_16 + i, {})
              ->setCheckable(true);
        }
      } else {
        add(menu, QString::fromLatin1(item.text), item.id, item.keys);
      }
    }
  }
  for (int id :
       {ids::ID_PLAY_MUTE, ids::ID_PLAY_AUTOPLAY, ids::ID_VIEW_TOOLBAR, ids::ID_VIEW_STATUS_BAR}) {
    actions_[id]->setCheckable(true);
  }
  actions_[ids::ID_VIEW_TOOLBAR]->setChecked(true);
  actions_[ids::ID_VIEW_STATUS_BAR]->setChecked(true);
}

int CMainFrameWnd::MakeToolBar() {
  CDib bitmap;
  if (bitmap.Load(skin_folder_ / "bg" / "toolbar24.bmp") != 1) return 0;
  QImage strip = DibToImage(bitmap).convertToFormat(QImage::Format_ARGB32);
  const int image_width = strip.width() / kToolbarImages;
  if (image_width <= 0 || strip.height() <= 0) return 0;
  for (int y = 0; y < strip.height(); ++y) {
    for (int x = 0; x < strip.width(); ++x) {
      if (QColor(strip.pixel(x, y)).rgb() == kToolbarTransparent.rgb()) strip.setPixel(x, y, 0);
    }
  }
  toolbar_ = addToolBar(QStringLiteral("Toolbar"));
  toolbar_->setObjectName(QStringLiteral("Toolbar"));
  toolbar_->setMovable(false);
  toolbar_->setIconSize(QSize(24, 24));
  toolbar_->setAllowedAreas(Qt::TopToolBarArea | Qt::LeftToolBarArea);
  const std::pair<int, int> buttons[] = {{ids::ID_FILE_OPEN_RECORD_DB, 0},
                                         {ids::ID_FILE_RETURN_MAIN_DB, 1},
                                         {ids::ID_FILE_UPDATE_DB, 2},
                                         {ids::ID_EDIT_REBUILD_DB, 3},
                                         {0, -1},
                                         {ids::ID_FILE_SAVE_RECORD_TO, 4},
                                         {ids::ID_EDIT_DELETE_RECORD, 5},
                                         {0, -1},
                                         {ids::ID_PLAY_MUTE, 6},
                                         {0, -1},
                                         {ids::ID_APP_ABOUT, 7}};
  for (const auto& [id, image] : buttons) {
    if (id == 0) {
      toolbar_->addSeparator();
      continue;
    }
    QAction* action = actions_.at(id);
    action->setIcon(
        QIcon(QPixmap::fromImage(strip.copy(image * image_width, 0, image_width, strip.height()))));
    // The tool tip is the part of the command's text after the line break, else the prompt.
    const std::string text = Text(id);
    const auto cut = text.find('\n');
    action->setToolTip(
        QString::fromStdString(cut == std::string::npos ? text : text.substr(cut + 1)));
    toolbar_->addAction(action);
  }
  connect(toolbar_, &QToolBar::visibilityChanged, this,
          [this](bool shown) { actions_[ids::ID_VIEW_TOOLBAR]->setChecked(shown); });
  return 1;
}

void CMainFrameWnd::Attach(halv::pelmoray::CMainFrame* frame, CPlayerWnd* player) {
  frame_ = frame;
  player_ = player;
  UpdateActions();
}

void CMainFrameWnd::Detach() {
  frame_ = nullptr;
  player_ = nullptr;
}

void CMainFrameWnd::OnCommand(int id) {
  if (closing_) return;
  if (id >= ids::ID_FILE_OPEN_RECORD_DB && id <= ids::ID_EDIT_REBUILD_DB) {
    if (frame_ != nullptr) frame_->OnRecordDbCommand(id);
  } else if (id >= ids::ID_SPEED_1_16 && id <= ids::ID_SPEED_16) {
    if (player_ != nullptr) player_->OnSpeedCommand(id);
  } else if (player_ != nullptr && id >= ids::ID_PLAY_PLAY && id <= ids::ID_PLAY_AUTOPLAY) {
    switch (id) {
      case ids::ID_PLAY_PLAY:
        player_->PlayCommand(CPlayerWnd::kPlay);
        break;
      case ids::ID_PLAY_PAUSE:
        player_->PlayCommand(CPlayerWnd::kPause);
        break;
      case ids::ID_PLAY_STOP:
        player_->PlayCommand(CPlayerWnd::kStop);
        break;
      case ids::ID_PLAY_FORWARD:
        player_->Forward();
        break;
      case ids::ID_PLAY_BACKWARD:
        player_->Backward();
        break;
      case ids::ID_PLAY_SNAP:
        player_->TakeSnapshot();
        break;
      case ids::ID_PLAY_ZOOM:
        player_->ToggleZoom();
        break;
      case ids::ID_PLAY_MUTE:
        player_->ToggleMute();
        break;
      case ids::ID_PLAY_PREV_FRAME:
        if (player_->IsOpen()) PlayerWindow()->Navigator()->PreviousFrame();
        break;
      case ids::ID_PLAY_NEXT_FRAME:
        if (player_->IsOpen()) PlayerWindow()->Navigator()->NextFrame();
        break;
      case ids::ID_PLAY_AUTOPLAY: {
        const int on = player_->ToggleAutoPlay();
        if (frame_ != nullptr) frame_->SetAutoPlay(on != 0);
        break;
      }
      default:
        break;
    }
  } else if (id == ids::ID_VIEW_TOOLBAR) {
    toolbar_->setVisible(!toolbar_->isVisible());
    FitToPlayer();
  } else if (id == ids::ID_VIEW_STATUS_BAR) {
    statusBar()->setVisible(!statusBar()->isVisible());
    FitToPlayer();
  } else if (id == ids::ID_HELP) {
    OnHelp();
  } else if (id == ids::ID_APP_ABOUT) {
    OnAbout();
  } else if (id == ids::ID_APP_EXIT) {
    close();
  }
  UpdateActions();
}

void CMainFrameWnd::UpdateActions() {
  halv::pelmoray::PlaybackState state;
  if (player_ != nullptr) {
    state.clip_open = player_->IsOpen();
    state.rate_command = CPlayerWnd::RateToCommandId(player_->GetRate());
    state.muted = player_->IsMuted();
    state.auto_play = player_->IsAutoPlay();
  }
  for (auto& [id, action] : actions_) {
    if (id == ids::ID_VIEW_TOOLBAR) {
      action->setChecked(toolbar_ != nullptr && toolbar_->isVisible());
      continue;
    }
    if (id == ids::ID_VIEW_STATUS_BAR) {
      action->setChecked(statusBar()->isVisible());
      continue;
    }
    if (frame_ == nullptr) {
      action->setEnabled(id == ids::ID_APP_EXIT || id == ids::ID_HELP || id == ids::ID_APP_ABOUT);
      continue;
    }
    const halv::pelmoray::CommandState command = frame_->GetCommandState(id, state);
    action->setEnabled(command.enabled);
    if (action->isCheckable()) action->setChecked(command.checked);
  }
}

void CMainFrameWnd::OnSelectionChanged() {
  if (frame_ == nullptr || player_ == nullptr) return;
  const halv::pelmoray::SelectionAction action = frame_->OnSelChanged(tree_->Selected());
  if (action.kind == halv::pelmoray::SelectionAction::kOpen) {
    player_->OpenRecord(action.record);
    FitToPlayer();
    tree_->setFocus();
  } else if (action.kind == halv::pelmoray::SelectionAction::kClose) {
    player_->CloseClip();
  }
  UpdateActions();
}

void CMainFrameWnd::OnRecordDbUpdated() {
  if (frame_ != nullptr) frame_->OnRecordDbUpdated();
  UpdateActions();
}

void CMainFrameWnd::FitToPlayer() {
  CPlayerWindow* player = PlayerWindow();
  view_->setFixedSize(player->size() + QSize(kPaneMargin, kPaneMargin));
  player->move(CPelmorayView::kMargin, CPelmorayView::kMargin);
  splitter_->setFixedSize(tree_->width() + splitter_->handleWidth() + view_->width(),
                          view_->height());
  // The window's size follows its contents; the user does not resize it.
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  adjustSize();
  const QSize size = sizeHint().expandedTo(minimumSizeHint());
  setFixedSize(size);
  // A window that grew past the screen's edge moves back onto it.
  if (const QScreen* shown_on = screen(); shown_on != nullptr && isVisible()) {
    const QRect screen_area = shown_on->availableGeometry();
    QRect frame = frameGeometry();
    if (frame.right() > screen_area.right()) frame.moveRight(screen_area.right());
    if (frame.bottom() > screen_area.bottom()) frame.moveBottom(screen_area.bottom());
    if (frame.topLeft() != frameGeometry().topLeft()) move(frame.topLeft());
  }
  view_->update();
  tree_->setFocus();
}

void CMainFrameWnd::ShowStatusPrompt(int id) {
  const std::string text = Text(id);
  const auto cut = text.find('\n');
  SetStatusText(cut == std::string::npos ? text : text.substr(0, cut));
}

void CMainFrameWnd::OnHelp() {
  const std::filesystem::path manual = program_folder_ / "manual.pdf";
  if (!std::filesystem::is_regular_file(manual) ||
      !QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(manual.string())))) {
    ::AppMessageBoxId(ids::IDS_MSG_NO_HELP, MB_OK | MB_ICONEXCLAMATION);
  }
}

void CMainFrameWnd::OnAbout() {
  QMessageBox box(this);
  box.setWindowTitle(QString::fromStdString(Text(ids::IDS_ABOUT_TITLE)));
  box.setText(QString::fromStdString(Text(ids::IDS_ABOUT_TITLE)));
  box.setInformativeText(QString::fromStdString(Text(ids::IDS_VERSION)) + QStringLiteral(" ") +
                         QString::fromLatin1(HALV_PLAYER_VERSION));
  box.setIcon(QMessageBox::Information);
  box.exec();
}

// --- the key hook ----------------------------------------------------------------------------

bool CMainFrameWnd::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && player_ != nullptr) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const halv::PlayerKey player_key = PlayerKeyOf(key->key());
    // Up and Down move through the tree while it has the keyboard.
    const bool tree_navigation = watched == tree_ && player_key == halv::PlayerKey::kDown;
    if (player_key != halv::PlayerKey::kOther && !tree_navigation &&
        player_->OnKey(player_key, ModifiersOf(key->modifiers()))) {
      UpdateActions();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void CMainFrameWnd::closeEvent(QCloseEvent* event) {
  closing_ = true;
  if (player_ != nullptr) player_->CloseClip();
  if (frame_ != nullptr) frame_->OnClose();
  event->accept();
}

// --- IFrameWindow ----------------------------------------------------------------------------

void CMainFrameWnd::PostToSelf(uint32_t msg, halv::WParam, halv::LParam, std::string) {
  QPointer<CMainFrameWnd> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, msg] {
        if (self && msg == ids::WM_RECORDDBUPDATED) self->OnRecordDbUpdated();
      },
      Qt::QueuedConnection);
}

void CMainFrameWnd::BringToFront() { halv::BringWindowToFront(*this); }

bool CMainFrameWnd::IsStatusBarVisible() const { return statusBar()->isVisible(); }

void CMainFrameWnd::SetStatusText(std::string_view text) { status_->setText(halv::FromUtf8(text)); }

// --- IPlaybackHost ---------------------------------------------------------------------------

void CMainFrameWnd::CloseClip() {
  if (player_ != nullptr) player_->CloseClip();
}

bool CMainFrameWnd::IsOpen() const { return player_ != nullptr && player_->IsOpen(); }
