// CLoginDlg: the password dialog of every program of the suite ("&Password:", one password edit,
// OK and Cancel). Verifying mode checks the typed text itself and stays open with the program's
// own "incorrect" message until it matches or the user cancels; capturing mode hands the typed
// text back to the caller. The decisions are in ui_common/login_check.h; this is the widget.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <string>

#include "ui_common/login_check.h"

class QLabel;
class QLineEdit;
class QPushButton;

class CLoginDlg : public QDialog {
  Q_OBJECT

 public:
  // The texts a program gives the dialog. `incorrect` is shown (exclamation icon, under
  // `box_caption`) when a verifying check fails; each program has its own wording.
  struct Texts {
    QString title = QStringLiteral("Login");
    QString label = QStringLiteral("&Password:");
    QString ok = QStringLiteral("OK");
    QString cancel = QStringLiteral("Cancel");
    QString incorrect;
    QString box_caption;
  };

  // `password`: the expected password (verifying) or the text to start from (capturing, usually
  // empty). The keyboard focus starts in the edit.
  CLoginDlg(QWidget* parent, halv::LoginMode mode, std::string password, Texts texts);
  ~CLoginDlg() override;

  // Runs the dialog modally: IDOK or IDCANCEL.
  int DoModal();

  // After OK in capturing mode, the typed text (UTF-8); the expected password in verifying mode.
  // Wiped when the dialog goes away.
  const std::string& Password() const { return password_; }

  // How the "incorrect" message is shown; the default is a message box owned by the dialog.
  void SetIncorrectNotice(std::function<void(const QString& text)> notice) {
    notice_ = std::move(notice);
  }

  QLineEdit* Edit() const { return edit_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

 public Q_SLOTS:
  // OK: verifying checks the typed text; capturing keeps it. Both close with OK when done.
  void accept() override;
  // Every close (OK, Cancel, Escape, the window's close button) clears the typed text.
  void done(int result) override;

 private:
  // Empties the edit and overwrites the text it held.
  void ClearEdit();

  halv::LoginMode mode_;
  std::string password_;
  Texts texts_;
  std::function<void(const QString&)> notice_;
  QLabel* label_ = nullptr;
  QLineEdit* edit_ = nullptr;  // control 1008 (1021 in the player)
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};
