/*
 * Reports a refused field: the message first, then the focus, so the focus ends in the field after
 * the message call returns.
 */
#include "viewer/ui/viewer_field_message.h"

#include <QLineEdit>
#include <QString>

#include "ui_common/message_box.h"

namespace halv::lindqvar {

ShowFieldMessage MessageBoxFieldMessage() {
  return [](QWidget* dialog, const std::string& message) {
    // Looked up at each message, not when the function is made; without a context the caption is
    // empty.
    const AppContext* context = CurrentAppContext();
    const QString caption =
        context != nullptr ? QString::fromStdString(context->Caption()) : QString();
    ShowMessageBox(QString::fromStdString(message), caption, MB_OK | MB_ICONEXCLAMATION, dialog);
  };
}

void ReportRefusedField(QWidget* dialog, QWidget* field, const std::string& message,
                        const ShowFieldMessage& show) {
  if (show) show(dialog, message);
  // Without a field, only the message is shown.
  if (field == nullptr) return;
  field->setFocus(Qt::OtherFocusReason);
  if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
}

}  // namespace halv::lindqvar
