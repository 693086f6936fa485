// The Remote access dialog: the streaming server (on or off, its TCP port and how many viewers
// may connect) and the web server (on or off, its TCP port and the web picture's size). It shows
// a RemoteAccessValues, checks the fields on OK (remote_access_form.h) and writes the values back
// only then.
#pragma once

#include <QDialog>

#include "station/core/settings_runner.h"
#include "station/dialogs/field_exchange.h"
#include "station/dialogs/remote_access_form.h"

class CLanguage;
class QCheckBox;
class QComboBox;
class QLineEdit;

class CRemoteAccessDlg : public QDialog {
 public:
  // `values` must outlive the dialog; it changes only when the dialog is accepted.
  CRemoteAccessDlg(halv::RemoteAccessValues& values, const CLanguage& language,
                   halv::ShowFieldMessage show_message, QWidget* parent = nullptr);

  void accept() override;

  // The widgets, for tests that play the user.
  QCheckBox* StreamEnableCheck() const { return stream_enabled_; }
  QLineEdit* StreamPortEdit() const { return stream_port_; }
  QLineEdit* ConnectionLimitEdit() const { return connection_limit_; }
  QCheckBox* WebEnableCheck() const { return web_enabled_; }
  QLineEdit* WebPortEdit() const { return web_port_; }
  QComboBox* PictureSizeCombo() const { return picture_size_; }

 private:
  QWidget* FieldWidget(halv::RemoteAccessField field) const;

  halv::RemoteAccessValues& values_;
  halv::FieldExchange exchange_;
  std::string limit_message_;

  QCheckBox* stream_enabled_ = nullptr;
  QLineEdit* stream_port_ = nullptr;
  QLineEdit* connection_limit_ = nullptr;
  QCheckBox* web_enabled_ = nullptr;
  QLineEdit* web_port_ = nullptr;
  QComboBox* picture_size_ = nullptr;
};
