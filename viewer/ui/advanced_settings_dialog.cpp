/*
 * Builds a dialog with two lists and a slider, and moves settings between these controls and the
 * values through an AdvancedForm. The constructor fills the lists and sets the slider's range
 * before it selects the current settings. OK runs accept, which reads the controls back into a
 * form and hands it to TakeAdvancedForm; Cancel goes to reject and skips that step.
 */
#include "viewer/ui/advanced_settings_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include "common/language.h"
#include "viewer/core/advanced_form.h"

using namespace halv::lindqvar;

CAdvancedSettingsDlg::CAdvancedSettingsDlg(AdvanceValues& values, const CLanguage& language,
                                           QWidget* parent)
    : QDialog(parent), values_(values) {
  setWindowTitle(QStringLiteral("Advanced Settings"));
  // Captures the language by reference, which is enough because the lambda is used only inside the
  // constructor. The texts are therefore fixed once the dialog is built.
  const auto text = [&language](const char* key, int id) {
    return QString::fromStdString(language.LangText(key, id));
  };

  video_size_ = new QComboBox(this);
  // The form carries the item's position, not its text, so the order of these two additions is
  // part of the meaning of size_item.
  video_size_->addItem(text("IDS_STRING_FULL_VIDEO_SIZE", IDS_STRING_FULL_VIDEO_SIZE));
  video_size_->addItem(text("IDS_STRING_HALF_VIDEO_SIZE", IDS_STRING_HALF_VIDEO_SIZE));
  auto* size_label = new QLabel(QStringLiteral("&Video size:"), this);
  // The ampersand in the label makes a shortcut key, and the buddy is the control that receives
  // the focus when it is pressed.
  size_label->setBuddy(video_size_);

  quality_ = new QSlider(Qt::Horizontal, this);
  quality_->setRange(kSliderLowest, kSliderHighest);
  quality_->setTickPosition(QSlider::TicksBelow);
  quality_->setTickInterval(1);
  quality_->setMinimumWidth(240);
  auto* quality_label = new QLabel(QStringLiteral("Video &quality :"), this);
  quality_label->setBuddy(quality_);
  // Equal stretches spread the three words over the row. It shares the slider's grid column, so
  // they line up with its left end, middle and right end.
  auto* ends = new QHBoxLayout;
  ends->addWidget(new QLabel(QStringLiteral("Normal"), this));
  ends->addStretch(1);
  ends->addWidget(new QLabel(QStringLiteral("Good"), this));
  ends->addStretch(1);
  ends->addWidget(new QLabel(QStringLiteral("Best"), this));

  frame_rate_ = new QComboBox(this);
  // An item's index equals its position in kFrameRateTexts, and rate_item relies on that.
  for (const RateText& rate : kFrameRateTexts) frame_rate_->addItem(text(rate.key, rate.id));
  auto* rate_label = new QLabel(QStringLiteral("&Frame rate:"), this);
  rate_label->setBuddy(frame_rate_);

  auto* note = new QLabel(QStringLiteral("Note:\nThe half video size is effective when the remote "
                                         "video size is larger than or equal to 640x480."),
                          this);
  note->setWordWrap(true);

  auto* grid = new QGridLayout;
  grid->addWidget(size_label, 0, 0);
  grid->addWidget(video_size_, 0, 1);
  grid->addWidget(quality_label, 1, 0);
  grid->addWidget(quality_, 1, 1);
  grid->addLayout(ends, 2, 1);
  grid->addWidget(rate_label, 3, 0);
  grid->addWidget(frame_rate_, 3, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CAdvancedSettingsDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CAdvancedSettingsDlg::reject);
  auto* top = new QVBoxLayout(this);
  top->addLayout(grid);
  top->addWidget(note);
  top->addWidget(buttons);

  // Must follow the filling above: a combo box without items ignores setCurrentIndex, and a slider
  // clamps setValue to the range it has at that moment.
  const AdvancedForm form = AdvancedFormFrom(values);
  video_size_->setCurrentIndex(form.size_item);
  quality_->setValue(form.slider_position);
  frame_rate_->setCurrentIndex(form.rate_item);
}

void CAdvancedSettingsDlg::accept() {
  AdvancedForm form;
  form.size_item = video_size_->currentIndex();
  form.slider_position = quality_->value();
  form.rate_item = frame_rate_->currentIndex();
  // Done before the base accept, which closes the dialog with the Accepted result.
  TakeAdvancedForm(form, values_);
  QDialog::accept();
}
