/*
 * Shows the text of errno in a modal box and returns once the user closes it.
 */
#include "common/error_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <cerrno>
#include <system_error>

void ShowLastError() {
  // Taken first: anything below may change errno.
  const int error = errno;
  // A plain QCoreApplication fails this cast too, since widgets need a QApplication.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    return;
  const std::string text = std::generic_category().message(error);
  QMessageBox box(QMessageBox::Information, QStringLiteral("Error"), QString::fromLocal8Bit(text),
                  QMessageBox::Ok);
  box.exec();
}
