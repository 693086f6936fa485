/*
 * Carries a dialog's line edits through checks to its values and reports refusals. Integer() and
 * Text() read an edit, run a check from data_exchange.h and pass the result through Report(),
 * whose answer tells the caller whether it may go on.
 */
#include "station/dialogs/field_exchange.h"

#include <QString>

#include "ui_common/message_box.h"

namespace halv {

ShowFieldMessage MessageBoxFieldMessage() {
  return [](QWidget* dialog, const std::string& message) {
    const AppContext* context = CurrentAppContext();
    const QString caption =
        context != nullptr ? QString::fromStdString(context->Caption()) : QString();
    ShowMessageBox(QString::fromStdString(message), caption, MB_OK | MB_ICONEXCLAMATION, dialog);
  };
}

FieldExchange::FieldExchange(QWidget* dialog, DataExchangeTexts texts, ShowFieldMessage show)
    : dialog_(dialog), texts_(std::move(texts)), show_(std::move(show)) {}

// `field` may be null: then only the message is shown. The message comes first, so the focus lands
// in the field after a modal box has closed.
bool FieldExchange::Report(QWidget* field, const FieldCheck& check) {
  if (check.ok()) return true;
  if (show_) show_(dialog_.data(), check.message);
  if (field != nullptr) {
    field->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
  }
  return false;
}

bool FieldExchange::Integer(QLineEdit* edit, int lowest, int highest, int& value) {
  return Report(edit, CheckInteger(edit->text().toStdString(), lowest, highest, texts_, value));
}

bool FieldExchange::Text(QLineEdit* edit, std::size_t max_chars, std::string& value) {
  std::string text = edit->text().toStdString();
  // A refused text leaves `value` untouched.
  if (!Report(edit, CheckLength(text, max_chars, texts_))) return false;
  value = std::move(text);
  return true;
}

}  // namespace halv
