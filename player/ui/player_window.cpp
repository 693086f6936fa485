/*
 * Stacks the video, the info strip, the seek bar and the control bar inside a skin frame and
 * connects them to the handlers given from outside. Create has to succeed first, because the view
 * calls use the child strips without a check. Input from the bars is posted through PostToSelf and
 * reaches message_handler_ later, while the view calls go straight down to the strips. The video
 * size drives everything else: SetVideoSize runs Layout, which fixes the window's size and the
 * strips' places.
 */
#include "player/ui/player_window.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <algorithm>

#include "player/core/player_ids.h"
#include "player/ui/navigator_bar.h"
#include "player/ui/play_control_bar.h"
#include "player/ui/play_info_bar.h"
#include "player/ui/skin_strip.h"
#include "player/ui/video_surface.h"
#include "ui_common/message_box.h"

namespace {

// skin_ is read by piece index, so the file order has to follow the order of those indices.
constexpr std::array<std::string_view, CPlayerWindow::kPieceCount> kPieceFiles = {
    "bg/VUpLeft.bmp", "bg/VUpMid.bmp", "bg/VUpRight.bmp", "bg/VLeft.bmp", "bg/VRight.bmp"};

// The speed menu's items, x 1/16 to x 16, commands 32771 to 32779.
constexpr const char* kSpeedTexts[] = {"x 1/16", "x 1/8", "x 1/4", "x 1/2", "x 1",
                                       "x 2",    "x 4",   "x 8",   "x 16"};

}  // namespace

CPlayerWindow::CPlayerWindow(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Player"));
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CPlayerWindow::~CPlayerWindow() {
  // Without a settings file nothing is written.
  if (!settings_file_.empty()) snap_.SaveSettings(settings_file_);
}

int CPlayerWindow::Create(const std::filesystem::path& skin_folder,
                          std::span<const std::string> hover_texts) {
  // The frame pictures come first, so a failure here creates no child widgets. Those made below
  // have this window as parent and are deleted with it, even when Create returns 0.
  auto pieces = halv::LoadSkinPictures(skin_folder, kPieceFiles);
  if (!pieces) return 0;
  skin_ = std::move(*pieces);
  video_ = new CVideoSurface(this);
  info_ = new CPlayInfoBar(this);
  navigator_ = new CNavigatorBar(this);
  controls_ = new CPlayControlBar(this);
  // The tests run left to right, which matters for the control bar: its buttons can be made only
  // after its skin is loaded.
  if (info_->LoadSkin(skin_folder) != 1 || navigator_->LoadSkin(skin_folder) != 1 ||
      controls_->LoadSkin(skin_folder) != 1 || controls_->CreateButtons(hover_texts) != 1) {
    return 0;
  }
  // Both handlers post instead of calling, so the bar's mouse or click handling finishes before
  // the message is acted on.
  navigator_->SetMovedHandler([this] { PostToSelf(halv::pelmoray::WM_NAVIGATORMOVED); });
  controls_->SetCommandHandler([this](uint32_t message) { PostToSelf(message); });
  Layout();
  return 1;
}

void CPlayerWindow::SetSettingsFile(const std::filesystem::path& settings_file) {
  settings_file_ = settings_file;
  snap_.LoadSettings(settings_file_);
}

QRect CPlayerWindow::VideoRect() const {
  return QRect(skin_[kUpLeft].width(), skin_[kUpMid].height(), video_width_, video_height_);
}

void CPlayerWindow::Layout() {
  // Before Create there is nothing to place; a size set by then is used by Create's own call.
  if (video_ == nullptr) return;
  const QRect video = VideoRect();
  const int width = skin_[kUpLeft].width() + video_width_ + skin_[kUpRight].width();
  const int strips = info_->GetHeight() + navigator_->GetHeight() + controls_->GetHeight();
  // QRect::bottom() is the last row inside, hence the + 1. With a top edge of 20, a video 288 high
  // and strips of 20, 24 and 40, the last row is 307 and the height 308 + 84 = 392.
  const int height = video.bottom() + 1 + strips;
  setFixedSize(width, height);
  video_->setGeometry(video);
  // The strips are placed from the bottom up. In the same example the controls start at 352, the
  // seek bar at 328 and the info strip at 308, directly below the video.
  int y = height - controls_->GetHeight();
  controls_->setGeometry(0, y, width, controls_->GetHeight());
  y -= navigator_->GetHeight();
  navigator_->setGeometry(0, y, width, navigator_->GetHeight());
  y -= info_->GetHeight();
  info_->setGeometry(0, y, width, info_->GetHeight());
  update();
}

void CPlayerWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int left = skin_[kUpLeft].width();
  const int right = skin_[kUpRight].width();
  const int bottom = skin_[kUpMid].height() + video_height_;
  painter.drawImage(QPoint(0, 0), skin_[kUpLeft]);
  halv::TileAcross(painter, skin_[kUpMid], left, width() - right, 0);
  painter.drawImage(QPoint(width() - right, 0), skin_[kUpRight]);
  // The side pictures repeat from below the upper corners to the video's lower edge; the strips
  // cover the rest.
  halv::TileDown(painter, skin_[kLeft], 0, skin_[kUpLeft].height(), bottom);
  halv::TileDown(painter, skin_[kRight], width() - skin_[kRight].width(),
                 skin_[kUpRight].height(), bottom);
}

// --- IFrameWindow --------------------------------------------------------------------------

void CPlayerWindow::SetTimer(int id, int64_t period_ms) {
  // The lookup adds an empty entry for a new id, and the reference lets the timer be stored there.
  // Each id keeps one QTimer, so setting it again only restarts it with the new period.
  QTimer*& timer = timers_[id];
  if (timer == nullptr) {
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this, id] {
      // A timer stopped after its tick was queued delivers nothing.
      const auto it = timers_.find(id);
      if (it == timers_.end() || !it->second->isActive()) return;
      if (timer_handler_) timer_handler_(id);
    });
  }
  // The period is held between 1 ms and one day, 86,400,000 ms, which fits the int that QTimer
  // takes. A period of 0 or less becomes 1.
  timer->start(static_cast<int>(std::clamp<int64_t>(period_ms, 1, 24 * 3600 * 1000)));
}

void CPlayerWindow::KillTimer(int id) {
  // find() is used so that an unknown id adds no null entry. The stopped timer stays in the map
  // for the next SetTimer.
  const auto it = timers_.find(id);
  if (it != timers_.end()) it->second->stop();
}

bool CPlayerWindow::TimerRunning(int id) const {
  const auto it = timers_.find(id);
  return it != timers_.end() && it->second->isActive();
}

void CPlayerWindow::PostToSelf(uint32_t msg, halv::WParam wParam, halv::LParam lParam,
                               std::string text) {
  // The pointer becomes null if the window is destroyed before the queued call runs, so a late
  // message is dropped. The queued connection defers delivery to the event loop even when the
  // caller is on the same thread.
  QPointer<CPlayerWindow> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, msg, wParam, lParam, text = std::move(text)] {
        if (self && self->message_handler_) self->message_handler_(msg, wParam, lParam, text);
      },
      Qt::QueuedConnection);
}

void CPlayerWindow::BringToFront() {
  // Only a top-level window can be restored, raised and activated, so the call goes to the one
  // that contains this widget.
  QWidget* top = window();
  if (top->isMinimized()) top->showNormal();
  top->raise();
  top->activateWindow();
}

// Without a handler the status bar counts as hidden.
bool CPlayerWindow::IsStatusBarVisible() const { return status_visible_ && status_visible_(); }

void CPlayerWindow::SetStatusText(std::string_view text) {
  if (status_handler_) status_handler_(text);
}

// --- IPlayerView ---------------------------------------------------------------------------

void CPlayerWindow::SetSeekRange(uint32_t frames) { navigator_->SetRange(frames); }
void CPlayerWindow::SetSeekPosition(uint32_t position) { navigator_->SetPosition(position); }
uint32_t CPlayerWindow::GetSeekPosition() const { return navigator_->GetPosition(); }
void CPlayerWindow::SetEventMarks(std::vector<halv::EventMark> marks) {
  navigator_->SetEventMarks(std::move(marks));
}
void CPlayerWindow::ClearEventMarks() { navigator_->ClearEventMarks(); }
void CPlayerWindow::SetClipOpen(bool open) { info_->SetClipOpen(open); }
void CPlayerWindow::SetSpeedText(std::string_view suffix) { info_->SetSpeedText(suffix); }
void CPlayerWindow::ShowTime(std::time_t time) { info_->ShowTime(time); }

void CPlayerWindow::SetVideoSize(int width, int height) {
  // A size of 0 or less becomes 1, so the video area is never empty.
  video_width_ = std::max(width, 1);
  video_height_ = std::max(height, 1);
  Layout();
  // Called after Layout, so that the handler finds the new size already set.
  if (fit_handler_) fit_handler_();
}

void CPlayerWindow::ShowNoVideo() { video_->Clear(); }

// Collects what surrounds the video. With side pieces of 8 each and the heights in Layout's
// example, skin_width is 16 and chrome_height 20 + 84 = 104. The available geometry leaves out
// space the desktop reserves, such as a taskbar. Without a screen or a frame_extra_ handler, those
// fields keep their defaults.
halv::PlayerScreenFit CPlayerWindow::ScreenFit() const {
  halv::PlayerScreenFit fit;
  const QScreen* shown_on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  if (shown_on != nullptr) {
    fit.screen_width = shown_on->availableGeometry().width();
    fit.screen_height = shown_on->availableGeometry().height();
  }
  fit.skin_width = skin_[kUpLeft].width() + skin_[kUpRight].width();
  fit.chrome_height = skin_[kUpMid].height() + info_->GetHeight() + navigator_->GetHeight() +
                      controls_->GetHeight();
  if (frame_extra_) {
    const QSize extra = frame_extra_();
    fit.frame_extra_width = extra.width();
    fit.frame_extra_height = extra.height();
  }
  return fit;
}

void CPlayerWindow::ShowSnapshot(const CDib& picture, std::time_t time) {
  snap_.ShowSnapshot(picture, time, halv::CSnapshotDlg::Program::kPlayer, window());
}

std::optional<int> CPlayerWindow::TrackSpeedMenu(int checked, int x, int y) {
  QMenu menu(this);
  for (int i = 0; i < 9; ++i) {
    QAction* action = menu.addAction(QString::fromLatin1(kSpeedTexts[i]));
    action->setCheckable(true);
    // The command id travels with the item and is the value returned: "x 1" is item 4, so 32771 +
    // 4 = 32775.
    action->setData(halv::pelmoray::ID_SPEED_1_16 + i);
    if (halv::pelmoray::ID_SPEED_1_16 + i == checked) {
      action->setChecked(true);
    }
  }
  // The point (0, 0) stands for no point given and means the cursor. Other points must be in
  // screen coordinates, as exec() expects.
  const QPoint at = (x == 0 && y == 0) ? QCursor::pos() : QPoint(x, y);
  // The menu is centred on the point.
  const QSize size = menu.sizeHint();
  // A menu of 100 by 180 asked for at (500, 400) opens at (450, 310). exec() runs its own event
  // loop, so timers and posted messages can reach the handlers while the menu is open. It returns
  // null when the menu is dismissed without a choice.
  QAction* chosen = menu.exec(at - QPoint(size.width() / 2, size.height() / 2));
  if (chosen == nullptr) return std::nullopt;
  return chosen->data().toInt();
}
