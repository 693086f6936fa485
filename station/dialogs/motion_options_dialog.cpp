/*
 * Runs the window where motion thresholds are tuned against live video. Frames enter through
 * OnFrame, go through the detector's channel 1, and come out as bar fills, as samples for the two
 * countdowns and as a new picture. Sliders, entries and finished countdowns all lead to the same
 * thresholds in the detector, which change at once, while the short-motion settings wait for
 * accept(). Each handler compares its value with the detector's before acting, and this is what
 * stops the slider and the entry from calling each other without end.
 */
#include "station/dialogs/motion_options_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

#include "common/data_exchange.h"
#include "common/language.h"
#include "common/string_table.h"
#include "station/capture/motion_detector.h"
#include "station/dialogs/live_picture.h"

namespace halv {

namespace {

constexpr int kCountdownText = 61328;  // "Remain: %d secs"

const QColor kBarFill(0, 255, 0);
const QColor kBarEmpty(0, 0, 0);

}  // namespace

UpDownEdit::UpDownEdit(int lowest, int highest, QWidget* parent)
    : QAbstractSpinBox(parent), lowest_(lowest), highest_(highest) {
  setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  setAccelerated(true);
  // Room for the longest number, two spare digits and a fixed 28 pixels: a highest value of 255
  // reserves five zeros' width.
  const int digits = static_cast<int>(QString::number(highest).size()) + 2;
  setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * digits + 28);
}

// Writing the text emits the line edit's textChanged when it differs, so a number set here reaches
// the same handlers as typed input. The value is not checked against the limits.
void UpDownEdit::SetNumber(int value) { lineEdit()->setText(QString::number(value)); }

void UpDownEdit::stepBy(int steps) {
  const std::optional<long long> now = ParseInteger(lineEdit()->text().toStdString());
  // Stepping starts from the nearest valid number. In a 0..255 entry, "300" counts as 255, so one
  // step down gives 254; text that is no number counts as the lowest value, so one step up gives
  // 1.
  const long long from = now ? std::clamp<long long>(*now, lowest_, highest_) : lowest_;
  SetNumber(static_cast<int>(std::clamp<long long>(from + steps, lowest_, highest_)));
}

QAbstractSpinBox::StepEnabled UpDownEdit::stepEnabled() const {
  // Both arrows stay enabled because text outside the limits may be standing in the entry; stepBy
  // stops at the ends by clamping.
  return StepUpEnabled | StepDownEnabled;
}

MotionBar::MotionBar(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(1);
  setMinimumHeight(14);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MotionBar::SetFill(uint64_t part, uint64_t whole) {
  // OnFrame leads here for both bars, so an unchanged fill returns early and costs no repaint.
  if (part == part_ && whole == whole_) return;
  part_ = part;
  whole_ = whole;
  update();
}

// Measured inside the sunken frame, so a full bar ends at the frame's inner edge.
int MotionBar::FillWidth() const { return BarFillWidth(contentsRect().width(), part_, whole_); }

void MotionBar::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  const QRect bar = contentsRect();
  const int fill = FillWidth();
  // The two rectangles meet at left + fill and together cover the whole bar, so nothing of an
  // earlier fill is left over.
  painter.fillRect(QRect(bar.left(), bar.top(), fill, bar.height()), kBarFill);
  painter.fillRect(QRect(bar.left() + fill, bar.top(), bar.width() - fill, bar.height()),
                   kBarEmpty);
}

OptionsPictureView::OptionsPictureView(CMotionOptionsDlg& owner, PictureSize area)
    : QWidget(&owner), owner_(owner) {
  SetArea(area);
}

void OptionsPictureView::SetArea(PictureSize area) {
  area_ = area;
  // The widget is larger than the picture by one frame width on each side; paintEvent draws the
  // picture at that same offset, so the two must change together.
  setFixedSize(area.width + 2 * kFrameWidth, area.height + 2 * kFrameWidth);
  update();
}

void OptionsPictureView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintSunkenFrame(painter, rect());
  const QImage picture = owner_.Composed();
  // Composed gives a null image until a frame is held; only the sunken frame is drawn then.
  if (picture.isNull()) return;
  // Stretched pixel by pixel, without smoothing.
  painter.drawImage(QRect(kFrameWidth, kFrameWidth, area_.width, area_.height), picture);
}

CMotionOptionsDlg::CMotionOptionsDlg(CMotionDetector& detector, const MotionVideoFormat& format,
                                     const MotionOptions& options, const CLanguage& language,
                                     ShowFieldMessage show_message, QWidget* parent)
    : QDialog(parent),
      detector_(detector),
      options_(options),
      exchange_(this, StationDataExchangeTexts(language), std::move(show_message)),
      level_message_(
          language.LangText("IDS_MSG_ERR_MOTION_VALUE", ostravane::IDS_MSG_ERR_MOTION_VALUE)),
      volume_message_(
          language.LangText("IDS_MSG_ERR_MOTION_VOLUME", ostravane::IDS_MSG_ERR_MOTION_VOLUME)),
      countdown_format_(language.LangTextById(kCountdownText)) {
  setWindowTitle(QStringLiteral("Motion Detection Options"));
  // The holder needs the format before the first OnFrame, since frames arrive as raw bytes without
  // one.
  holder_.SetFormat(format.subtype, format.header);

  view_ = new OptionsPictureView(*this, kPlaceholderArea);

  level_slider_ = new QSlider(Qt::Horizontal, this);
  level_slider_->setObjectName(QStringLiteral("level_slider"));
  level_slider_->setRange(0, kMaxLevelThreshold);
  level_edit_ = new UpDownEdit(0, kMaxLevelThreshold, this);
  level_edit_->setObjectName(QStringLiteral("level_edit"));
  auto* level_label = new QLabel(QStringLiteral("&Motion level threshold: (0..255)"), this);
  level_label->setBuddy(level_edit_);
  auto* level_button = new QPushButton(QStringLiteral("&Detect"), this);
  level_button->setObjectName(QStringLiteral("detect_level"));
  auto* level_status = new QLabel(this);
  level_status->setObjectName(QStringLiteral("level_countdown"));
  level_bar_ = new MotionBar(this);
  level_bar_->setObjectName(QStringLiteral("level_bar"));

  volume_slider_ = new QSlider(Qt::Horizontal, this);
  volume_slider_->setObjectName(QStringLiteral("volume_slider"));
  volume_slider_->setRange(0, kMaxVolumeThreshold);
  volume_edit_ = new UpDownEdit(0, kMaxVolumeThreshold, this);
  volume_edit_->setObjectName(QStringLiteral("volume_edit"));
  auto* volume_label = new QLabel(QStringLiteral("Motion &volume threshold: (0..100)"), this);
  volume_label->setBuddy(volume_edit_);
  auto* volume_button = new QPushButton(QStringLiteral("D&etect"), this);
  volume_button->setObjectName(QStringLiteral("detect_volume"));
  auto* volume_status = new QLabel(this);
  volume_status->setObjectName(QStringLiteral("volume_countdown"));
  volume_bar_ = new MotionBar(this);
  volume_bar_->setObjectName(QStringLiteral("volume_bar"));

  ignore_short_ = new QCheckBox(QStringLiteral("&Ignore short motion (1..60 seconds)"), this);
  ignore_short_->setObjectName(QStringLiteral("ignore_short"));
  short_length_ = new UpDownEdit(kMinShortMotion, kMaxShortMotion, this);
  short_length_->setObjectName(QStringLiteral("short_length"));

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("ok"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cancel"));

  // The countdown texts take their room from the start, so the rows do not jump.
  const QString widest = QString::fromStdString(FormatNumbers(countdown_format_, 5));
  for (QLabel* status : {level_status, volume_status})
    status->setMinimumWidth(status->fontMetrics().horizontalAdvance(widest) + 4);

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addStretch();

  auto* controls = new QGridLayout;
  controls->setColumnStretch(0, 1);
  controls->addWidget(level_label, 0, 0, 1, 4);
  controls->addWidget(level_slider_, 1, 0);
  controls->addWidget(level_edit_, 1, 1);
  controls->addWidget(level_button, 1, 2);
  controls->addWidget(level_status, 1, 3);
  controls->addWidget(level_bar_, 2, 0, 1, 4);
  controls->setRowMinimumHeight(3, 8);
  controls->addWidget(volume_label, 4, 0, 1, 4);
  controls->addWidget(volume_slider_, 5, 0);
  controls->addWidget(volume_edit_, 5, 1);
  controls->addWidget(volume_button, 5, 2);
  controls->addWidget(volume_status, 5, 3);
  controls->addWidget(volume_bar_, 6, 0, 1, 4);
  controls->setRowMinimumHeight(7, 8);
  auto* short_row = new QHBoxLayout;
  short_row->addWidget(ignore_short_);
  short_row->addWidget(short_length_);
  short_row->addStretch();
  controls->addLayout(short_row, 8, 0, 1, 4);

  auto* layout = new QGridLayout(this);
  layout->addWidget(view_, 0, 0);
  layout->addLayout(buttons, 0, 1, 2, 1);
  layout->addLayout(controls, 1, 0);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // The picture area: the video's size where the screen has room for the dialog around it.
  view_->SetArea(FitDialogPicture(*this, {format.header.biWidth, std::abs(format.header.biHeight)},
                                  kPlaceholderArea));

  // The test channel's thresholds and the short-motion settings.
  level_slider_->setValue(detector_.GetValueThreshold(1));
  level_edit_->SetNumber(detector_.GetValueThreshold(1));
  volume_slider_->setValue(static_cast<int>(detector_.GetVolumeThreshold(1)));
  volume_edit_->SetNumber(static_cast<int>(detector_.GetVolumeThreshold(1)));
  ignore_short_->setChecked(options_.ignore_short_motion);
  short_length_->SetNumber(options_.short_motion_length);

  // The timers get no interval here; StartDetect gives it when a countdown begins. As children of
  // the dialog they are deleted with it.
  for (Detect* d : {&level_detect_, &volume_detect_}) {
    d->timer = new QTimer(this);
    d->timer->setTimerType(Qt::CoarseTimer);
  }
  // Each Detect ties a countdown to its own label and entry, so StartDetect and DetectTick serve
  // both thresholds with the same code.
  level_detect_.status = level_status;
  level_detect_.edit = level_edit_;
  volume_detect_.status = volume_status;
  volume_detect_.edit = volume_edit_;

  connect(ok, &QPushButton::clicked, this, &CMotionOptionsDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &CMotionOptionsDlg::reject);
  connect(level_slider_, &QSlider::valueChanged, this, &CMotionOptionsDlg::LevelSliderMoved);
  connect(volume_slider_, &QSlider::valueChanged, this, &CMotionOptionsDlg::VolumeSliderMoved);
  // textChanged is used, not textEdited, because it also fires for text set by code. The arrows
  // and the detection result rely on that to reach the detector.
  connect(level_edit_->Edit(), &QLineEdit::textChanged, this, &CMotionOptionsDlg::LevelEdited);
  connect(volume_edit_->Edit(), &QLineEdit::textChanged, this, &CMotionOptionsDlg::VolumeEdited);
  connect(level_button, &QPushButton::clicked, this, [this] { StartDetect(level_detect_); });
  connect(volume_button, &QPushButton::clicked, this, [this] { StartDetect(volume_detect_); });
  connect(level_detect_.timer, &QTimer::timeout, this, [this] { DetectTick(level_detect_); });
  connect(volume_detect_.timer, &QTimer::timeout, this, [this] { DetectTick(volume_detect_); });
  // Draws the bars from what the detector already holds, before any frame arrives.
  UpdateBars();
}

CMotionOptionsDlg::~CMotionOptionsDlg() = default;

void CMotionOptionsDlg::LevelSliderMoved(int position) {
  if (position == detector_.GetValueThreshold(1)) return;
  // The detector is set before the entry. SetNumber then triggers LevelEdited, which finds the
  // value already in place and returns, so the slider is not moved a second time.
  detector_.SetValueThreshold(1, static_cast<uint8_t>(position));
  level_edit_->SetNumber(position);
}

void CMotionOptionsDlg::VolumeSliderMoved(int position) {
  // The detector keeps the volume as an unsigned number, hence the casts; the slider's range
  // starts at 0, so none of them meets a negative position.
  if (static_cast<uint32_t>(position) == detector_.GetVolumeThreshold(1)) return;
  detector_.SetVolumeThreshold(1, static_cast<uint32_t>(position));
  volume_edit_->SetNumber(position);
}

// Runs on each change of the text, not when the entry is finished. Typing 300 over the old number
// therefore sets 3, then 30, and is refused at 300, after which the entry shows 30 again.
void CMotionOptionsDlg::LevelEdited() {
  const ThresholdEntry entry =
      ReadThresholdEdit(level_edit_->Edit()->text().toStdString(), kMaxLevelThreshold);
  if (entry.kind == ThresholdEntry::Kind::kOutOfRange) {
    exchange_.Report(level_edit_->Edit(), FieldCheck{level_message_});
    // Putting the accepted number back calls this method once more; that call sees the detector's
    // own value and stops without a second message.
    level_edit_->SetNumber(detector_.GetValueThreshold(1));
    return;
  }
  // Text that is neither a value nor out of range is left standing, so the user can go on typing
  // while the detector keeps its last threshold.
  if (entry.kind != ThresholdEntry::Kind::kValue || entry.value == detector_.GetValueThreshold(1))
    return;
  detector_.SetValueThreshold(1, static_cast<uint8_t>(entry.value));
  level_slider_->setValue(entry.value);
}

void CMotionOptionsDlg::VolumeEdited() {
  const ThresholdEntry entry =
      ReadThresholdEdit(volume_edit_->Edit()->text().toStdString(), kMaxVolumeThreshold);
  // Handled as in LevelEdited, with the volume's own limit and message: the refused text is
  // reported first and then replaced by the threshold still in force.
  if (entry.kind == ThresholdEntry::Kind::kOutOfRange) {
    exchange_.Report(volume_edit_->Edit(), FieldCheck{volume_message_});
    volume_edit_->SetNumber(static_cast<int>(detector_.GetVolumeThreshold(1)));
    return;
  }
  if (entry.kind != ThresholdEntry::Kind::kValue ||
      static_cast<uint32_t>(entry.value) == detector_.GetVolumeThreshold(1))
    return;
  detector_.SetVolumeThreshold(1, static_cast<uint32_t>(entry.value));
  volume_slider_->setValue(entry.value);
}

void CMotionOptionsDlg::StartDetect(Detect& detect) {
  // The countdown starts first because the label text and the cursor are both worked out from its
  // state. Pressing the button again during a run starts the countdown and the timer over. The two
  // detections are independent and may run side by side.
  detect.countdown.Start();
  detect.timer->start(detect_period_ms_);
  detect.status->setText(
      QString::fromStdString(CountdownText(countdown_format_, detect.countdown)));
  UpdateCursor();
}

void CMotionOptionsDlg::DetectTick(Detect& detect) {
  // Tick yields a number only when the countdown is over; until then just the remaining time
  // changes. The label is refreshed before the test, so it is also brought up to date on the last
  // tick.
  const std::optional<int> result = detect.countdown.Tick();
  detect.status->setText(
      QString::fromStdString(CountdownText(countdown_format_, detect.countdown)));
  if (!result) return;
  // The timer stops before the result is handed on, so no further tick can arrive while the entry
  // is processing it.
  detect.timer->stop();
  UpdateCursor();
  // Through the edit, so the value is taken (and checked) as if typed.
  detect.edit->SetNumber(*result);
}

void CMotionOptionsDlg::UpdateCursor() {
  // The wait cursor belongs to both detections. If the level finishes while the volume is still
  // counting, busy stays true and the cursor is left alone; it goes back when the second one ends.
  const bool busy = level_detect_.countdown.Running() || volume_detect_.countdown.Running();
  if (busy == wait_cursor_) return;
  wait_cursor_ = busy;
  if (busy) {
    setCursor(Qt::WaitCursor);
  } else {
    unsetCursor();
  }
}

void CMotionOptionsDlg::UpdateBars() {
  level_bar_->SetFill(detector_.GetLevel(1), kMaxLevelThreshold);
  uint32_t percent = 0;
  uint32_t hundredths = 0;
  detector_.GetVolume(1, &percent, &hundredths);
  // The volume comes as whole percent plus hundredths and is joined into hundredths of a percent:
  // 12 and 34 make 1234 of 10000, so the bar moves in finer steps than the threshold.
  volume_bar_->SetFill(uint64_t{percent} * 100 + hundredths, 10000);
}

void CMotionOptionsDlg::OnFrame(std::span<const uint8_t> frame) {
  // A frame the holder does not take must not reach the detector or the countdowns, or the numbers
  // would belong to a picture that is not shown.
  if (holder_.SetFrame(frame) != 1) return;
  detector_.Detect(1, frame);
  // Detect has to run before this, as the level and volume read here are its results. The
  // countdowns are fed whether or not a detection is running.
  level_detect_.countdown.Observe(detector_.GetLevel(1));
  uint32_t percent = 0;
  uint32_t hundredths = 0;
  detector_.GetVolume(1, &percent, &hundredths);
  // Only the whole percent is observed, since the threshold entry takes whole numbers: 12 percent
  // and 34 hundredths count as 12.
  volume_detect_.countdown.Observe(static_cast<int>(percent));
  UpdateBars();
  view_->update();
}

QImage CMotionOptionsDlg::Composed() {
  const BitmapInfoHeader* format = holder_.GetDisplayFormat();
  const std::span<const uint8_t> rgb = holder_.GetRGB24();
  if (format == nullptr || rgb.empty()) return {};
  // The mask is fetched from the detector for each picture, so the view shows the one held there
  // and not a copy kept by the dialog.
  const std::optional<MotionMask>& mask = detector_.Mask();
  return ComposeLivePicture(*format, rgb, mask ? &*mask : nullptr, true, work_);
}

void CMotionOptionsDlg::accept() {
  int length = 0;
  // The length is checked even when the box is not ticked. On failure the method returns with
  // options_ untouched and the dialog open.
  if (!exchange_.Integer(short_length_->Edit(), kMinShortMotion, kMaxShortMotion, length)) return;
  options_.short_motion_length = length;
  options_.ignore_short_motion = ignore_short_->isChecked();
  QDialog::accept();
}

void CMotionOptionsDlg::done(int result) {
  // QDialog's accept() and reject() both end in done(), so this one place stops the timers however
  // the dialog is closed, and no tick reaches a finished dialog.
  for (Detect* d : {&level_detect_, &volume_detect_}) d->timer->stop();
  // UpdateCursor would not do here: stopping a timer leaves its countdown as it was, so Running()
  // could still report true and keep the wait cursor.
  if (wait_cursor_) {
    wait_cursor_ = false;
    unsetCursor();
  }
  QDialog::done(result);
}

}  // namespace halv
