/*
 * Separates the button's behaviour from its widget: the logic keeps state, press and hover and
 * asks its host for timers, redraws and status text, while the widget turns Qt events into logic
 * calls and paints one picture of the strip. A hover starts on a mouse move and ends on a press, a
 * drag or a timer tick that finds the cursor elsewhere. The mouse handlers call the logic before
 * the Qt base class, so the state is already settled when a click is emitted.
 */
#include "ui_common/skin_button.h"
#include "ui_common/dib_paint.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>

namespace halv {

// The item's own disabled flag wins over the state. An enabled item in kSkinStateDisabled falls
// through to the plain up picture.
int WholeItemPicture(bool item_disabled, int state, bool hovering) {
  if (item_disabled) return kPictureDisabled;
  if (state == kSkinStateUp) return hovering ? kPictureUpHover : kPictureUp;
  if (state == kSkinStateDown) return hovering ? kPictureDownHover : kPictureDown;
  return kPictureUp;
}

// A last picture of -1 equals neither result, so the first call yields a picture. With state 1,
// not pressed and last picture 4, nothing is returned; pressing then gives 2.
std::optional<int> SelectionPicture(bool pressed, int state, int last_picture) {
  const int picture = pressed || state == kSkinStateDown ? kPictureDown : kPictureUp;
  if (picture == last_picture) return std::nullopt;
  return picture;
}

void SkinButtonLogic::SetState(int state) {
  if (state == state_) return;
  state_ = state;
  host_.Redraw();
}

void SkinButtonLogic::SetToolTips(const std::string& text) {
  tooltips_[0] = text;
  tooltips_[1] = text;
}

void SkinButtonLogic::SetToolTip(int index, const std::string& text) {
  if (index == 0 || index == 1) tooltips_[index] = text;
}

const std::string& SkinButtonLogic::CurrentToolTip() const {
  return tooltips_[kind_ == kSkinToggle && state_ == kSkinStateDown ? 1 : 0];
}

// A hover begins only while nothing is held, so dragging across the button does not light it.
// During a hover, further moves change nothing unless the left button is held.
void SkinButtonLogic::OnMouseMove(bool buttons_or_keys_held, bool left_held) {
  if (!buttons_or_keys_held && !hovering_) {
    hovering_ = true;
    host_.PostStatusText({nullptr, CurrentToolTip()});
    host_.StartHoverTimer(kHoverTimerMs);
    host_.Redraw();
  } else if (left_held && hovering_) {
    EndHover(nullptr);
    host_.Redraw();
  }
}

void SkinButtonLogic::OnHoverTimer(QWidget* under_cursor, bool is_self) {
  if (!hovering_ || is_self) return;
  EndHover(under_cursor);
  host_.Redraw();
}

void SkinButtonLogic::OnLButtonDown() {
  if (hovering_) EndHover(nullptr);
  // Saved before the switch changes it, so OnLButtonUp can undo the flip: a toggle going from 1 to
  // 2 returns to 1 when released outside.
  state_before_press_ = state_;
  pressed_ = true;
  switch (kind_) {
    case kSkinPush:
      // A push button stores no down state; its pressed look comes from isDown() in
      // CurrentPicture.
      state_ = kSkinStateUp;
      break;
    case kSkinToggle:
      state_ = state_ == kSkinStateUp ? kSkinStateDown : kSkinStateUp;
      break;
    case kSkinLatch:
      // Pressing a latch that is already down leaves it down, so a second click does not release
      // it.
      if (state_ == kSkinStateUp) state_ = kSkinStateDown;
      break;
    default:
      break;
  }
  host_.Redraw();
}

void SkinButtonLogic::OnLButtonUp(bool inside) {
  if (!pressed_) return;
  pressed_ = false;
  // No click follows a release outside, so nobody would set the state right again.
  if (!inside) state_ = state_before_press_;
  host_.Redraw();
}

void SkinButtonLogic::OnEnable(bool enabled) {
  // Enabling gives the up state, so a toggle or latch that was down before it was disabled does
  // not come back down.
  SetState(enabled ? kSkinStateUp : kSkinStateDisabled);
}

void SkinButtonLogic::EndHover(QWidget* under_cursor) {
  host_.StopHoverTimer();
  hovering_ = false;
  host_.PostStatusText({under_cursor, std::nullopt});
}

}  // namespace halv

CSkinButton::CSkinButton(const QString& name, int id, QWidget* parent)
    : QAbstractButton(parent), id_(id) {
  setText(name);
  setObjectName(name);
  // Without tracking, Qt sends moves only while a button is held, and such moves cannot begin a
  // hover.
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
  hover_timer_.setTimerType(Qt::CoarseTimer);
  connect(&hover_timer_, &QTimer::timeout, this, &CSkinButton::HoverTick);
}

CSkinButton::~CSkinButton() = default;

int CSkinButton::LoadStrip(const std::filesystem::path& path) {
  CDib strip;
  // The members change only after both checks, so a failed load leaves an earlier strip in place.
  // Fewer than 5 rows would give a picture height of 0, which HasStrip takes as no strip.
  if (!strip.Load(path) || strip.Height() < halv::kStripPictures) return 0;
  strip_ = std::move(strip);
  strip_image_ = DibToImage(strip_);
  // Integer division: a strip of 103 rows gives 20 per picture, and the last 3 rows are not drawn.
  picture_height_ = strip_.Height() / halv::kStripPictures;
  picture_width_ = strip_.Width();
  update();
  return 1;
}

QRect CSkinButton::PictureRect(int index) const {
  return QRect(0, index * picture_height_, picture_width_, picture_height_);
}

// repaint() can run paintEvent before it returns, so the logic must store its new state before it
// asks for a redraw.
void CSkinButton::Redraw() { repaint(); }

int CSkinButton::CurrentPicture() const {
  if (isDown()) return halv::kPictureDown;  // the pressed look, whatever the state
  return halv::WholeItemPicture(!isEnabled(), logic_.GetState(), logic_.Hovering());
}

void CSkinButton::HoverTick() {
  QWidget* under = cursor_probe_ ? cursor_probe_() : QApplication::widgetAt(QCursor::pos());
  logic_.OnHoverTimer(under, under == this);
}

void CSkinButton::paintEvent(QPaintEvent*) {
  const int picture = CurrentPicture();
  last_picture_ = picture;
  if (strip_image_.isNull()) return;
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), strip_image_, PictureRect(picture));
}

void CSkinButton::mouseMoveEvent(QMouseEvent* event) {
  const bool held = event->buttons() != Qt::NoButton ||
                    (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
  logic_.OnMouseMove(held, (event->buttons() & Qt::LeftButton) != 0);
  QAbstractButton::mouseMoveEvent(event);
}

void CSkinButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) logic_.OnLButtonDown();
  QAbstractButton::mousePressEvent(event);
}

void CSkinButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) logic_.OnLButtonUp(hitButton(event->position().toPoint()));
  QAbstractButton::mouseReleaseEvent(event);
}

void CSkinButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) logic_.OnEnable(isEnabled());
  QAbstractButton::changeEvent(event);
}

QSize CSkinButton::sizeHint() const {
  return HasStrip() ? QSize(picture_width_, picture_height_) : QSize(20, 20);
}

void CSkinButton::StartHoverTimer(int ms) { hover_timer_.start(ms); }

void CSkinButton::StopHoverTimer() { hover_timer_.stop(); }

void CSkinButton::PostStatusText(const halv::SkinStatusText& report) {
  if (status_target_) status_target_(report);
}
