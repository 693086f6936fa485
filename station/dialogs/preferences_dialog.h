// The Preferences dialog: record storage, recording mode, compression, password protection, the
// IP-change mail, keeping the last state and the video rendering. It shows a PreferencesValues,
// checks its fields on OK (preferences_form.h) and writes the values back only then.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

#include "station/core/settings_runner.h"
#include "station/dialogs/field_exchange.h"
#include "station/dialogs/preferences_form.h"
#include "station/dialogs/schedule_grid.h"

class CLanguage;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSlider;

// Asks the user for a folder; true with the folder in `out`.
using ChooseFolder = std::function<bool(std::string& out)>;

class CPreferencesDlg : public QDialog {
 public:
  // `values` must outlive the dialog; it changes only when the dialog is accepted.
  CPreferencesDlg(halv::PreferencesValues& values, const halv::CompressorLists& lists,
                  const CLanguage& language, halv::ShowFieldMessage show_message,
                  ChooseFolder choose_folder, QWidget* parent = nullptr);

  // OK: checks the fields; closes and writes the values back only when all are accepted.
  void accept() override;

  // The widgets, for tests that play the user.
  QLineEdit* StoragePathEdit() const { return storage_path_; }
  QLineEdit* MinFreeSpaceEdit() const { return min_free_; }
  QLineEdit* FileLengthEdit() const { return file_length_; }
  QLineEdit* PasswordEdit() const { return password_; }
  QLineEdit* QualityEdit() const { return quality_edit_; }
  QSlider* QualitySlider() const { return quality_; }
  QComboBox* VideoCompressorCombo() const { return video_compressor_; }
  QComboBox* AudioCompressorCombo() const { return audio_compressor_; }
  QComboBox* RecordingModeCombo() const { return recording_mode_; }
  QComboBox* RendererCombo() const { return renderer_; }
  QCheckBox* HasMaskCheck() const { return has_mask_; }
  QAbstractButton* BrowseButton() const { return browse_; }
  QPushButton* ScheduleButton() const { return schedule_; }
  QPushButton* IpChangeMailButton() const { return ip_change_mail_; }

 private:
  void OnBrowseFolder();
  // Edits the schedule kept here; it reaches `values_` only with OK of this dialog.
  void OnSchedule();
  // Edits the IP-change mail settings kept here, likewise.
  void OnIpChangeMail();
  halv::PreferencesForm ReadForm() const;
  QWidget* FieldWidget(halv::PreferencesField field) const;

  halv::PreferencesValues& values_;
  halv::FieldExchange exchange_;
  ChooseFolder choose_folder_;
  halv::ScheduleWeek schedule_week_;
  CEmailSettings ip_change_mail_copy_;
  const CLanguage& language_;
  halv::ShowFieldMessage show_message_;

  QLineEdit* storage_path_ = nullptr;
  QAbstractButton* browse_ = nullptr;
  QLineEdit* min_free_ = nullptr;
  QLineEdit* file_length_ = nullptr;
  QCheckBox* recycle_ = nullptr;
  QComboBox* video_compressor_ = nullptr;
  QSlider* quality_ = nullptr;
  QLineEdit* quality_edit_ = nullptr;
  QComboBox* audio_compressor_ = nullptr;
  QComboBox* recording_mode_ = nullptr;
  QCheckBox* record_audio_ = nullptr;
  QPushButton* schedule_ = nullptr;
  QCheckBox* keep_last_state_ = nullptr;
  QCheckBox* has_mask_ = nullptr;
  QLineEdit* password_ = nullptr;
  QCheckBox* ip_change_ = nullptr;
  QPushButton* ip_change_mail_ = nullptr;
  QComboBox* renderer_ = nullptr;
};
