/*
 * Draws a seek strip from skin pictures and turns mouse presses and drags into a picture number.
 * LayOut works out the places from the width, the range and the skin; painting, hit tests and
 * dragging then read the shared layout_, position_ and button places. A change made by the user
 * runs through SetPosition and then NotifyMoved, while an outside call to SetRange or SetPosition
 * moves the thumb silently. The mouse handlers share active_: it is the button under the cursor
 * while dragging_ is false, and the one being held while it is true.
 */
#include "player/ui/navigator_bar.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <string_view>

#include "player/core/strip_layout.h"
#include "player/ui/skin_strip.h"
#include "ui_common/dib_paint.h"

namespace {

// The order must match the Background enum, which indexes the loaded pictures.
constexpr std::array<std::string_view, 4> kBackgroundFiles = {"bg/Sleft.bmp", "bg/SMid.bmp",
                                                              "bg/SMid1.bmp", "bg/SRight.bmp"};
const QColor kMarkLine(0, 128, 0);
const QColor kMark(255, 0, 0);
constexpr int kMarkRows = 2;

}  // namespace

CNavigatorBar::CNavigatorBar(QWidget* parent) : QWidget(parent) {
  setObjectName("Navigator");
  setWindowTitle("Navigator");
  setMouseTracking(true);  // the hover looks follow the cursor without a button held
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CNavigatorBar::~CNavigatorBar() = default;

// Everything is read into locals first, and the members are replaced only after the last file has
// loaded. An early return therefore leaves the old pictures, buttons and layout untouched.
int CNavigatorBar::LoadSkin(const std::filesystem::path& skin_folder) {
  auto images = halv::LoadSkinPictures(skin_folder, kBackgroundFiles);
  if (!images) return 0;
  CStateBitmapButton thumb(halv::kNavThumb), previous(halv::kNavPrevious), next(halv::kNavNext);
  if (!thumb.Load(skin_folder / "btn/thumb.bmp") || !previous.Load(skin_folder / "btn/prev.bmp") ||
      !next.Load(skin_folder / "btn/next.bmp")) {
    return 0;
  }
  bg_images_ = std::move(*images);
  thumb_ = std::move(thumb);
  previous_ = std::move(previous);
  next_ = std::move(next);
  // The buttons have just been replaced by fresh ones, so a hover or drag begun on the old ones is
  // forgotten.
  active_ = nullptr;
  dragging_ = false;
  // LayOut centres the buttons with height_, so the height has to be set before it runs.
  height_ = bg_images_[kMid].height();
  setFixedHeight(height_);
  LayOut();
  update();
  return 1;
}

// Recomputes the whole layout after a change of width, range or skin. The present range is passed
// in because layout_ is replaced as a whole. The position is clamped before the thumb is placed
// from it.
void CNavigatorBar::LayOut() {
  const halv::NavigatorPieces pieces{bg_images_[kLeft].width(), bg_images_[kRight].width(),
                                     previous_.FrameWidth(), next_.FrameWidth(),
                                     thumb_.FrameWidth()};
  layout_ = halv::LayOutNavigator(width(), layout_.range, pieces);
  position_ = halv::ClampPosition(position_, layout_);
  previous_.SetPos(bg_images_[kLeft].width(), (height_ - previous_.Height()) / 2);
  next_.SetPos(layout_.next_x, (height_ - next_.Height()) / 2);
  thumb_.SetPos(halv::ThumbX(layout_, position_), (height_ - thumb_.Height()) / 2);
}

// LayOut pulls the position back when the new range is shorter: at position 50, a range of 20
// leaves the bar at 20.
void CNavigatorBar::SetRange(uint32_t n) {
  layout_.range = std::max<uint32_t>(n, 1);
  LayOut();
  update();
}

void CNavigatorBar::SetPosition(uint32_t p) {
  position_ = halv::ClampPosition(p, layout_);
  // Only x depends on the position; y stays as LayOut centred it.
  thumb_.SetPos(halv::ThumbX(layout_, position_), thumb_.Y());
  update();
}

void CNavigatorBar::SetEventMarks(std::vector<halv::EventMark> marks) {
  marks_ = std::move(marks);
  update();
}

void CNavigatorBar::ClearEventMarks() {
  marks_.clear();
  update();
}

// The step goes through SetPosition and so is clamped; the report follows even when the bar
// already stands at its end.
void CNavigatorBar::PreviousFrame() {
  SetPosition(halv::PreviousPosition(position_));
  NotifyMoved();
}

void CNavigatorBar::NextFrame() {
  SetPosition(halv::NextPosition(position_, layout_.range));
  NotifyMoved();
}

// Any kind other than previous or next gives the thumb.
const CStateBitmapButton& CNavigatorBar::Button(int kind) const {
  if (kind == halv::kNavPrevious) return previous_;
  if (kind == halv::kNavNext) return next_;
  return thumb_;
}

void CNavigatorBar::NotifyMoved() {
  if (moved_) moved_();
}

CStateBitmapButton* CNavigatorBar::HitTest(QPoint at) {
  // The thumb is tested first, so it wins where it overlaps a step button.
  for (CStateBitmapButton* button : {&thumb_, &previous_, &next_}) {
    if (button->HitTest(at.x(), at.y()) != halv::kNavNone) return button;
  }
  return nullptr;
}

// Accepts null, so the mouse handlers can pass active_ unchecked. A repaint is asked for only when
// SetState returns true.
void CNavigatorBar::SetButtonState(CStateBitmapButton* button, int request) {
  if (button && button->SetState(request)) update();
}

void CNavigatorBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int w = width();
  // No skin is loaded yet. The widget is marked opaque, so Qt clears nothing beneath it and the
  // area has to be filled here.
  if (bg_images_[kMid].isNull()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  // The ends, and the track between them; the step buttons lie over the track's ends.
  halv::PaintStripBackground(painter, bg_images_[kLeft], bg_images_[kMid], bg_images_[kRight],
                             w);

  const halv::MarkRuns runs = halv::EventMarkRuns(layout_, thumb_.FrameWidth(), marks_);
  // Both ends of a run are inclusive, hence the + 1: a run from 10 to 14 is 5 pixels wide. The red
  // marks are painted over the green line, so they come second.
  if (runs.line) {
    painter.fillRect(QRect(runs.line->x0, 0, runs.line->x1 - runs.line->x0 + 1, kMarkRows),
                     kMarkLine);
    for (const halv::MarkRun& run : runs.marks) {
      painter.fillRect(QRect(run.x0, 0, run.x1 - run.x0 + 1, kMarkRows), kMark);
    }
  }

  previous_.Draw(painter);
  next_.Draw(painter);
  // Drawn last so that the thumb lies on top, in agreement with HitTest.
  thumb_.Draw(painter);
}

void CNavigatorBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
  update();
}

void CNavigatorBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  const QPoint at = event->position().toPoint();
  SetButtonState(active_, halv::kNavHoverOff);
  CStateBitmapButton* hit = HitTest(at);
  if (!hit) return;
  active_ = hit;
  // The distance from the button's left edge to the cursor: a thumb at 100 pressed at 106 gives 6.
  // PositionFromX needs it while dragging, so that the thumb does not jump to put its edge under
  // the cursor.
  grab_ = at.x() - hit->X();
  if (hit != &thumb_) {
    grab_ = 0;
    // The step is taken on the press. Holding the button does not repeat it, and the release
    // changes only the look.
    SetButtonState(hit, halv::kNavStatePressed);
    if (hit == &previous_) {
      PreviousFrame();
    } else {
      NextFrame();
    }
  }
  dragging_ = true;
  press_point_ = at;
}

void CNavigatorBar::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  CStateBitmapButton* hit = HitTest(at);
  if (dragging_) {
    if (active_ == &thumb_) {
      // A move event at the press point itself neither changes nor reports the position.
      if (at != press_point_) {
        SetPosition(halv::PositionFromX(layout_, at.x(), grab_));
        NotifyMoved();
      }
    } else if (active_) {
      // A held step button looks pressed only while the cursor is over it; sliding off and back
      // changes the look but takes no further step.
      SetButtonState(active_, hit == active_ ? halv::kNavStatePressed : halv::kNavStateNormal);
    }
    return;
  }
  // Work is done only when the cursor crosses a button's edge. The old button loses its hover look
  // before active_ is overwritten, or it would keep it.
  if (hit != active_) {
    SetButtonState(active_, halv::kNavStateNormal);
    active_ = hit;
    SetButtonState(active_, halv::kNavStateHover);
  }
}

void CNavigatorBar::mouseReleaseEvent(QMouseEvent* event) {
  // A release with no button held, as after a press on the bare track, goes to the base class.
  if (event->button() != Qt::LeftButton || !dragging_) return QWidget::mouseReleaseEvent(event);
  dragging_ = false;
  const bool on_it = active_ && HitTest(event->position().toPoint()) == active_;
  SetButtonState(active_, on_it ? halv::kNavStateHover : halv::kNavStateNormal);
  // The button the cursor still rests on stays the one under the cursor, so that leaving the bar
  // takes its hover look away.
  if (!on_it) active_ = nullptr;
  grab_ = 0;
}

void CNavigatorBar::leaveEvent(QEvent* event) {
  // The cursor left the bar without a button held: no button is under it any more.
  if (!dragging_) {
    SetButtonState(active_, halv::kNavStateNormal);
    active_ = nullptr;
  }
  QWidget::leaveEvent(event);
}
