/*
 * Builds the preferences window, fills it from the stored values and, on OK, reads the widgets
 * back into one form that is checked and stored. The constructor creates the widgets and their
 * lists first and sets the contents last, from a PreferencesForm; ReadForm is the reverse path.
 * The schedule and the IP-change mail settings have dialogs of their own, which work on copies
 * held here. On OK, accept either reports a refused field and stays open, or stores the two copies
 * beside the form's values and closes. Cancel discards the copies.
 */
#include "station/dialogs/preferences_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/language.h"
#include "common/string_table.h"
#include "station/dialogs/mail_ftp_dialogs.h"
#include "station/dialogs/schedule_dialog.h"

using namespace halv;

namespace {

constexpr int kFirstRendererText = 61356;  // "Default" ... "High Performance Display Card"
constexpr int kSelectFolderText = 61331;   // "Select a folder"

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

// The row of `combo` holding `name`, selected; no selection when it is none.
void SelectName(QComboBox* combo, const std::optional<std::string>& name) {
  // findText gives -1 for a name that is not in the list, which clears the selection just as a
  // missing name does.
  combo->setCurrentIndex(name ? combo->findText(Text(*name), Qt::MatchExactly) : -1);
}

std::optional<std::string> SelectedName(const QComboBox* combo) {
  // A disabled combo counts as no choice even if it shows a name. This matters for the audio
  // compressor, which is disabled when there is no audio device.
  if (!combo->isEnabled() || combo->currentIndex() < 0) return std::nullopt;
  return combo->currentText().toStdString();
}

// A label whose mnemonic moves the focus to `buddy`.
QLabel* BuddyLabel(const QString& text, QWidget* buddy) {
  // The label becomes a sibling of its buddy, so the buddy must already have been created with a
  // parent.
  auto* label = new QLabel(text, buddy->parentWidget());
  label->setBuddy(buddy);
  return label;
}

// A combo that stays narrow whatever names it lists.
void KeepNarrow(QComboBox* combo) {
  // With this policy the width follows the minimum contents length of 20 characters instead of the
  // longest item, so a long compressor name cannot widen the dialog.
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo->setMinimumContentsLength(20);
}

}  // namespace

// The schedule and the mail settings are copied so that their dialogs can edit them before OK is
// certain. show_message is used twice: exchange_ has to receive it before show_message_ moves it
// away, and the order in which the class declares the members decides that, not the order of this
// list.
CPreferencesDlg::CPreferencesDlg(PreferencesValues& values, const CompressorLists& lists,
                                 const CLanguage& language, ShowFieldMessage show_message,
                                 ChooseFolder choose_folder, QWidget* parent)
    : QDialog(parent),
      values_(values),
      exchange_(this, StationDataExchangeTexts(language), show_message),
      choose_folder_(std::move(choose_folder)),
      schedule_week_(values.schedule),
      ip_change_mail_copy_(values.ipChangeMail),
      language_(language),
      show_message_(std::move(show_message)) {
  setWindowTitle(QStringLiteral("Preferences"));

  // Record storage.
  auto* storage = new QGroupBox(QStringLiteral("Record storage"), this);
  storage_path_ = new QLineEdit(storage);
  // Qt applies this limit to text set by code as well as to typing, so a longer stored path would
  // be cut when it is loaded below.
  storage_path_->setMaxLength(static_cast<int>(kStoragePathMaxChars));
  storage_path_->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 36);
  auto* browse = new QToolButton(storage);
  browse->setText(QStringLiteral("..."));
  browse_ = browse;
  browse_->setToolTip(Text(language.LangTextById(kSelectFolderText)));
  min_free_ = new QLineEdit(storage);
  file_length_ = new QLineEdit(storage);
  recycle_ = new QCheckBox(QStringLiteral("Recycle the &storage when it is full"), storage);
  auto* folder_row = new QHBoxLayout;
  folder_row->addWidget(storage_path_, 1);
  folder_row->addWidget(browse_);
  auto* storage_form = new QFormLayout(storage);
  // QFormLayout makes a field the buddy of its text label when the field is a widget. Here it is a
  // layout, so the label is tied to the edit by hand or its mnemonic would do nothing.
  storage_form->addRow(BuddyLabel(QStringLiteral("Storage &folder:"), storage_path_), folder_row);
  storage_form->addRow(QStringLiteral("&Minimum free space (300..256000 M bytes):"), min_free_);
  storage_form->addRow(QStringLiteral("&Record file length (1..60 minutes):"), file_length_);
  storage_form->addRow(recycle_);

  // Recording.
  auto* recording = new QGroupBox(QStringLiteral("Recording"), this);
  recording_mode_ = new QComboBox(recording);
  // The row number itself is the recording mode: the constructor selects by it and ReadForm
  // returns it. Reordering these entries would change the meaning of stored modes.
  for (const auto& [key, id] :
       {std::pair{"IDS_STRING_NORMAL_RECORD", ostravane::IDS_STRING_NORMAL_RECORD},
        {"IDS_STRING_EVENT_RECORD", ostravane::IDS_STRING_EVENT_RECORD},
        {"IDS_STRING_SCHEDULE_NORMAL_RECORD", ostravane::IDS_STRING_SCHEDULE_NORMAL_RECORD},
        {"IDS_STRING_SCHEDULE_EVENT_RECORD", ostravane::IDS_STRING_SCHEDULE_EVENT_RECORD}})
    recording_mode_->addItem(Text(language.LangText(key, id)));
  record_audio_ = new QCheckBox(QStringLiteral("Record &audio"), recording);
  schedule_ = new QPushButton(QStringLiteral("Sc&hedule..."), recording);
  keep_last_state_ =
      new QCheckBox(QStringLiteral("&Keep the last recording and detection state"), recording);
  auto* mode_row = new QHBoxLayout;
  mode_row->addWidget(recording_mode_, 1);
  mode_row->addWidget(schedule_);
  auto* recording_form = new QFormLayout(recording);
  recording_form->addRow(BuddyLabel(QStringLiteral("Recording m&ode:"), recording_mode_), mode_row);
  recording_form->addRow(record_audio_);
  recording_form->addRow(keep_last_state_);

  // Compression.
  auto* compression = new QGroupBox(QStringLiteral("Compression"), this);
  video_compressor_ = new QComboBox(compression);
  KeepNarrow(video_compressor_);
  for (const std::string& name : lists.video) video_compressor_->addItem(Text(name));
  quality_ = new QSlider(Qt::Horizontal, compression);
  // The range must be set before the value: a new slider goes up to 99, so a quality of 100 set
  // first would be cut.
  quality_->setRange(kQualityLowest, kQualityHighest);
  quality_edit_ = new QLineEdit(compression);
  // The edit just mirrors the slider. It can neither be typed in nor take the focus, and ReadForm
  // takes the quality from the slider.
  quality_edit_->setReadOnly(true);
  quality_edit_->setFocusPolicy(Qt::NoFocus);
  quality_edit_->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
  audio_compressor_ = new QComboBox(compression);
  KeepNarrow(audio_compressor_);
  for (const std::string& name : lists.audio) audio_compressor_->addItem(Text(name));
  // Disabling the combo also makes SelectedName return no name for it on OK, whatever is listed.
  audio_compressor_->setEnabled(lists.has_audio_device);
  auto* quality_row = new QHBoxLayout;
  quality_row->addWidget(quality_, 1);
  quality_row->addWidget(quality_edit_);
  auto* compression_form = new QFormLayout(compression);
  compression_form->addRow(QStringLiteral("&Video compressor:"), video_compressor_);
  compression_form->addRow(BuddyLabel(QStringLiteral("&Quality (1..100):"), quality_), quality_row);
  compression_form->addRow(QStringLiteral("A&udio compressor:"), audio_compressor_);
  connect(quality_, &QSlider::valueChanged, quality_edit_,
          [this](int position) { quality_edit_->setText(QString::number(position)); });

  // Protection, mail and display.
  auto* other = new QGroupBox(QStringLiteral("Protection and display"), this);
  has_mask_ = new QCheckBox(QStringLiteral("&Password protection"), other);
  password_ = new QLineEdit(other);
  password_->setEchoMode(QLineEdit::Password);
  password_->setMaxLength(static_cast<int>(kPasswordMaxChars));
  ip_change_ = new QCheckBox(QStringLiteral("Notify an IP address change by &e-mail"), other);
  ip_change_mail_ = new QPushButton(QStringLiteral("E-mail se&ttings..."), other);
  renderer_ = new QComboBox(other);
  // The texts have consecutive ids, row i using 61356 + i, and the row number is the stored
  // choice. A new renderer needs its text at the next id and a larger kRendererRows.
  for (int i = 0; i < kRendererRows; ++i)
    renderer_->addItem(Text(language.LangTextById(kFirstRendererText + i)));
  auto* mail_row = new QHBoxLayout;
  mail_row->addWidget(ip_change_, 1);
  mail_row->addWidget(ip_change_mail_);
  auto* other_form = new QFormLayout(other);
  other_form->addRow(has_mask_);
  other_form->addRow(QStringLiteral("Pass&word:"), password_);
  other_form->addRow(mail_row);
  other_form->addRow(QStringLiteral("Video re&ndering:"), renderer_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CPreferencesDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CPreferencesDlg::reject);
  // clicked is inherited from QAbstractButton, so naming it through QPushButton works for this
  // tool button too.
  connect(browse_, &QPushButton::clicked, this, [this] { OnBrowseFolder(); });
  connect(schedule_, &QPushButton::clicked, this, [this] { OnSchedule(); });
  connect(ip_change_mail_, &QPushButton::clicked, this, [this] { OnIpChangeMail(); });

  auto* grid = new QGridLayout;
  grid->addWidget(storage, 0, 0, 1, 2);
  grid->addWidget(recording, 1, 0);
  grid->addWidget(compression, 1, 1);
  grid->addWidget(other, 2, 0, 1, 2);
  auto* top = new QVBoxLayout(this);
  top->addLayout(grid);
  top->addWidget(buttons);

  // The values.
  const PreferencesForm form = FormFromValues(values, lists);
  storage_path_->setText(Text(form.storage_path));
  min_free_->setText(Text(form.min_free_space));
  file_length_->setText(Text(form.file_length));
  recycle_->setChecked(form.recycle);
  SelectName(video_compressor_, form.video_compressor);
  SelectName(audio_compressor_, form.audio_compressor);
  quality_->setValue(form.quality);
  // Set explicitly because valueChanged is not emitted when the slider already stands at the
  // value, which would leave the edit empty.
  quality_edit_->setText(QString::number(form.quality));
  recording_mode_->setCurrentIndex(form.recording_mode);
  record_audio_->setChecked(form.record_audio);
  keep_last_state_->setChecked(form.keep_last_state);
  has_mask_->setChecked(form.has_mask);
  password_->setText(Text(form.password));
  ip_change_->setChecked(form.ip_change);
  renderer_->setCurrentIndex(form.renderer);
}

void CPreferencesDlg::OnBrowseFolder() {
  std::string folder;
  // Without a chooser the button does nothing. When the chooser returns false, the path in the
  // edit stays as it was.
  if (choose_folder_ && choose_folder_(folder)) storage_path_->setText(Text(folder));
}

void CPreferencesDlg::OnSchedule() {
  // The dialog gets the copy, not the stored values, so a changed schedule is still dropped if the
  // preferences are cancelled. Opening it again shows the edited copy.
  CScheduleDlg dialog(schedule_week_, this);
  dialog.exec();
}

void CPreferencesDlg::OnIpChangeMail() {
  // Works on the copy in the same way; accept stores it. The message callback is passed on so that
  // refusals there are shown by the same means as here.
  CEmailSettingsDlg dialog(ip_change_mail_copy_, CEmailSettingsDlg::Mode::kIpChangeMail, language_,
                           show_message_, this);
  dialog.exec();
}

PreferencesForm CPreferencesDlg::ReadForm() const {
  // Numbers stay as typed text here and nothing is checked; TakeForm does that, so a field with
  // nonsense in it can still be read and then refused.
  PreferencesForm form;
  form.storage_path = storage_path_->text().toStdString();
  form.min_free_space = min_free_->text().toStdString();
  form.file_length = file_length_->text().toStdString();
  form.recycle = recycle_->isChecked();
  form.video_compressor = SelectedName(video_compressor_);
  form.audio_compressor = SelectedName(audio_compressor_);
  form.quality = quality_->value();
  form.recording_mode = recording_mode_->currentIndex();
  form.record_audio = record_audio_->isChecked();
  form.has_mask = has_mask_->isChecked();
  form.password = password_->text().toStdString();
  form.ip_change = ip_change_->isChecked();
  form.keep_last_state = keep_last_state_->isChecked();
  form.renderer = renderer_->currentIndex();
  return form;
}

QWidget* CPreferencesDlg::FieldWidget(PreferencesField field) const {
  // Covers the four fields that a refusal can name. A new PreferencesField needs its case here, or
  // its message would be reported with a null widget.
  switch (field) {
    case PreferencesField::kStoragePath:
      return storage_path_;
    case PreferencesField::kMinFreeSpace:
      return min_free_;
    case PreferencesField::kFileLength:
      return file_length_;
    case PreferencesField::kPassword:
      return password_;
  }
  return nullptr;
}

void CPreferencesDlg::accept() {
  // The form is checked first and the two copies are stored after it passes, so a refused OK
  // leaves the stored schedule and mail settings alone. The copies keep the user's edits for the
  // next try.
  const std::optional<FormRefusal> refusal = TakeForm(ReadForm(), exchange_.Texts(), values_);
  if (refusal) {
    exchange_.Report(FieldWidget(refusal->field), FieldCheck{refusal->message});
    // Returning without calling QDialog::accept is what keeps the dialog open for a correction.
    return;
  }
  values_.schedule = schedule_week_;
  values_.ipChangeMail = ip_change_mail_copy_;
  QDialog::accept();
}
