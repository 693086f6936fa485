/*
 * Shows a set of event actions as check boxes and edits and writes them back in one go when
 * accepted. The constructor fills the widgets and takes private copies of the mail and FTP
 * accounts; the settings buttons edit those copies through sub-dialogs, and accept() gathers
 * widgets and copies into the caller's values. Sound preview runs beside this: OnPlay() starts or
 * stops the player, OnSoundEnded() is its callback, and the Play button's checked state stands for
 * a running sound.
 */
#include "station/dialogs/event_notify_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/language.h"
#include "station/dialogs/mail_ftp_dialogs.h"
#include "station/dialogs/notification_form.h"

using namespace halv;

namespace {

// Asks again until the box is cancelled or the choice is acceptable. `path` changes only on
// success, so after a refused program the box starts again from the path it was first given.
bool FileOpenBox(QWidget* owner, CEventNotifyDlg::FileKind kind, std::string& path) {
  // No file extension marks a program on Linux: any file, and only an executable one is taken.
  const bool sound = kind == CEventNotifyDlg::FileKind::kAlarmSound;
  const QString filters =
      sound ? QStringLiteral("WAV(*.wav);;All(*.*)") : QStringLiteral("Programs (*);;All(*.*)");
  for (;;) {
    const QString chosen =
        QFileDialog::getOpenFileName(owner, QString(), QString::fromStdString(path), filters);
    if (chosen.isEmpty()) return false;
    if (sound || QFileInfo(chosen).isExecutable()) {
      path = chosen.toStdString();
      return true;
    }
  }
}

}  // namespace

CEventNotifyDlg::CEventNotifyDlg(NotificationValues& values, const CLanguage& language,
                                 ShowFieldMessage show_message, ChooseFile choose_file,
                                 MakeSoundPreview make_sound, QWidget* parent)
    : QDialog(parent),
      values_(values),
      language_(language),
      show_message_(std::move(show_message)),
      choose_file_(std::move(choose_file)),
      make_sound_(std::move(make_sound)),
      mail_(values.mail),
      ftp_(values.ftp) {
  setWindowTitle(QStringLiteral("Event Notification"));
  // With a default in place, OnBrowse() can call choose_file_ without testing it.
  if (!choose_file_)
    choose_file_ = [this](FileKind kind, std::string& path) {
      return FileOpenBox(this, kind, path);
    };

  auto* sound = new QGroupBox(QStringLiteral("Alarm"), this);
  alarm_ = new QCheckBox(QStringLiteral("&Sound alarm"), sound);
  alarm_file_ = new QLineEdit(QString::fromStdString(values.sAlarmFile), sound);
  // The edit enforces the length itself, so accept() takes the text without checking it.
  alarm_file_->setMaxLength(static_cast<int>(kAlarmFileChars));
  alarm_file_->setMinimumWidth(300);
  alarm_browse_ = new QPushButton(QStringLiteral("..."), sound);
  play_ = new QPushButton(QStringLiteral("&Play"), sound);
  // Down while the sound plays; a press then stops it.
  play_->setCheckable(true);
  // Without a factory the button stays off, which is what lets OnPlay() call make_sound_ untested.
  play_->setEnabled(static_cast<bool>(make_sound_));
  loop_ = new QCheckBox(QStringLiteral("&Loop playback"), sound);
  auto* sound_grid = new QGridLayout(sound);
  sound_grid->addWidget(alarm_, 0, 0, 1, 3);
  sound_grid->addWidget(alarm_file_, 1, 0);
  sound_grid->addWidget(alarm_browse_, 1, 1);
  sound_grid->addWidget(play_, 1, 2);
  sound_grid->addWidget(loop_, 2, 0, 1, 3);

  auto* send = new QGroupBox(QStringLiteral("Notification"), this);
  email_ = new QCheckBox(QStringLiteral("&E-mail notification"), send);
  email_settings_ = new QPushButton(QStringLiteral("Se&ttings..."), send);
  ftp_check_ = new QCheckBox(QStringLiteral("&Ftp event snapshots"), send);
  ftp_settings_ = new QPushButton(QStringLiteral("Setti&ngs..."), send);
  auto* send_grid = new QGridLayout(send);
  send_grid->addWidget(email_, 0, 0);
  send_grid->addWidget(email_settings_, 0, 1);
  send_grid->addWidget(ftp_check_, 1, 0);
  send_grid->addWidget(ftp_settings_, 1, 1);
  send_grid->setColumnStretch(0, 1);

  auto* run = new QGroupBox(QStringLiteral("Program"), this);
  exec_ = new QCheckBox(QStringLiteral("E&xecute program"), run);
  program_ = new QLineEdit(QString::fromStdString(values.sProgram), run);
  program_browse_ = new QPushButton(QStringLiteral("..."), run);
  show_up_ = new QCheckBox(QStringLiteral("S&how up program"), run);
  auto* run_grid = new QGridLayout(run);
  run_grid->addWidget(exec_, 0, 0, 1, 2);
  run_grid->addWidget(program_, 1, 0);
  run_grid->addWidget(program_browse_, 1, 1);
  run_grid->addWidget(show_up_, 2, 0, 1, 2);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CEventNotifyDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CEventNotifyDlg::reject);
  auto* top = new QVBoxLayout(this);
  top->addWidget(sound);
  top->addWidget(send);
  top->addWidget(run);
  top->addWidget(buttons);

  // The stored flags are numbers: a nonzero one shows as on, and accept() writes back 1 or 0.
  alarm_->setChecked(values.bAlarm != 0);
  loop_->setChecked(values.bAlarmLoop != 0);
  email_->setChecked(values.bEmail != 0);
  ftp_check_->setChecked(values.bFtp != 0);
  exec_->setChecked(values.fExecProgram != 0);
  show_up_->setChecked(values.fShowOstravan != 0);

  connect(alarm_browse_, &QPushButton::clicked, this,
          [this] { OnBrowse(FileKind::kAlarmSound, alarm_file_); });
  connect(program_browse_, &QPushButton::clicked, this,
          [this] { OnBrowse(FileKind::kProgram, program_); });
  // The signal is clicked, not toggled: the setChecked() calls in OnPlay(), OnSoundEnded() and
  // done() must not start another round, and clicked stays silent for them.
  connect(play_, &QPushButton::clicked, this, &CEventNotifyDlg::OnPlay);
  connect(email_settings_, &QPushButton::clicked, this, &CEventNotifyDlg::OnEmailSettings);
  connect(ftp_settings_, &QPushButton::clicked, this, &CEventNotifyDlg::OnFtpSettings);
}

CEventNotifyDlg::~CEventNotifyDlg() = default;

void CEventNotifyDlg::OnPlay() {
  // The press has already put the button down (or up).
  if (!play_->isChecked()) {
    if (sound_) sound_->Stop();
    return;
  }
  const std::string path = alarm_file_->text().toStdString();
  // Up again until the sound has started, so an empty path or a failed start leaves the button up.
  play_->setChecked(false);
  if (path.empty()) return;
  if (!sound_) sound_ = make_sound_();
  // A start that fails at once takes the same way as a failure reported later, so both bring the
  // same message.
  if (!sound_->Play(path, [this](bool failed) { OnSoundEnded(failed); })) {
    OnSoundEnded(true);
    return;
  }
  play_->setChecked(true);
}

void CEventNotifyDlg::OnSoundEnded(bool failed) {
  play_->setChecked(false);
  if (failed && show_message_) show_message_(this, language_.LangTextById(kMsgCannotPlaySound));
}

// QDialog's accept() and reject() both end here, so stopping the sound at this one point covers
// OK, Cancel and Escape. The player has to stop with the dialog, as its callback refers to this
// object.
void CEventNotifyDlg::done(int result) {
  if (sound_) sound_->Stop();
  play_->setChecked(false);
  QDialog::done(result);
}

// `path` carries the current text in as the starting point and the choice out; when the box is
// cancelled the edit keeps its text.
void CEventNotifyDlg::OnBrowse(FileKind kind, QLineEdit* edit) {
  std::string path = edit->text().toStdString();
  if (choose_file_(kind, path)) edit->setText(QString::fromStdString(path));
}

void CEventNotifyDlg::OnEmailSettings() {
  // The sub-dialog works on its own copy: Cancel there leaves this dialog's copy as it was.
  CEmailSettings edited = mail_;
  // This mode leaves the snapshot fields visible; the other one hides them.
  CEmailSettingsDlg dialog(edited, CEmailSettingsDlg::Mode::kEventMail, language_, show_message_,
                           this);
  if (dialog.exec() == QDialog::Accepted) mail_ = edited;
}

// A confirmed change reaches only ftp_ here; cancelling the main dialog afterwards still discards
// it.
void CEventNotifyDlg::OnFtpSettings() {
  CFtpSettings edited = ftp_;
  CFtpSettingsDlg dialog(edited, language_, show_message_, this);
  if (dialog.exec() == QDialog::Accepted) ftp_ = edited;
}

void CEventNotifyDlg::accept() {
  // Starting from the present values keeps any member the lines below do not set. The caller's
  // object is assigned once, at the end, when all fields are in.
  NotificationValues out = values_;
  out.bAlarm = alarm_->isChecked() ? 1 : 0;
  out.sAlarmFile = alarm_file_->text().toStdString();
  out.bAlarmLoop = loop_->isChecked() ? 1 : 0;
  out.bEmail = email_->isChecked() ? 1 : 0;
  out.mail = mail_;
  out.bFtp = ftp_check_->isChecked() ? 1 : 0;
  out.ftp = ftp_;
  out.fExecProgram = exec_->isChecked() ? 1 : 0;
  out.sProgram = program_->text().toStdString();
  out.fShowOstravan = show_up_->isChecked() ? 1 : 0;
  values_ = std::move(out);
  QDialog::accept();
}
