// The Event notification dialog: what the station does on a motion event (sound an alarm, send
// an e-mail, upload pictures by FTP, start a program and bring its window up). The mail and FTP
// accounts are edited in their own dialogs (mail_ftp_dialogs.h) on the dialog's copy; the
// NotificationValues change only when this dialog is accepted.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

#include "station/core/settings_runner.h"
#include "station/dialogs/field_exchange.h"
#include "station/dialogs/sound_preview.h"

class CLanguage;
class QCheckBox;
class QLineEdit;
class QPushButton;

class CEventNotifyDlg : public QDialog {
 public:
  enum class FileKind { kAlarmSound, kProgram };
  // Asks for a file of `kind`, starting from `path`; true with `path` set to the choice.
  using ChooseFile = std::function<bool(FileKind kind, std::string& path)>;

  // The message shown for a sound file that cannot be played.
  static constexpr int kMsgCannotPlaySound = 61421;

  // `values` must outlive the dialog. `choose_file` none: the file-open box. `make_sound` makes
  // the player "&Play" plays through; none: the button is off.
  CEventNotifyDlg(halv::NotificationValues& values, const CLanguage& language,
                  halv::ShowFieldMessage show_message, ChooseFile choose_file = {},
                  halv::MakeSoundPreview make_sound = {}, QWidget* parent = nullptr);
  ~CEventNotifyDlg() override;

  void accept() override;
  // A sound still playing stops when the dialog closes, whichever way.
  void done(int result) override;

  // The dialog's own copy of the accounts, as the sub-dialogs left them.
  const CEmailSettings& MailCopy() const { return mail_; }
  const CFtpSettings& FtpCopy() const { return ftp_; }

  QCheckBox* AlarmCheck() const { return alarm_; }
  QLineEdit* AlarmFileEdit() const { return alarm_file_; }
  QPushButton* AlarmBrowseButton() const { return alarm_browse_; }
  QPushButton* PlayButton() const { return play_; }
  QCheckBox* LoopCheck() const { return loop_; }
  QCheckBox* EmailCheck() const { return email_; }
  QPushButton* EmailSettingsButton() const { return email_settings_; }
  QCheckBox* FtpCheck() const { return ftp_check_; }
  QPushButton* FtpSettingsButton() const { return ftp_settings_; }
  QCheckBox* ExecCheck() const { return exec_; }
  QLineEdit* ProgramEdit() const { return program_; }
  QPushButton* ProgramBrowseButton() const { return program_browse_; }
  QCheckBox* ShowUpCheck() const { return show_up_; }

 private:
  void OnBrowse(FileKind kind, QLineEdit* edit);
  void OnPlay();
  void OnSoundEnded(bool failed);
  void OnEmailSettings();
  void OnFtpSettings();

  halv::NotificationValues& values_;
  const CLanguage& language_;
  halv::ShowFieldMessage show_message_;
  ChooseFile choose_file_;
  halv::MakeSoundPreview make_sound_;
  std::unique_ptr<halv::ISoundPreview> sound_;
  CEmailSettings mail_;
  CFtpSettings ftp_;

  QCheckBox* alarm_ = nullptr;
  QLineEdit* alarm_file_ = nullptr;
  QPushButton* alarm_browse_ = nullptr;
  QPushButton* play_ = nullptr;
  QCheckBox* loop_ = nullptr;
  QCheckBox* email_ = nullptr;
  QPushButton* email_settings_ = nullptr;
  QCheckBox* ftp_check_ = nullptr;
  QPushButton* ftp_settings_ = nullptr;
  QCheckBox* exec_ = nullptr;
  QLineEdit* program_ = nullptr;
  QPushButton* program_browse_ = nullptr;
  QCheckBox* show_up_ = nullptr;
};
