/*
 * Runs the window that edits one motion mask over live video. Mouse events in the view become
 * video pixels, pass to the dialog's PaintStroke and end as changed cells in mask_; a repaint then
 * asks the dialog for a picture through Composed, which joins the held frame with that mask. The
 * slider, the entry and its arrows all set one grid size through SetGridSize, which keeps them in
 * step. The dialog works on its own copies of the mask and the settings, so results are read back
 * through Mask() and Settings().
 */
#include "station/dialogs/motion_mask_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

#include "common/data_exchange.h"
#include "common/language.h"
#include "common/string_table.h"
#include "station/dialogs/live_picture.h"
#include "ui_common/message_box.h"

namespace halv {

namespace {

// The header of the bottom-up RGB24 picture the dialog keeps.
BitmapInfoHeader Rgb24Header(PictureSize video) {
  BitmapInfoHeader h;
  h.biWidth = video.width;
  h.biHeight = video.height;
  h.biBitCount = 24;
  // Composed sizes its black buffer from this field, so it must cover whole rows at the stride,
  // not just width times three.
  h.biSizeImage =
      static_cast<uint32_t>(DibStride(video.width, 24)) * static_cast<uint32_t>(video.height);
  return h;
}

// The entry holds at most this many characters.
constexpr int kGridEntryMaxChars = 16;

std::string GridRefusalText() {
  const char* key = "IDS_MSG_ERR_MOTION_MASK";
  // The text comes from the running application's language when there is a context, and otherwise
  // from a language built on the string table, so the dialog also works without one.
  if (const AppContext* context = CurrentAppContext())
    return context->Language().LangText(key, ostravane::IDS_MSG_ERR_MOTION_MASK);
  return CLanguage(OstravaneStringTable()).LangText(key, ostravane::IDS_MSG_ERR_MOTION_MASK);
}

}  // namespace

GridSizeEdit::GridSizeEdit(std::function<void()> stepped, QWidget* parent)
    : UpDownEdit(kMinGridSize, kMaxGridSize, parent), stepped_(std::move(stepped)) {
  lineEdit()->setMaxLength(kGridEntryMaxChars);
}

void GridSizeEdit::stepBy(int steps) {
  // The base class must write the new number first, because the callback commits whatever text the
  // entry then holds.
  UpDownEdit::stepBy(steps);
  if (stepped_) stepped_();
}

MaskPictureView::MaskPictureView(CMotionMaskDlg& owner, PictureSize size)
    : QWidget(&owner), owner_(owner) {
  setFixedSize(size.width, size.height);
  // Without tracking, Qt sends moves only while a button is down, and the coordinates would not
  // follow a plain hover.
  setMouseTracking(true);
  setCursor(Qt::CrossCursor);
}

void MaskPictureView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QImage picture = owner_.Composed();
  painter.drawImage(rect(), picture);  // stretched without smoothing, as the cells are sharp
  if (!owner_.Settings().display_grid) return;
  // Width 0 makes a cosmetic pen, one pixel wide whatever the scale.
  painter.setPen(QPen(Qt::white, 0));
  const PictureSize video = owner_.VideoSize();
  // The grid is the step of both loops below, so it must stay above zero or they would never end.
  const int grid = std::clamp(owner_.Settings().grid_size, kMinGridSize, kMaxGridSize);
  const double fx = static_cast<double>(width()) / video.width;
  const double fy = static_cast<double>(height()) / video.height;
  // Lines are counted in video pixels and then scaled, so they fall on the edges of the painted
  // cells. With a video 640 wide in a view 320 wide and grid 16, they stand at view x 8, 16, 24
  // and so on. The loop starts at one grid step, as the left border needs no line.
  for (int x = grid; x < video.width; x += grid) {
    const int at = static_cast<int>(x * fx);
    painter.drawLine(at, 0, at, height() - 1);
  }
  for (int y = grid; y < video.height; y += grid) {
    const int at = static_cast<int>(y * fy);
    painter.drawLine(0, at, width() - 1, at);
  }
}

void MaskPictureView::Stroke(QMouseEvent* event, bool pressed) {
  const QPoint pos = event->position().toPoint();
  const std::optional<PicturePoint> p =
      VideoPointAt({pos.x(), pos.y()}, {width(), height()}, owner_.VideoSize());
  if (!p) {
    // Forgetting the last point when the mouse leaves the picture makes the stroke start afresh on
    // return, instead of painting a line between the exit and the entry point.
    last_.reset();
    return;
  }
  owner_.ShowCoordinates(*p);
  // For a press, the button that caused the event is counted as held too; a move relies on the
  // held buttons alone.
  const Qt::MouseButtons held = pressed ? (event->buttons() | event->button()) : event->buttons();
  if (!(held & (Qt::LeftButton | Qt::RightButton))) {
    last_.reset();
    return;
  }
  // The right button wins when both are down, and Shift turns a left drag into clearing.
  const bool watch = (held & Qt::RightButton) || (event->modifiers() & Qt::ShiftModifier);
  // The first point of a drag has no predecessor and is joined to itself, which paints the one
  // cell under the mouse.
  owner_.PaintStroke(last_.value_or(*p), *p, watch ? kMaskWatched : kMaskIgnored);
  last_ = p;
}

void MaskPictureView::mousePressEvent(QMouseEvent* event) {
  last_.reset();
  Stroke(event, true);
}

void MaskPictureView::mouseMoveEvent(QMouseEvent* event) { Stroke(event, false); }

// Releasing one button ends the stroke even if another is still down; the next move then begins a
// new one at its own position.
void MaskPictureView::mouseReleaseEvent(QMouseEvent*) { last_.reset(); }

CMotionMaskDlg::CMotionMaskDlg(const MotionVideoFormat& format, const MaskEditorSettings& settings,
                               std::optional<MotionMask> mask, QWidget* parent)
    : QDialog(parent),
      format_(format),
      settings_(settings),
      mask_(std::move(mask)),
      video_{format.header.biWidth, std::abs(format.header.biHeight)} {
  holder_.SetFormat(format.subtype, format.header);
  setWindowTitle(QStringLiteral("Motion Detection Mask"));
  // Clamped before the slider and the entry are filled from it, so both start with the same valid
  // size.
  settings_.grid_size = std::clamp(settings_.grid_size, kMinGridSize, kMaxGridSize);
  // A mask made for another video size cannot be matched to these pixels, so editing starts with
  // everything watched.
  if (mask_ && (mask_->Width() != video_.width || mask_->Height() != video_.height)) mask_.reset();

  view_ = new MaskPictureView(*this, kPlaceholderArea);
  auto* transparent = new QCheckBox(QStringLiteral("&Transparent mask"), this);
  transparent->setChecked(settings_.transparent_mask);
  auto* show_grid = new QCheckBox(QStringLiteral("&Show grids"), this);
  show_grid->setChecked(settings_.display_grid);
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setRange(kMinGridSize, kMaxGridSize);
  slider_->setValue(settings_.grid_size);
  grid_edit_ = new GridSizeEdit([this] { CommitGridEntry(); }, this);
  grid_edit_->SetNumber(settings_.grid_size);
  // Typing is free; the size is checked when the entry is committed (Enter, leaving it, OK).
  grid_edit_->installEventFilter(this);
  show_refusal_ = MessageBoxFieldMessage();
  refusal_text_ = GridRefusalText();
  auto* clear_all = new QPushButton(QStringLiteral("&Clear all"), this);
  clear_all->setObjectName(QStringLiteral("clear_all"));
  auto* mask_all = new QPushButton(QStringLiteral("&Mask all"), this);
  mask_all->setObjectName(QStringLiteral("mask_all"));
  coordinates_ = new QLabel(QStringLiteral("(0, 0)"), this);
  auto* note = new QLabel(
      QStringLiteral("Use left mouse drag to define mask.  Use right mouse (or shift + left "
                     "mouse) drag to clear mask."),
      this);
  note->setWordWrap(true);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("ok"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cancel"));

  auto* side = new QVBoxLayout;
  side->addWidget(ok);
  side->addWidget(cancel);
  side->addSpacing(12);
  side->addWidget(clear_all);
  side->addWidget(mask_all);
  side->addStretch();
  side->addWidget(coordinates_);

  auto* grid_row = new QHBoxLayout;
  grid_row->addWidget(new QLabel(QStringLiteral("Grid size:"), this));
  grid_row->addWidget(slider_, 1);
  grid_row->addWidget(grid_edit_);
  grid_row->addWidget(new QLabel(QStringLiteral("(4..40)"), this));

  auto* layout = new QGridLayout(this);
  layout->addWidget(new SunkenPictureFrame(view_, this), 0, 0);
  layout->addLayout(side, 0, 1);
  auto* checks = new QHBoxLayout;
  checks->addWidget(transparent);
  checks->addWidget(show_grid);
  checks->addStretch();
  layout->addLayout(checks, 1, 0, 1, 2);
  layout->addLayout(grid_row, 2, 0, 1, 2);
  auto* note_row = new QHBoxLayout;
  note_row->addWidget(new QLabel(QStringLiteral("Note:"), this), 0, Qt::AlignTop);
  note_row->addWidget(note, 1);
  layout->addLayout(note_row, 3, 0, 1, 2);
  // With this constraint the dialog keeps to the layout's size hint, so it follows when the view
  // gets its final size below.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // The picture area: the video's size where the screen has room for the dialog around it.
  const PictureSize area = FitDialogPicture(*this, video_, kPlaceholderArea);
  view_->setFixedSize(area.width, area.height);

  // Signals are connected after the controls have their starting values, so filling them in does
  // not run the handlers.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(transparent, &QCheckBox::toggled, this, [this](bool on) {
    settings_.transparent_mask = on;
    view_->update();
  });
  connect(show_grid, &QCheckBox::toggled, this, [this](bool on) {
    settings_.display_grid = on;
    view_->update();
  });
  connect(slider_, &QSlider::valueChanged, this, [this](int v) { SetGridSize(v); });
  connect(grid_edit_, &QAbstractSpinBox::editingFinished, this, [this] { CommitGridEntry(); });
  connect(clear_all, &QPushButton::clicked, this, [this] {
    // Having no mask is how "everything watched" is stored, so clearing needs no painting.
    mask_.reset();
    view_->update();
  });
  connect(mask_all, &QPushButton::clicked, this, [this] {
    MaskAll(mask_, video_);
    view_->update();
  });
}

void CMotionMaskDlg::SetGridSize(int size) {
  if (size < kMinGridSize || size > kMaxGridSize) return;
  const bool changed = size != settings_.grid_size;
  // The size is stored before the controls are touched. Moving the slider calls this method again
  // through valueChanged; that inner call finds the size and the slider already equal, brings the
  // entry up to date and ends the recursion.
  settings_.grid_size = size;
  if (slider_->value() != size) slider_->setValue(size);
  // The text is compared rather than its value, so an entry that means the same size but is
  // spelled differently is rewritten in plain form.
  if (grid_edit_->Edit()->text() != QString::number(size)) grid_edit_->SetNumber(size);
  if (changed && settings_.display_grid) view_->update();
}

void CMotionMaskDlg::SetRefusalMessage(ShowFieldMessage show, std::string text) {
  show_refusal_ = std::move(show);
  refusal_text_ = std::move(text);
}

bool CMotionMaskDlg::CommitGridEntry() {
  const std::optional<long long> typed = ParseInteger(grid_edit_->Edit()->text().toStdString());
  // The range is checked on the long long, before the cast to int, so a very large number is
  // refused and not cut down to one that looks valid.
  if (typed && *typed >= kMinGridSize && *typed <= kMaxGridSize) {
    SetGridSize(static_cast<int>(*typed));
    return true;
  }
  // The current size goes back first: the box takes the focus, and leaving the entry commits it
  // again, which must then find a valid size.
  {
    const QSignalBlocker quiet(grid_edit_);
    grid_edit_->SetNumber(settings_.grid_size);
  }
  if (show_refusal_) show_refusal_(this, refusal_text_);
  // Focus and selection come after the message, so the next key typed replaces the restored
  // number.
  grid_edit_->setFocus();
  grid_edit_->Edit()->selectAll();
  return false;
}

void CMotionMaskDlg::accept() {
  if (!CommitGridEntry()) return;
  QDialog::accept();
}

bool CMotionMaskDlg::eventFilter(QObject* watched, QEvent* event) {
  // Enter in the entry commits it; a refused size must not go on to press OK.
  if (watched == grid_edit_ && event->type() == QEvent::KeyPress) {
    // Qt tells the main Return key from the keypad's Enter, so both are tested. Returning true
    // swallows the key.
    const int key = static_cast<QKeyEvent*>(event)->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !CommitGridEntry()) return true;
  }
  return QDialog::eventFilter(watched, event);
}

void CMotionMaskDlg::OnFrame(std::span<const uint8_t> frame) {
  // A repaint is asked for only when the holder reports 1 for the frame; painting itself waits for
  // paintEvent.
  if (holder_.SetFrame(frame) == 1) view_->update();
}

void CMotionMaskDlg::PaintStroke(PicturePoint from, PicturePoint to, uint8_t value) {
  // The mask may be made or dropped between two cells of the same stroke, which is why PaintCell
  // takes the optional itself. One update after the loop covers all of them.
  for (const MaskCell& cell : StrokeCells(from, to, settings_.grid_size, video_))
    PaintCell(mask_, video_, cell, value);
  view_->update();
}

void CMotionMaskDlg::ShowCoordinates(PicturePoint p) {
  coordinates_->setText(QStringLiteral("(%1, %2)").arg(p.x).arg(p.y));
}

QImage CMotionMaskDlg::Composed() {
  const MotionMask* mask = mask_ ? &*mask_ : nullptr;
  const BitmapInfoHeader* format = holder_.GetDisplayFormat();
  const std::span<const uint8_t> picture = holder_.GetRGB24();
  if (format != nullptr && !picture.empty()) {
    const QImage shown =
        ComposeLivePicture(*format, picture, mask, settings_.transparent_mask, work_);
    // A null result falls through to the black picture, so the mask stays visible even when the
    // held frame could not be composed.
    if (!shown.isNull()) return shown;
  }
  // Without a frame yet the mask shows over black.
  const BitmapInfoHeader black_header = Rgb24Header(video_);
  const std::vector<uint8_t> black(black_header.biSizeImage, 0);
  return ComposeLivePicture(black_header, black, mask, settings_.transparent_mask, work_);
}

}  // namespace halv
