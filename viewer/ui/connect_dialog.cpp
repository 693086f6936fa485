/*
 * Builds the dialog's widgets and carries values between them, a private copy of the stream
 * parameters and the shared settings object. Opening reloads the parameters and the history
 * through settings_, and picking a server or editing the parameters then changes only the dialog.
 * accept() moves everything into settings_ in one go, once TakeConnectForm has passed the fields.
 * Saving works from settings_, so it belongs after an accepted OK.
 */
#include "viewer/ui/connect_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "common/data_exchange.h"
#include "common/language.h"
#include "viewer/core/connect_form.h"
#include "viewer/ui/advanced_settings_dialog.h"

using namespace halv;
using namespace halv::lindqvar;

CConnectDlg::CConnectDlg(CRemoteSettings& settings, const CLanguage& language,
                         ShowFieldMessage show_message, QWidget* parent)
    : QDialog(parent),
      settings_(settings),
      language_(language),
      show_message_(std::move(show_message)),
      advance_(settings.advance) {
  setWindowTitle(QStringLiteral("Connect"));

  host_ = new QLineEdit(this);
  host_->setMinimumWidth(260);
  port_ = new QLineEdit(this);
  port_->setMaxLength(11);
  save_ = new QCheckBox(QStringLiteral("&Save to quick list"), this);
  quick_list_ = new QComboBox(this);
  // The width follows the minimum length set next, not the items, so a long host name in the
  // history cannot stretch the dialog.
  quick_list_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  quick_list_->setMinimumContentsLength(24);
  advanced_ = new QPushButton(QStringLiteral("&Advanced..."), this);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("I&P address:"), host_);
  form->addRow(QStringLiteral("&TCP port:"), port_);
  form->addRow(save_);
  form->addRow(QStringLiteral("&Quick list:"), quick_list_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // A button of ActionRole raises neither accepted nor rejected, so it needs its own clicked
  // connection and leaves the dialog open.
  buttons->addButton(advanced_, QDialogButtonBox::ActionRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &CConnectDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CConnectDlg::reject);
  auto* top = new QVBoxLayout(this);
  top->addLayout(form);
  top->addWidget(buttons);

  const ConnectForm fields = ConnectFormFrom(settings.sIP, settings.nPort);
  host_->setText(QString::fromStdString(fields.host));
  port_->setText(QString::fromStdString(fields.port));
  save_->setChecked(fields.save_to_quick_list);

  LoadAdvance();
  LoadHistory();
  // activated comes only from the user's pick, so selecting the first item in code leaves the host
  // and port fields alone.
  connect(quick_list_, &QComboBox::activated, this, &CConnectDlg::OnSelChangeQuickList);
  connect(advanced_, &QPushButton::clicked, this, &CConnectDlg::OnAdvanced);
}

void CConnectDlg::LoadAdvance() {
  settings_.LoadAdvance();
  // Replaces the dialog's copy, so edits not yet confirmed with OK are lost.
  advance_ = settings_.advance;
}

int CConnectDlg::SaveAdvance() { return settings_.SaveAdvance(); }

void CConnectDlg::LoadHistory() {
  settings_.LoadHistory();
  const QSignalBlocker quiet(quick_list_);
  quick_list_->clear();
  for (const std::string& item : QuickListItems(settings_.history))
    quick_list_->addItem(QString::fromStdString(item));
  // An empty history gets index -1, no selection.
  quick_list_->setCurrentIndex(quick_list_->count() > 0 ? 0 : -1);
}

int CConnectDlg::AddHistory(std::string_view entry) {
  const int done = settings_.AddHistory(entry);
  // Reloads whatever the result, so the list shows what settings_ now holds.
  LoadHistory();
  return done;
}

void CConnectDlg::OnSelChangeQuickList(int item) {
  // The combo's index is used on settings_.history, so the two must stay in step; LoadHistory
  // refreshes both.
  const auto choice = QuickListChoice(settings_.history, item);
  if (!choice) return;
  host_->setText(QString::fromStdString(choice->host));
  port_->setText(QString::fromStdString(choice->port));
}

void CConnectDlg::OnAdvanced() {
  // Edits a copy, so Cancel in the inner dialog drops the changes.
  AdvanceValues edited = advance_;
  CAdvancedSettingsDlg dialog(edited, language_, this);
  if (dialog.exec() == QDialog::Accepted) advance_ = edited;
}

void CConnectDlg::accept() {
  ConnectForm form;
  form.host = host_->text().toStdString();
  form.port = port_->text().toStdString();
  form.save_to_quick_list = save_->isChecked();
  ConnectValues values;
  const auto refusal = TakeConnectForm(form, StationDataExchangeTexts(language_), values);
  // A refusal returns before settings_ is touched and keeps the dialog open.
  if (refusal) {
    ReportRefusedField(this, refusal->field == ConnectField::kHost ? host_ : port_,
                       refusal->message, show_message_);
    return;
  }
  settings_.sIP = values.host;
  settings_.nPort = values.port;
  settings_.advance = advance_;
  save_to_quick_list_ = values.save_to_quick_list;
  QDialog::accept();
}
