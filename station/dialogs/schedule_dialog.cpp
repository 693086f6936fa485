/*
 * Draws the week as filled rectangles between day and hour labels and turns mouse gestures into
 * changes of the day masks. The cells are not widgets: the constructor lays out only the labels,
 * and Layout() derives every cell's place from their geometry. Mouse handlers pass pointer
 * positions and that layout to PaintAt or PaintStroke, which change edited_ and report the changed
 * cells; RedrawCell then schedules a repaint, and paintEvent draws from edited_. The caller's
 * week_ is written in accept() alone.
 */
#include "station/dialogs/schedule_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using namespace halv;

namespace {

// Indexed by the same day number as the masks in ScheduleWeek, so Sunday has to stay first.
constexpr const char* kDayNames[kScheduleDays] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr int kGap = 2;  // pixels between two rows or two columns; a gap belongs to no cell

// A raised label: the day and hour headers look like buttons but only name the rows and columns.
QLabel* Header(const QString& text, QSize size, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFrameStyle(QFrame::Panel | QFrame::Raised);
  label->setAlignment(Qt::AlignCenter);
  label->setFixedSize(size);
  return label;
}

// QRect takes a width and a height, while PixelRect keeps excluded right and bottom edges, so
// plain differences give the size: left 10 and right 30 become a width of 20, covering pixels 10
// to 29.
QRect ToQRect(const PixelRect& r) {
  return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

}  // namespace

CScheduleDlg::CScheduleDlg(ScheduleWeek& week, QWidget* parent)
    : QDialog(parent), week_(week), edited_(week) {
  setWindowTitle(QStringLiteral("Schedule"));

  const QFontMetrics metrics = fontMetrics();
  // One height serves both kinds of header, with 18 pixels as the floor when the font is small.
  const int row_height = std::max(metrics.height() + 6, 18);
  // Measured once from a sample text, so all hour columns come out equally wide whatever digits
  // they show; day_size does the same for the day column.
  const QSize hour_size(metrics.horizontalAdvance(QStringLiteral("00")) + 10, row_height);
  const QSize day_size(metrics.horizontalAdvance(QStringLiteral("Wed")) + 16, row_height);

  auto* grid = new QGridLayout;
  grid->setSpacing(kGap);
  for (int hour = 0; hour < kScheduleHours; ++hour) {
    QLabel* label =
        Header(QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0')), hour_size, this);
    hour_labels_[static_cast<std::size_t>(hour)] = label;
    // Column 0 belongs to the day labels and row 0 to the hour labels, hence the + 1 here and in
    // the day loop: hour 5 reads "05" and stands in column 6. The rest of the grid stays empty of
    // widgets, and paintEvent fills it.
    grid->addWidget(label, 0, hour + 1);
  }
  for (int day = 0; day < kScheduleDays; ++day) {
    QLabel* label = Header(QString::fromLatin1(kDayNames[day]), day_size, this);
    day_labels_[static_cast<std::size_t>(day)] = label;
    grid->addWidget(label, day + 1, 0);
  }

  auto* note = new QLabel(QStringLiteral("Use left mouse drag to define recording schedule.  Use "
                                         "right mouse (or shift + left mouse) drag to clear "
                                         "recording schedule."),
                          this);
  note->setWordWrap(true);

  select_all_ = new QPushButton(QStringLiteral("&Select All"), this);
  clear_all_ = new QPushButton(QStringLiteral("&Clear all"), this);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CScheduleDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CScheduleDlg::reject);
  // Any of the cells may change here, so the whole dialog is repainted instead of going through
  // RedrawCell. The same holds for the clear button.
  connect(select_all_, &QPushButton::clicked, this, [this] {
    SelectAllHours(edited_);
    update();
  });
  connect(clear_all_, &QPushButton::clicked, this, [this] {
    ClearAllHours(edited_);
    update();
  });
  // Enter presses OK only.
  select_all_->setAutoDefault(false);
  clear_all_->setAutoDefault(false);

  auto* button_row = new QHBoxLayout;
  button_row->addWidget(select_all_);
  button_row->addWidget(clear_all_);
  button_row->addStretch(1);
  button_row->addWidget(buttons);

  auto* top = new QVBoxLayout(this);
  top->addLayout(grid);
  top->addWidget(note);
  top->addLayout(button_row);
  // Keeps the dialog at the size its contents ask for, so the user cannot resize it.
  top->setSizeConstraint(QLayout::SetFixedSize);
}

// The labels are direct children of the dialog, so their geometry is already in the coordinates
// that mouse events and the painter use. The result is built afresh on each call and therefore
// follows wherever the grid layout has put the labels.
ScheduleLayout CScheduleDlg::Layout() const {
  ScheduleLayout layout;
  for (std::size_t day = 0; day < day_labels_.size(); ++day) {
    const QRect r = day_labels_[day]->geometry();
    // QRect::bottom() would be one pixel short, as it names the last pixel inside. A label at top
    // 10 with height 18 gives the span 10 to 28, where bottom() is 27. The columns avoid right()
    // for the same reason.
    layout.rows[day] = {r.top(), r.top() + r.height()};
  }
  for (std::size_t hour = 0; hour < hour_labels_.size(); ++hour) {
    const QRect r = hour_labels_[hour]->geometry();
    layout.columns[hour] = {r.left(), r.left() + r.width()};
  }
  return layout;
}

// The masks are copied back before the base class closes the dialog, so whoever waits on exec() or
// the accepted signal finds week_ already up to date. Cancel goes through reject(), which leaves
// week_ alone.
void CScheduleDlg::accept() {
  week_ = edited_;
  QDialog::accept();
}

void CScheduleDlg::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter painter(this);
  const ScheduleLayout layout = Layout();
  for (int day = 0; day < kScheduleDays; ++day) {
    for (int hour = 0; hour < kScheduleHours; ++hour) {
      const ScheduleCell cell{day, hour};
      // FilledRect leaves out the cell's outermost pixels, so a thin frame of dialog background
      // stays visible around each red or black block.
      painter.fillRect(ToQRect(FilledRect(layout, cell)),
                       IsHourSet(edited_, cell) ? QColor(255, 0, 0) : QColor(0, 0, 0));
    }
  }
}

// update() only schedules the repaint; paintEvent runs later from the event loop and reads edited_
// then, so the mask has to be changed before control returns there.
void CScheduleDlg::RedrawCell(const ScheduleLayout& layout, ScheduleCell cell) {
  update(ToQRect(CellRect(layout, cell)));
}

void CScheduleDlg::mousePressEvent(QMouseEvent* event) {
  const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
  const SchedulePaint paint =
      PaintFor(event->button() == Qt::LeftButton, event->button() == Qt::RightButton, shift);
  const QPoint at = event->position().toPoint();
  const ScheduleLayout layout = Layout();
  if (const std::optional<ScheduleCell> cell = PaintAt(edited_, layout, at.x(), at.y(), paint))
    RedrawCell(layout, *cell);
  // Remembered even when the press hit a gap or changed nothing, because the first move draws its
  // stroke from this point.
  last_ = at;
  QDialog::mousePressEvent(event);
}

void CScheduleDlg::mouseMoveEvent(QMouseEvent* event) {
  const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
  // A move event has no button of its own, button() being Qt::NoButton, so the held buttons are
  // asked instead. Shift is read anew on each event, so pressing it in the middle of a left drag
  // turns setting into clearing.
  const SchedulePaint paint = PaintFor(event->buttons().testFlag(Qt::LeftButton),
                                       event->buttons().testFlag(Qt::RightButton), shift);
  const QPoint at = event->position().toPoint();
  const ScheduleLayout layout = Layout();
  for (const ScheduleCell cell :
       PaintStroke(edited_, layout, last_.x(), last_.y(), at.x(), at.y(), paint))
    RedrawCell(layout, cell);
  // The next move continues from here, which joins the strokes into one unbroken path.
  last_ = at;
  QDialog::mouseMoveEvent(event);
}

void CScheduleDlg::mouseReleaseEvent(QMouseEvent* event) {
  const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
  // On release, button() names the button that was let go, while buttons() no longer contains it.
  // Only the cell under the pointer is painted, and last_ can stay as it is because the next press
  // sets it again.
  const SchedulePaint paint =
      PaintFor(event->button() == Qt::LeftButton, event->button() == Qt::RightButton, shift);
  const QPoint at = event->position().toPoint();
  const ScheduleLayout layout = Layout();
  if (const std::optional<ScheduleCell> cell = PaintAt(edited_, layout, at.x(), at.y(), paint))
    RedrawCell(layout, *cell);
  QDialog::mouseReleaseEvent(event);
}
