#include "station/dialogs/motion_mask_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

#include "station/dialogs/live_picture.h"

namespace halv {

namespace {

// The header of the bottom-up RGB24 picture the dialog keeps.
BitmapInfoHeader Rgb24Header(PictureSize video) {
  BitmapInfoHeader h;
  h.biWidth = video.width;
  h.biHeight = video.height;
  h.biBitCount = 24;
  h.biSizeImage =
      static_cast<uint32_t>(DibStride(video.width, 24)) * static_cast<uint32_t>(video.height);
  return h;
}

}  // namespace

MaskPictureView::MaskPictureView(CMotionMaskDlg& owner, PictureSize size)
    : QWidget(&owner), owner_(owner) {
  setFixedSize(size.width, size.height);
  setMouseTracking(true);
  setCursor(Qt::CrossCursor);
}

void MaskPictureView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QImage picture = owner_.Composed();
  painter.drawImage(rect(), picture);  // stretched without smoothing, as the cells are sharp
  if (!owner_.Settings().display_grid) return;
  painter.setPen(QPen(Qt::white, 0));
  const PictureSize video = owner_.VideoSize();
  const int grid = std::clamp(owner_.Settings().grid_size, kMinGridSize, kMaxGridSize);
  const double fx = static_cast<double>(width()) / video.width;
  const double fy = static_cast<double>(height()) / video.height;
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
    last_.reset();
    return;
  }
  owner_.ShowCoordinates(*p);
  const Qt::MouseButtons held = pressed ? (event->buttons() | event->button()) : event->buttons();
  if (!(held & (Qt::LeftButton | Qt::RightButton))) {
    last_.reset();
    return;
  }
  const bool watch = (held & Qt::RightButton) || (event->modifiers() & Qt::ShiftModifier);
  owner_.PaintStroke(last_.value_or(*p), *p, watch ? kMaskWatched : kMaskIgnored);
  last_ = p;
}

void MaskPictureView::mousePressEvent(QMouseEvent* event) {
  last_.reset();
  Stroke(event, true);
}

void MaskPictureView::mouseMoveEvent(QMouseEvent* event) { Stroke(event, false); }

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
  settings_.grid_size = std::clamp(settings_.grid_size, kMinGridSize, kMaxGridSize);
  if (mask_ && (mask_->Width() != video_.width || mask_->Height() != video_.height)) mask_.reset();

  view_ = new MaskPictureView(*this, kPlaceholderArea);
  auto* transparent = new QCheckBox(QStringLiteral("&Transparent mask"), this);
  transparent->setChecked(settings_.transparent_mask);
  auto* show_grid = new QCheckBox(QStringLiteral("&Show grids"), this);
  show_grid->setChecked(settings_.display_grid);
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setRange(kMinGridSize, kMaxGridSize);
  slider_->setValue(settings_.grid_size);
  grid_edit_ = new QSpinBox(this);
  grid_edit_->setRange(kMinGridSize, kMaxGridSize);
  grid_edit_->setValue(settings_.grid_size);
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
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // The picture area: the video's size where the screen has room for the dialog around it.
  const PictureSize area = FitDialogPicture(*this, video_, kPlaceholderArea);
  view_->setFixedSize(area.width, area.height);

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
  connect(grid_edit_, &QSpinBox::valueChanged, this, [this](int v) { SetGridSize(v); });
  connect(clear_all, &QPushButton::clicked, this, [this] {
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
  settings_.grid_size = size;
  if (slider_->value() != size) slider_->setValue(size);
  if (grid_edit_->value() != size) grid_edit_->setValue(size);
  if (settings_.display_grid) view_->update();
}

void CMotionMaskDlg::OnFrame(std::span<const uint8_t> frame) {
  if (holder_.SetFrame(frame) == 1) view_->update();
}

void CMotionMaskDlg::PaintStroke(PicturePoint from, PicturePoint to, uint8_t value) {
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
    if (!shown.isNull()) return shown;
  }
  // Without a frame yet the mask shows over black.
  const BitmapInfoHeader black_header = Rgb24Header(video_);
  const std::vector<uint8_t> black(black_header.biSizeImage, 0);
  return ComposeLivePicture(black_header, black, mask, settings_.transparent_mask, work_);
}

}  // namespace halv
