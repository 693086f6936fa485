/*
 * Builds the widgets for two servers, fills them from the stored values, and on OK hands their
 * contents to TakeRemoteAccessForm. The checks and the write to the values happen there; this code
 * only moves text, switches and a row number between widgets and form. A refusal names a field,
 * which FieldWidget turns into the widget that the message is reported for, and the dialog stays
 * open.
 */
#include "station/dialogs/remote_access_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "common/language.h"
#include "common/string_table.h"

using namespace halv;

namespace {

constexpr int kConnectionLimitText = 61302;  // "The maximum number of connections must be ..."

QLineEdit* NumberEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  // The limit also cuts text set by code; eleven characters still hold the longest 32-bit integer,
  // -2147483648.
  edit->setMaxLength(11);
  return edit;
}

}  // namespace

CRemoteAccessDlg::CRemoteAccessDlg(RemoteAccessValues& values, const CLanguage& language,
                                   ShowFieldMessage show_message, QWidget* parent)
    : QDialog(parent),
      values_(values),
      exchange_(this, StationDataExchangeTexts(language), std::move(show_message)),
      limit_message_(language.LangTextById(kConnectionLimitText)) {
  setWindowTitle(QStringLiteral("Remote Access"));

  auto* stream = new QGroupBox(QStringLiteral("Video server (Castrelle)"), this);
  stream_enabled_ = new QCheckBox(QStringLiteral("E&nable the video server"), stream);
  stream_port_ = NumberEdit(stream);
  connection_limit_ = NumberEdit(stream);
  auto* stream_form = new QFormLayout(stream);
  stream_form->addRow(stream_enabled_);
  stream_form->addRow(QStringLiteral("&TCP port number:"), stream_port_);
  stream_form->addRow(QStringLiteral("The &maximum number of connections(1..16):"),
                      connection_limit_);

  auto* web = new QGroupBox(QStringLiteral("Web server"), this);
  web_enabled_ = new QCheckBox(QStringLiteral("Enable &web server"), web);
  web_port_ = NumberEdit(web);
  picture_size_ = new QComboBox(web);
  // Row 0 stands for the frame's own size, stored as -1 x -1, so it gets a text instead of
  // numbers.
  picture_size_->addItem(QString::fromStdString(
      language.LangText("IDS_STRING_ORG_VIDEO", ostravane::IDS_STRING_ORG_VIDEO)));
  // The rows must follow the order of kWebPictureSizes, because accept() passes on just the row
  // number: row 2 reads "160 x 120" and is stored as that entry.
  for (int row = 1; row < kWebPictureRows; ++row)
    picture_size_->addItem(QStringLiteral("%1 x %2")
                               .arg(kWebPictureSizes[row].width)
                               .arg(kWebPictureSizes[row].height));
  auto* web_form = new QFormLayout(web);
  web_form->addRow(web_enabled_);
  web_form->addRow(QStringLiteral("T&CP port number:"), web_port_);
  web_form->addRow(QStringLiteral("Vid&eo size:"), picture_size_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // OK ends in the override below, which may refuse to close; Cancel closes without touching the
  // values.
  connect(buttons, &QDialogButtonBox::accepted, this, &CRemoteAccessDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CRemoteAccessDlg::reject);
  auto* top = new QVBoxLayout(this);
  top->addWidget(stream);
  top->addWidget(web);
  top->addWidget(buttons);

  const RemoteAccessForm form = RemoteAccessFormFrom(values);
  stream_enabled_->setChecked(form.stream_enabled);
  stream_port_->setText(QString::fromStdString(form.stream_port));
  connection_limit_->setText(QString::fromStdString(form.connection_limit));
  web_enabled_->setChecked(form.web_enabled);
  web_port_->setText(QString::fromStdString(form.web_port));
  // Must follow the addItem calls, since a combo selects its first row when it gets one. A stored
  // width without a row gives -1 here and clears that selection.
  picture_size_->setCurrentIndex(form.picture_row);
}

QWidget* CRemoteAccessDlg::FieldWidget(RemoteAccessField field) const {
  switch (field) {
    case RemoteAccessField::kStreamPort:
      return stream_port_;
    case RemoteAccessField::kConnectionLimit:
      return connection_limit_;
    case RemoteAccessField::kWebPort:
      return web_port_;
  }
  // Each named field returns above; this covers a value outside the enum.
  return nullptr;
}

void CRemoteAccessDlg::accept() {
  RemoteAccessForm form;
  form.stream_enabled = stream_enabled_->isChecked();
  form.stream_port = stream_port_->text().toStdString();
  form.connection_limit = connection_limit_->text().toStdString();
  form.web_enabled = web_enabled_->isChecked();
  form.web_port = web_port_->text().toStdString();
  form.picture_row = picture_size_->currentIndex();
  // On success `values_` is already updated when this returns, before the dialog closes.
  const auto refusal = TakeRemoteAccessForm(form, exchange_.Texts(), limit_message_, values_);
  if (refusal) {
    exchange_.Report(FieldWidget(refusal->field), FieldCheck{refusal->message});
    // Leaves without QDialog::accept(), so the typed text stays for the user to correct.
    return;
  }
  QDialog::accept();
}
