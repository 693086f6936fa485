// The viewer's Preferences dialog: record storage (folder, recycling, minimum free space), video
// recording (mode, clip length), event notification (alarm sound with "..." and "&Play", show up)
// and the connection time-out. It shows a RemotePreferencesValues, checks the fields on OK
// (viewer_preferences_form.h) and writes the values back only then.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

#include "viewer/core/viewer_preferences_form.h"
#include "viewer/ui/viewer_field_message.h"

class CLanguage;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class CRemotePreferencesDlg : public QDialog {
 public:
  // Asks for a sound file starting from `path`; true with `path` set to the choice.
  using ChooseFile = std::function<bool(std::string& path)>;

  // `values` must outlive the dialog. `choose_folder` none: ui_common's folder chooser titled
  // "Select a folder"; `choose_file` none: the open-file box for WAV files; `play` none: "&Play"
  // is off.
  CRemotePreferencesDlg(halv::lindqvar::RemotePreferencesValues& values, const CLanguage& language,
                        halv::lindqvar::ShowFieldMessage show_message,
                        halv::lindqvar::ChooseFolder choose_folder = {},
                        ChooseFile choose_file = {}, halv::lindqvar::PlaySoundFile play = {},
                        QWidget* parent = nullptr);

  void accept() override;

  QLineEdit* FolderEdit() const { return folder_; }
  QPushButton* FolderButton() const { return folder_button_; }
  QCheckBox* RecycleCheck() const { return recycle_; }
  QLineEdit* MinFreeSpaceEdit() const { return min_free_; }
  QComboBox* RecordModeCombo() const { return record_mode_; }
  QLineEdit* FileLengthEdit() const { return file_length_; }
  QCheckBox* AlarmCheck() const { return alarm_; }
  QLineEdit* AlarmFileEdit() const { return alarm_file_; }
  QPushButton* AlarmFileButton() const { return alarm_button_; }
  QPushButton* PlayButton() const { return play_button_; }
  QCheckBox* ShowUpCheck() const { return show_up_; }
  QLineEdit* TimeoutEdit() const { return timeout_; }

 private:
  QWidget* FieldWidget(halv::lindqvar::ViewerPreferencesField field) const;

  halv::lindqvar::RemotePreferencesValues& values_;
  const CLanguage& language_;
  halv::lindqvar::ShowFieldMessage show_message_;
  halv::lindqvar::ChooseFolder choose_folder_;
  ChooseFile choose_file_;
  halv::lindqvar::PlaySoundFile play_;

  QLineEdit* folder_ = nullptr;
  QPushButton* folder_button_ = nullptr;
  QCheckBox* recycle_ = nullptr;
  QLineEdit* min_free_ = nullptr;
  QComboBox* record_mode_ = nullptr;
  QLineEdit* file_length_ = nullptr;
  QCheckBox* alarm_ = nullptr;
  QLineEdit* alarm_file_ = nullptr;
  QPushButton* alarm_button_ = nullptr;
  QPushButton* play_button_ = nullptr;
  QCheckBox* show_up_ = nullptr;
  QLineEdit* timeout_ = nullptr;
};
