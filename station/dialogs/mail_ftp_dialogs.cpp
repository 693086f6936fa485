/*
 * Edits one mail account or one FTP account in a form of text fields. The constructors turn the
 * stored settings into a form of plain values and fill the widgets from it; accept() collects the
 * widgets into such a form again and hands it to TakeEmailForm() or TakeFtpForm() for checking and
 * storing. A refusal names a field, FieldWidget() finds its edit, and the field exchange shows the
 * message and puts the focus there while the dialog stays open.
 */
#include "station/dialogs/mail_ftp_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "common/language.h"
#include "common/string_table.h"

using namespace halv;

namespace {

// The picture size rows; the row index is the stored size.
void FillSizeRows(QComboBox* combo, const CLanguage& language, int row) {
  combo->addItem(QString::fromStdString(
      language.LangText("IDS_STRING_ORG_VIDEO", ostravane::IDS_STRING_ORG_VIDEO)));
  // Row 0 is the original video size, so these become rows 1 to 3, and 80 x 60 is stored as 3.
  for (const char* size : {"320 x 240", "160 x 120", "80 x 60"})
    combo->addItem(QString::fromLatin1(size));
  combo->setCurrentIndex(row);
}

// Shared by the text fields of both dialogs. A narrower edit lowers the minimum width afterwards,
// as the picture counts do.
QLineEdit* Edit(QWidget* parent, const std::string& text, int max_chars = 32767) {
  auto* edit = new QLineEdit(QString::fromStdString(text), parent);
  edit->setMaxLength(max_chars);
  edit->setMinimumWidth(260);
  return edit;
}

QDialogButtonBox* OkCancel(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  // accept() is virtual, so although it is named through QDialog the connection runs the checking
  // override of the dialog passed in.
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

}  // namespace

// `mail` is the object accept() writes to, so it must outlive the dialog. CEventNotifyDlg passes a
// local copy and takes it over only after OK. `show_message` moves into exchange_, which reports
// refusals over this dialog.
CEmailSettingsDlg::CEmailSettingsDlg(CEmailSettings& mail, Mode mode, const CLanguage& language,
                                     ShowFieldMessage show_message, QWidget* parent)
    : QDialog(parent),
      mail_(mail),
      mode_(mode),
      exchange_(this, StationDataExchangeTexts(language), std::move(show_message)),
      notify_texts_(StationNotifyTexts(language)) {
  setWindowTitle(QStringLiteral("E-mail Settings"));
  const EmailForm form = EmailFormFrom(mail);
  // The edits hold what the checks allow and a little more, so a pasted text too long is refused
  // with the length message instead of being cut without a word.
  server_ = Edit(this, form.server);
  server_->setPlaceholderText(QStringLiteral("smtp.example.org:587"));
  implicit_tls_ = new QCheckBox(
      QString::fromStdString(language.LangTextById(ostravane::kTextImplicitTls)), this);
  implicit_tls_->setChecked(form.implicit_tls);
  accept_untrusted_ = new QCheckBox(
      QString::fromStdString(language.LangTextById(ostravane::kTextAcceptUntrusted)), this);
  accept_untrusted_->setChecked(form.accept_untrusted);
  user_name_ = Edit(this, form.user_name);
  password_ = Edit(this, form.password);
  // Hides the characters on screen only; text() still returns what was typed.
  password_->setEchoMode(QLineEdit::Password);
  from_ = Edit(this, form.from);
  to_ = Edit(this, form.to);
  subject_ = Edit(this, form.subject);
  picture_count_ = Edit(this, form.picture_count, 11);
  picture_count_->setMinimumWidth(60);
  picture_size_ = new QComboBox(this);
  FillSizeRows(picture_size_, language, form.size_row);
  picture_count_label_ = new QLabel(QStringLiteral("&Number of event snapshots (0..5):"), this);
  picture_count_label_->setBuddy(picture_count_);
  picture_size_label_ = new QLabel(QStringLiteral("Snapshot si&ze:"), this);
  picture_size_label_->setBuddy(picture_size_);

  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("&SMTP Server:"), server_);
  // How that server is reached: right under it, in the field column.
  fields->addRow(QString(), implicit_tls_);
  fields->addRow(QString(), accept_untrusted_);
  fields->addRow(QStringLiteral("&User name:"), user_name_);
  fields->addRow(QStringLiteral("&Password:"), password_);
  fields->addRow(QStringLiteral("&From:"), from_);
  fields->addRow(QStringLiteral("&To:"), to_);
  fields->addRow(QStringLiteral("Su&bject:"), subject_);
  fields->addRow(picture_count_label_, picture_count_);
  fields->addRow(picture_size_label_, picture_size_);
  auto* top = new QVBoxLayout(this);
  top->addLayout(fields);
  top->addWidget(OkCancel(this));

  // The hidden widgets still hold the values from the form, so accept() can read them in both
  // modes. The labels are members because they must be hidden too, or they would stay behind
  // without their fields.
  if (mode_ == Mode::kIpChangeMail) {
    // The IP-change mail carries no pictures.
    for (QWidget* w : std::initializer_list<QWidget*>{picture_count_label_, picture_count_,
                                                      picture_size_label_, picture_size_})
      w->hide();
  }
}

// Null for the FTP address, which has no edit in this dialog; Report() then shows the message
// without moving the focus.
QLineEdit* CEmailSettingsDlg::FieldWidget(NotifyField field) const {
  switch (field) {
    case NotifyField::kServer:
      return server_;
    case NotifyField::kUserName:
      return user_name_;
    case NotifyField::kPassword:
      return password_;
    case NotifyField::kFrom:
      return from_;
    case NotifyField::kTo:
      return to_;
    case NotifyField::kSubject:
      return subject_;
    case NotifyField::kPictureCount:
      return picture_count_;
    case NotifyField::kFtpAddress:
      break;
  }
  return nullptr;
}

void CEmailSettingsDlg::accept() {
  EmailForm form;
  form.server = server_->text().toStdString();
  form.user_name = user_name_->text().toStdString();
  form.password = password_->text().toStdString();
  form.from = from_->text().toStdString();
  form.to = to_->text().toStdString();
  form.subject = subject_->text().toStdString();
  form.picture_count = picture_count_->text().toStdString();
  form.size_row = picture_size_->currentIndex();
  form.implicit_tls = implicit_tls_->isChecked();
  form.accept_untrusted = accept_untrusted_->isChecked();
  // The mode goes along as a flag, so the check can tell a mail without pictures from an event
  // mail. This dialog judges no field itself; it gathers the entries and reports the refusal.
  const auto refusal =
      TakeEmailForm(form, mode_ == Mode::kIpChangeMail, exchange_.Texts(), notify_texts_, mail_);
  if (refusal) {
    exchange_.Report(FieldWidget(refusal->field), FieldCheck{refusal->message});
    // Returning before QDialog::accept() is what keeps the dialog open, with the user's entries
    // still in the fields.
    return;
  }
  QDialog::accept();
}

// Built like the mail dialog but without modes: the snapshot count and size are shown in all
// cases, and the label asks for at least 1 snapshot where the mail form admits 0.
CFtpSettingsDlg::CFtpSettingsDlg(CFtpSettings& ftp, const CLanguage& language,
                                 ShowFieldMessage show_message, QWidget* parent)
    : QDialog(parent),
      ftp_(ftp),
      exchange_(this, StationDataExchangeTexts(language), std::move(show_message)),
      notify_texts_(StationNotifyTexts(language)) {
  setWindowTitle(QStringLiteral("FTP Settings"));
  const FtpForm form = FtpFormFrom(ftp);
  address_ = Edit(this, form.address);
  user_name_ = Edit(this, form.user_name);
  password_ = Edit(this, form.password);
  password_->setEchoMode(QLineEdit::Password);
  picture_count_ = Edit(this, form.picture_count, 11);
  picture_count_->setMinimumWidth(60);
  picture_size_ = new QComboBox(this);
  FillSizeRows(picture_size_, language, form.size_row);

  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("&FTP address:"), address_);
  fields->addRow(QStringLiteral("&User name:"), user_name_);
  fields->addRow(QStringLiteral("&Password:"), password_);
  fields->addRow(QStringLiteral("&Number of event snapshots (1..5):"), picture_count_);
  fields->addRow(QStringLiteral("Snapshot si&ze:"), picture_size_);
  auto* top = new QVBoxLayout(this);
  top->addLayout(fields);
  top->addWidget(OkCancel(this));
}

// The mail-only fields, such as sender and subject, fall to the default and give null, since no
// edit here belongs to them.
QLineEdit* CFtpSettingsDlg::FieldWidget(NotifyField field) const {
  switch (field) {
    case NotifyField::kFtpAddress:
      return address_;
    case NotifyField::kUserName:
      return user_name_;
    case NotifyField::kPassword:
      return password_;
    case NotifyField::kPictureCount:
      return picture_count_;
    default:
      break;
  }
  return nullptr;
}

void CFtpSettingsDlg::accept() {
  FtpForm form;
  form.address = address_->text().toStdString();
  form.user_name = user_name_->text().toStdString();
  form.password = password_->text().toStdString();
  form.picture_count = picture_count_->text().toStdString();
  form.size_row = picture_size_->currentIndex();
  // The count is passed on as typed, so text that is no number reaches the check and is not lost
  // in a conversion here.
  if (const auto refusal = TakeFtpForm(form, exchange_.Texts(), notify_texts_, ftp_)) {
    exchange_.Report(FieldWidget(refusal->field), FieldCheck{refusal->message});
    return;
  }
  QDialog::accept();
}
