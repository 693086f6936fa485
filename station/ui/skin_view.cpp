/*
 * Paints the skin frame, places the video, buttons and info bar inside it, and turns button clicks
 * into commands. LoadSkin comes before CreateButtons, because it supplies the folder the button
 * strips are read from and the piece sizes that give the inner rectangle. Every resize then runs
 * the layout again. A click goes through OnCommand, which mostly queues the action on the event
 * loop for the target set by the owner. The video area can be lent to another window, so its
 * parent is checked before it is sized here.
 */
#include "station/ui/skin_view.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>

#include <string>

#include "common/string_table.h"
#include "station/core/station_ids.h"
#include "station/ui/splash.h"
#include "ui_common/dib_paint.h"

namespace {

namespace ids = halv::ostravane;

// The buttons in the order of halv::SkinButtonIndex: window text, strip, kind, tooltips.
struct ButtonSpec {
  const char* name;
  const char* strip;
  int kind;
  int tip0;
  int tip1;  // 0: the same text for both states
};

// Row order matters: the row number is also the index into the layout's rectangles and the offset
// of the control id from IDC_SKIN_MOTION. Search, row 3, has id 83.
constexpr ButtonSpec kButtons[halv::kSkinButtonCount] = {
    {"Motion", "Btn_Motion.bmp", halv::kSkinToggle, ids::IDS_STRING_ENABLE_MOTION,
     ids::IDS_STRING_DISABLE_MOTION},
    {"Record", "Btn_Record.bmp", halv::kSkinToggle, ids::IDS_STRING_START_RECORD,
     ids::IDS_STRING_STOP_RECORD},
    {"Snap", "Btn_Snap.bmp", halv::kSkinPush, ids::IDS_STRING_SNAP, 0},
    {"Search", "Btn_Search.bmp", halv::kSkinPush, ids::IDS_STRING_SEARCH, 0},
    {"Close", "Btn_Close.bmp", halv::kSkinPush, ids::IDS_STRING_CLOSE, 0},
    {"Restore", "Btn_Restore.bmp", halv::kSkinPush, ids::IDS_STRING_RESTORE, 0},
    {"Minimize", "Btn_Min.bmp", halv::kSkinPush, ids::IDS_STRING_MINIMIZE, 0},
    {"Switch", "Btn_Switch.bmp", halv::kSkinPush, ids::IDS_STRING_SHOW_MENU, 0},
};

// Gives a single space when the table has no text for the id.
std::string TableText(int id) {
  const auto text = halv::FindStringText(halv::OstravaneStringTable(), id);
  return text ? std::string(*text) : std::string(" ");
}

}  // namespace

// The info bar is created before the video area and the buttons come later still, so siblings
// stack in that order with the buttons on top. With WA_OpaquePaintEvent Qt clears nothing
// beforehand, so paintEvent has to cover the view itself.
CSkinView::CSkinView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(false);
  info_bar_ = new CInfoBar(this);
  info_bar_->setObjectName(QStringLiteral("Infomation Window"));
  info_bar_->show();
  video_ = new halv::SkinVideoArea(this);
  video_->show();
  drain_ = new CVideoDrainWnd(this);
  drain_->Attach(video_);
  // The target is looked up at the time of the call, so it may be set or replaced after
  // construction.
  drain_->SetCommandTarget([this](int id) {
    if (command_target_) command_target_(id);
  });
}

CSkinView::~CSkinView() = default;

// Stops at the first picture that fails, with the folder and the pieces read so far already
// replaced and no repaint requested. Missing icons also give a failing result, but only after the
// new frame has been put in place.
int CSkinView::LoadSkin(const std::filesystem::path& folder) {
  skin_folder_ = folder;
  for (int i = 0; i < halv::kSkinPieceCount; ++i) {
    auto& dib = frames_[static_cast<size_t>(i)];
    if (!dib.Load(folder / std::string(halv::SkinPieceFile(i)))) return 0;
    frame_images_[static_cast<size_t>(i)] = DibToImage(dib);
    // These sizes give the borders and the inner rectangle, so the video is placed again below.
    sizes_[static_cast<size_t>(i)] = QSize(dib.Width(), dib.Height());
  }
  for (int i = 0; i < halv::kSkinPieceCount; ++i) {
    const auto path =
        folder / std::string(halv::kSkinMaskFolder) / std::string(halv::SkinPieceFile(i));
    if (!masks_[static_cast<size_t>(i)].Load(path)) return 0;
  }
  const int loaded = info_bar_->LoadIcons(folder);
  if (video_->parentWidget() == this) video_->setGeometry(InnerRect());
  update();
  return loaded;
}

void CSkinView::CreateButtons(int cx, int cy) {
  if (!ButtonsCreated()) {
    const halv::SkinButtonLayout layout = halv::SkinButtonsAtCreate(cx, cy);
    for (int i = 0; i < halv::kSkinButtonCount; ++i) {
      const ButtonSpec& def = kButtons[i];
      const int id = ids::IDC_SKIN_MOTION + i;
      auto* button = new CSkinButton(QString::fromLatin1(def.name), id, this);
      button->LoadStrip(skin_folder_ / "Btn" / def.strip);  // a missing strip is tolerated
      button->SetKind(def.kind);
      button->SetToolTips(TableText(def.tip0));
      if (def.tip1 != 0) button->SetToolTip(1, TableText(def.tip1));
      button->setGeometry(layout.buttons[static_cast<size_t>(i)]);
      button->SetStatusTextTarget(status_target_);
      connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
      button->show();
      buttons_[static_cast<size_t>(i)] = button;
    }
    // Matches the show() calls above. For a view 300 wide, LayoutButtons then sees a change from
    // true to false and hides the top three.
    top_buttons_shown_ = true;
    info_bar_->setGeometry(layout.info_bar);
  }
  // A view created narrow must not show the top buttons it has no room for.
  LayoutButtons(cx, cy);
}

void CSkinView::LayoutButtons(int cx, int cy) {
  if (!ButtonsCreated()) return;
  const halv::SkinButtonLayout layout = halv::SkinButtonsForSize(cx, cy);
  info_bar_->setGeometry(layout.info_bar);
  // Leaves the visibility of the top buttons alone as well as the positions.
  if (!buttons_[halv::kBtnMotion]->HasStrip()) return;
  for (int i = 0; i < halv::kSkinButtonCount; ++i)
    buttons_[static_cast<size_t>(i)]->setGeometry(layout.buttons[static_cast<size_t>(i)]);
  // Visibility is touched only when the width crosses kTopButtonsMinWidth, not on each resize.
  if (layout.top_buttons_shown != top_buttons_shown_) {
    top_buttons_shown_ = layout.top_buttons_shown;
    for (int i : {halv::kBtnClose, halv::kBtnRestore, halv::kBtnMinimize})
      buttons_[static_cast<size_t>(i)]->setVisible(top_buttons_shown_);
  }
}

// Ids 80 to 87 map to indexes 0 to 7; 79 and 88 fall outside and give null.
CSkinButton* CSkinView::SkinButton(int control_id) const {
  const int index = control_id - ids::IDC_SKIN_MOTION;
  if (index < 0 || index >= halv::kSkinButtonCount) return nullptr;
  return buttons_[static_cast<size_t>(index)];
}

int CSkinView::IsSkinButton(const QObject* object) const {
  // Before CreateButtons the array holds nulls, so a null object would otherwise match an entry.
  if (object == nullptr) return 0;
  for (const CSkinButton* button : buttons_)
    if (button == object) return 1;
  return 0;
}

void CSkinView::SetCommandTarget(std::function<void(int)> target) {
  command_target_ = std::move(target);
}

// Kept for buttons created later and handed to those that exist, so it can be called before or
// after CreateButtons.
void CSkinView::SetStatusTextTarget(halv::SkinStatusTextFn target) {
  status_target_ = std::move(target);
  for (CSkinButton* button : buttons_)
    if (button != nullptr) button->SetStatusTextTarget(status_target_);
}

QRect CSkinView::InnerRect() const { return halv::SkinInnerRect(rect(), sizes_); }

void CSkinView::SetVideoFrame(const QImage& frame) { video_->SetFrame(frame); }

// The pointers refer to this view's own masks: they are valid only while the view lives, and a
// later LoadSkin changes what they point to.
std::array<const CDib*, 8> CSkinView::MaskPieces() const {
  std::array<const CDib*, 8> pieces{};
  for (size_t i = 0; i < pieces.size(); ++i) pieces[i] = &masks_[i];
  return pieces;
}

// The view is the context object of the queued call, so Qt drops the action if the view is
// destroyed first.
void CSkinView::Post(std::function<void()> action) {
  QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection);
}

// The target is read when the action runs, so a command already queued goes to whichever target is
// set by then, or nowhere if it is empty.
void CSkinView::PostCommand(int command_id) {
  Post([this, command_id] {
    if (command_target_) command_target_(command_id);
  });
}

void CSkinView::OnCommand(int control_id) {
  switch (control_id) {
    case ids::IDC_SKIN_MOTION:
      PostCommand(ids::ID_COMMAND_DETECTION);
      break;
    case ids::IDC_SKIN_RECORD:
      PostCommand(ids::ID_COMMAND_RECORD);
      break;
    case ids::IDC_SKIN_SNAP:
      PostCommand(ids::ID_COMMAND_SNAPSHOT);
      break;
    case ids::IDC_SKIN_SEARCH:
      PostCommand(ids::ID_COMMAND_SEARCH_RECORDS);
      break;
    // Queued, so the button's click handling has returned before the window starts to close.
    case ids::IDC_SKIN_CLOSE:
      Post([this] {
        if (close_target_)
          close_target_();
        else
          window()->close();
      });
      break;
    case ids::IDC_SKIN_RESTORE:
      PostCommand(ids::ID_VIEW_RESTORE_SIZE);
      break;
    // Unlike the other buttons, this one acts at once, inside the click.
    case ids::IDC_SKIN_MINIMIZE:
      if (minimize_target_)
        minimize_target_();
      else
        window()->showMinimized();
      break;
    case ids::IDC_SKIN_SWITCH:
      PostCommand(ids::ID_VIEW_MENU_BAR);
      break;
    default:
      break;
  }
}

void CSkinView::DrawFrame(QPainter& painter, const QRect& rect) const {
  for (const halv::SkinTile& tile : halv::SkinFrameTiles(rect, sizes_)) {
    const QImage& image = frame_images_[static_cast<size_t>(tile.piece)];
    // Pieces have no image until LoadSkin has read them; such tiles are skipped.
    if (!image.isNull()) painter.drawImage(tile.at, image);
  }
}

void CSkinView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setClipRegion(event->region());
  DrawFrame(painter, rect());
  // Normally the video area covers the inside; this only shows while it is being resized.
  painter.fillRect(InnerRect(), QColor(halv::kSkinVideoFill));
}

void CSkinView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Does nothing until CreateButtons has run, so early resizes are harmless.
  LayoutButtons(width(), height());
  // In full screen the area belongs to another window, which sizes it.
  if (video_->parentWidget() == this) video_->setGeometry(InnerRect());
}

void CSkinView::DockVideoWindow() {
  if (video_->parentWidget() == this) return;
  // Changing the parent hides a widget and puts it on top of its new siblings, which is why it is
  // shown again and the buttons are raised below.
  video_->setParent(this);
  video_->setGeometry(InnerRect());
  video_->show();
  // Back in its old place in the stacking: above the info bar, under the buttons.
  for (CSkinButton* button : buttons_)
    if (button != nullptr) button->raise();
}

// The drag helper gets each mouse event first; what it declines, such as a press while the drag
// lock is set, takes QWidget's default handling. Move and release follow the same pattern.
void CSkinView::mousePressEvent(QMouseEvent* event) {
  if (!drag_.Press(*this, *event)) QWidget::mousePressEvent(event);
}

void CSkinView::mouseMoveEvent(QMouseEvent* event) {
  if (!drag_.Move(*this, *event)) QWidget::mouseMoveEvent(event);
}

void CSkinView::mouseReleaseEvent(QMouseEvent* event) {
  if (!drag_.Release(*this, *event)) QWidget::mouseReleaseEvent(event);
}
