/*
 * Puts the preference controls together in code, fills them from the caller's values by way of a
 * ViewerPreferencesForm, and on OK gathers them into such a form again for checking and storing.
 * Until then the edits live in the widgets alone, so Cancel has nothing to undo. The folder, file,
 * sound and message steps are functions passed in; the constructor fills in the two pickers when
 * they are empty. A refused form keeps the dialog open and names the widget at fault.
 */
#include "viewer/ui/remote_preferences_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/data_exchange.h"
#include "common/language.h"
#include "ui_common/folder_chooser.h"

using namespace halv;
using namespace halv::lindqvar;

namespace {

// A plain text field: the length is capped at 11 characters but no validator is set, so letters or
// a number outside the range in the label can be typed. The text is judged when accept() hands it
// on.
QLineEdit* NumberEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setMaxLength(11);
  edit->setMaximumWidth(90);
  return edit;
}

// The fixed policy holds the button at its size hint, so spare width goes to the edit beside it.
QPushButton* SmallButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return button;
}

}  // namespace

// The function parameters are moved into members, so the body has to use choose_folder_,
// choose_file_ and play_; the parameters themselves are spent by then.
CRemotePreferencesDlg::CRemotePreferencesDlg(RemotePreferencesValues& values,
                                             const CLanguage& language,
                                             ShowFieldMessage show_message,
                                             ChooseFolder choose_folder, ChooseFile choose_file,
                                             PlaySoundFile play, QWidget* parent)
    : QDialog(parent),
      values_(values),
      language_(language),
      show_message_(std::move(show_message)),
      choose_folder_(std::move(choose_folder)),
      choose_file_(std::move(choose_file)),
      play_(std::move(play)) {
  setWindowTitle(QStringLiteral("Preferences"));
  // Calling an empty std::function throws std::bad_function_call, so both pickers get their
  // fallback here, before a button exists that could reach them.
  if (!choose_folder_)
    choose_folder_ = [](std::string& out) { return BrowseForFolder(out, kSelectFolderTitle); };
  if (!choose_file_)
    choose_file_ = [this](std::string& path) {
      // The dialog is the parent of the file box, and the field's present text is where browsing
      // starts.
      const QString chosen = QFileDialog::getOpenFileName(
          this, QString(), QString::fromStdString(path), QStringLiteral("WAV (*.wav);;All (*.*)"));
      // Cancel yields a null string, which also counts as empty. Returning before the assignment
      // leaves `path` as it was.
      if (chosen.isEmpty()) return false;
      path = chosen.toStdString();
      return true;
    };

  auto* storage = new QGroupBox(QStringLiteral("&Record storage:"), this);
  folder_ = new QLineEdit(storage);
  folder_->setMinimumWidth(280);
  folder_button_ = SmallButton(QStringLiteral("..."), storage);
  recycle_ = new QCheckBox(QStringLiteral("Rec&ycle storage"), storage);
  min_free_ = NumberEdit(storage);
  auto* folder_label = new QLabel(QStringLiteral("&Folder:"), storage);
  // The "&" in a label's text needs a buddy: without it Alt+F would have no field to move the
  // focus to.
  folder_label->setBuddy(folder_);
  auto* min_free_label =
      new QLabel(QStringLiteral("&Minimum free space [400..256000 M bytes]:"), storage);
  min_free_label->setBuddy(min_free_);
  // Three columns: label, edit, button. The check box spans all three, and the long free-space
  // label spans two so that its number field falls under the "..." button.
  auto* storage_grid = new QGridLayout(storage);
  storage_grid->addWidget(folder_label, 0, 0);
  storage_grid->addWidget(folder_, 0, 1);
  storage_grid->addWidget(folder_button_, 0, 2);
  storage_grid->addWidget(recycle_, 1, 0, 1, 3);
  storage_grid->addWidget(min_free_label, 2, 0, 1, 2);
  storage_grid->addWidget(min_free_, 2, 2);

  auto* recording = new QGroupBox(QStringLiteral("&Video recording:"), this);
  record_mode_ = new QComboBox(recording);
  // The order of the items is data: accept() passes on just the index, 0 for round-the-clock and 1
  // for event recording. Sorting or inserting items would change what a stored mode means.
  record_mode_->addItem(QString::fromStdString(
      language.LangText("IDS_STRING_ROUNDCLOCK_RECORD", IDS_STRING_ROUNDCLOCK_RECORD)));
  record_mode_->addItem(QString::fromStdString(
      language.LangText("IDS_STRING_EVENT_RECORD", IDS_STRING_EVENT_RECORD)));
  file_length_ = NumberEdit(recording);
  auto* recording_form = new QFormLayout(recording);
  // This addRow overload makes the label itself and sets its buddy, so no setBuddy call is needed
  // here.
  recording_form->addRow(QStringLiteral("M&ode:"), record_mode_);
  recording_form->addRow(QStringLiteral("Recor&d file length [5..60 minutes]:"), file_length_);

  auto* notify = new QGroupBox(QStringLiteral("&Event notification:"), this);
  alarm_ = new QCheckBox(QStringLiteral("&Sound alarm"), notify);
  alarm_file_ = new QLineEdit(notify);
  alarm_button_ = SmallButton(QStringLiteral("..."), notify);
  play_button_ = SmallButton(QStringLiteral("&Play"), notify);
  // An empty player turns into false and greys the button. A disabled button emits no click, so
  // the handler at the end does not run without a player.
  play_button_->setEnabled(static_cast<bool>(play_));
  show_up_ = new QCheckBox(QStringLiteral("S&how up program"), notify);
  auto* notify_grid = new QGridLayout(notify);
  notify_grid->addWidget(alarm_, 0, 0, 1, 3);
  notify_grid->addWidget(alarm_file_, 1, 0);
  notify_grid->addWidget(alarm_button_, 1, 1);
  notify_grid->addWidget(play_button_, 1, 2);
  notify_grid->addWidget(show_up_, 2, 0, 1, 3);

  timeout_ = NumberEdit(this);
  // Made without a parent; addLayout below hands it to the dialog's main layout, which then owns
  // it.
  auto* timeout_row = new QHBoxLayout;
  auto* timeout_label = new QLabel(QStringLiteral("&Connection timeout [1..300 seconds]:"), this);
  timeout_label->setBuddy(timeout_);
  timeout_row->addWidget(timeout_label);
  timeout_row->addWidget(timeout_);
  timeout_row->addStretch(1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // accept() is virtual, so OK runs the checking override below. Cancel goes to QDialog's reject()
  // and leaves `values` untouched.
  connect(buttons, &QDialogButtonBox::accepted, this, &CRemotePreferencesDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CRemotePreferencesDlg::reject);
  auto* top = new QVBoxLayout(this);
  top->addWidget(storage);
  top->addWidget(recording);
  top->addWidget(notify);
  top->addLayout(timeout_row);
  top->addWidget(buttons);

  // The numbers come as text already, so the dialog does no formatting or parsing of its own;
  // accept() sends the same struct the other way.
  const ViewerPreferencesForm form = ViewerPreferencesFormFrom(values);
  folder_->setText(QString::fromStdString(form.folder));
  recycle_->setChecked(form.recycle);
  min_free_->setText(QString::fromStdString(form.min_free_space));
  record_mode_->setCurrentIndex(form.record_mode_item);
  file_length_->setText(QString::fromStdString(form.file_length));
  alarm_->setChecked(form.sound_alarm);
  alarm_file_->setText(QString::fromStdString(form.alarm_file));
  show_up_->setChecked(form.show_up);
  timeout_->setText(QString::fromStdString(form.timeout));

  connect(folder_button_, &QPushButton::clicked, this, [this] {
    // The typed text goes in as the starting value, and the field is rewritten on a true result
    // alone, so a cancelled choice keeps what the user typed.
    std::string folder = folder_->text().toStdString();
    if (ApplyFolderChoice(choose_folder_, folder)) folder_->setText(QString::fromStdString(folder));
  });
  connect(alarm_button_, &QPushButton::clicked, this, [this] {
    std::string path = alarm_file_->text().toStdString();
    if (choose_file_(path)) alarm_file_->setText(QString::fromStdString(path));
  });
  // Reads the field at the moment of the click, so a sound can be tried before OK stores it.
  connect(play_button_, &QPushButton::clicked, this,
          [this] { PlayAlarmFile(alarm_file_->text().toStdString(), play_); });
}

// Ties a refused field to its widget for accept(). There is no default label, so a compiler that
// warns about unhandled enumerators points here when a field is added; a value outside the enum
// gives null.
QWidget* CRemotePreferencesDlg::FieldWidget(ViewerPreferencesField field) const {
  switch (field) {
    case ViewerPreferencesField::kFolder:
      return folder_;
    case ViewerPreferencesField::kTimeout:
      return timeout_;
    case ViewerPreferencesField::kMinFreeSpace:
      return min_free_;
    case ViewerPreferencesField::kFileLength:
      return file_length_;
    case ViewerPreferencesField::kAlarmFile:
      return alarm_file_;
  }
  return nullptr;
}

// Collects the controls into one form and leaves the verdict to TakeViewerPreferencesForm, which
// gets the caller's own object through values_.
void CRemotePreferencesDlg::accept() {
  ViewerPreferencesForm form;
  form.folder = folder_->text().toStdString();
  form.recycle = recycle_->isChecked();
  form.min_free_space = min_free_->text().toStdString();
  form.record_mode_item = record_mode_->currentIndex();
  form.file_length = file_length_->text().toStdString();
  form.sound_alarm = alarm_->isChecked();
  form.alarm_file = alarm_file_->text().toStdString();
  form.show_up = show_up_->isChecked();
  form.timeout = timeout_->text().toStdString();
  const auto refusal =
      TakeViewerPreferencesForm(form, StationDataExchangeTexts(language_), values_);
  if (refusal) {
    // For a refused kFileLength, say, FieldWidget gives the file length edit. Returning without
    // QDialog::accept() keeps the dialog open with the typed texts still in place.
    ReportRefusedField(this, FieldWidget(refusal->field), refusal->message, show_message_);
    return;
  }
  QDialog::accept();
}
