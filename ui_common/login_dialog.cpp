#include "ui_common/login_dialog.h"

#include <QByteArray>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <string_view>

#include "common/shared_blocks.h"
#include "ui_common/message_box.h"

namespace {

// Overwrites a byte array the caller owns alone (a fresh toUtf8()), so no copy of the typed
// text is left behind in freed memory.
void WipeBytes(QByteArray& bytes) {
  if (!bytes.isEmpty()) bytes.fill('\0');
  bytes.clear();
}

}  // namespace

CLoginDlg::CLoginDlg(QWidget* parent, halv::LoginMode mode, std::string password, Texts texts)
    : QDialog(parent), mode_(mode), password_(std::move(password)), texts_(std::move(texts)) {
  setWindowTitle(texts_.title);
  setModal(true);

  label_ = new QLabel(texts_.label, this);
  edit_ = new QLineEdit(this);
  edit_->setEchoMode(QLineEdit::Password);
  edit_->setMaxLength(halv::LoginEditMaxLength(mode_, password_));
  edit_->setMinimumWidth(edit_->fontMetrics().averageCharWidth() * 24);
  label_->setBuddy(edit_);
  if (mode_ == halv::LoginMode::kCapturing) edit_->setText(QString::fromStdString(password_));

  ok_ = new QPushButton(texts_.ok, this);
  ok_->setDefault(true);
  cancel_ = new QPushButton(texts_.cancel, this);
  connect(ok_, &QPushButton::clicked, this, &CLoginDlg::accept);
  connect(cancel_, &QPushButton::clicked, this, &CLoginDlg::reject);

  // Label and edit on the left, OK over Cancel on the right.
  auto* grid = new QGridLayout(this);
  grid->addWidget(label_, 0, 0);
  grid->addWidget(edit_, 0, 1);
  grid->addWidget(ok_, 0, 2);
  grid->addWidget(cancel_, 1, 2);
  grid->setColumnStretch(1, 1);
  grid->setSizeConstraint(QLayout::SetFixedSize);

  notice_ = [this](const QString& text) {
    halv::ShowMessageBox(text, texts_.box_caption, MB_OK | MB_ICONEXCLAMATION, this);
  };
  edit_->setFocus(Qt::OtherFocusReason);
}

CLoginDlg::~CLoginDlg() {
  ClearEdit();
  halv::WipeString(password_);
}

int CLoginDlg::DoModal() { return exec() == QDialog::Accepted ? IDOK : IDCANCEL; }

void CLoginDlg::accept() {
  QByteArray typed = edit_->text().toUtf8();
  const std::string_view typed_view(typed.constData(), static_cast<std::size_t>(typed.size()));
  const halv::LoginResult result = halv::CheckLoginEntry(mode_, password_, typed_view);
  if (result == halv::LoginResult::kIncorrect) {
    WipeBytes(typed);
    // The text stays in the edit for the user to correct.
    if (notice_) notice_(texts_.incorrect);
    edit_->setFocus(Qt::OtherFocusReason);
    return;
  }
  if (mode_ == halv::LoginMode::kCapturing) {
    halv::WipeString(password_);
    password_.assign(typed_view);
  }
  WipeBytes(typed);
  QDialog::accept();
}

void CLoginDlg::done(int result) {
  ClearEdit();
  QDialog::done(result);
}

void CLoginDlg::ClearEdit() {
  if (edit_ == nullptr) return;
  // Once the edit lets go of its text (setText also drops its undo history), this copy is the
  // only one, and filling it overwrites the characters in place.
  QString typed = edit_->text();
  edit_->setText(QString());
  if (typed.isDetached()) typed.fill(QChar(u'\0'));
}
