// The e-mail settings and FTP settings dialogs: each edits a copy of one account record with its
// picture options, checks the fields on OK (notification_form.h) and writes the record back only
// then. The e-mail dialog serves the IP-change mail too, without the picture fields.
#pragma once

#include <QDialog>

#include "station/core/settings.h"
#include "station/dialogs/field_exchange.h"
#include "station/dialogs/notification_form.h"

class CLanguage;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class CEmailSettingsDlg : public QDialog {
 public:
  enum class Mode { kEventMail, kIpChangeMail };

  // `mail` must outlive the dialog; it changes only when the dialog is accepted.
  CEmailSettingsDlg(CEmailSettings& mail, Mode mode, const CLanguage& language,
                    halv::ShowFieldMessage show_message, QWidget* parent = nullptr);

  void accept() override;

  QLineEdit* ServerEdit() const { return server_; }
  QCheckBox* ImplicitTlsCheck() const { return implicit_tls_; }
  QCheckBox* AcceptUntrustedCheck() const { return accept_untrusted_; }
  QLineEdit* UserNameEdit() const { return user_name_; }
  QLineEdit* PasswordEdit() const { return password_; }
  QLineEdit* FromEdit() const { return from_; }
  QLineEdit* ToEdit() const { return to_; }
  QLineEdit* SubjectEdit() const { return subject_; }
  QLabel* PictureCountLabel() const { return picture_count_label_; }
  QLineEdit* PictureCountEdit() const { return picture_count_; }
  QComboBox* PictureSizeCombo() const { return picture_size_; }

 private:
  QLineEdit* FieldWidget(halv::NotifyField field) const;

  CEmailSettings& mail_;
  Mode mode_;
  halv::FieldExchange exchange_;
  halv::NotifyTexts notify_texts_;

  QLineEdit* server_ = nullptr;
  QCheckBox* implicit_tls_ = nullptr;
  QCheckBox* accept_untrusted_ = nullptr;
  QLineEdit* user_name_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* from_ = nullptr;
  QLineEdit* to_ = nullptr;
  QLineEdit* subject_ = nullptr;
  QLabel* picture_count_label_ = nullptr;
  QLineEdit* picture_count_ = nullptr;
  QLabel* picture_size_label_ = nullptr;
  QComboBox* picture_size_ = nullptr;
};

class CFtpSettingsDlg : public QDialog {
 public:
  // `ftp` must outlive the dialog; it changes only when the dialog is accepted.
  CFtpSettingsDlg(CFtpSettings& ftp, const CLanguage& language, halv::ShowFieldMessage show_message,
                  QWidget* parent = nullptr);

  void accept() override;

  QLineEdit* AddressEdit() const { return address_; }
  QLineEdit* UserNameEdit() const { return user_name_; }
  QLineEdit* PasswordEdit() const { return password_; }
  QLineEdit* PictureCountEdit() const { return picture_count_; }
  QComboBox* PictureSizeCombo() const { return picture_size_; }

 private:
  QLineEdit* FieldWidget(halv::NotifyField field) const;

  CFtpSettings& ftp_;
  halv::FieldExchange exchange_;
  halv::NotifyTexts notify_texts_;

  QLineEdit* address_ = nullptr;
  QLineEdit* user_name_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* picture_count_ = nullptr;
  QComboBox* picture_size_ = nullptr;
};
