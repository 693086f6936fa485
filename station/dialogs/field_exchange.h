// The widget side of the field checks: reads a line edit, checks it (data_exchange.h) and, when
// refused, shows the message, puts the focus back into the edit with its text selected and tells
// the dialog to stay open.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

#include "common/data_exchange.h"

namespace halv {

// Shows a refusal's message over `dialog`. The programs show a message box; tests record the text.
using ShowFieldMessage = std::function<void(QWidget* dialog, const std::string& message)>;

// A warning box titled with the application's caption.
ShowFieldMessage MessageBoxFieldMessage();

class FieldExchange {
 public:
  FieldExchange(QWidget* dialog, DataExchangeTexts texts, ShowFieldMessage show);

  // Each returns true when the field is accepted (and `value` written); false after the message.
  bool Integer(QLineEdit* edit, int lowest, int highest, int& value);
  bool Text(QLineEdit* edit, std::size_t max_chars, std::string& value);

  // Shows `check`'s message for `field` when it is a refusal; true when accepted.
  bool Report(QWidget* field, const FieldCheck& check);

  const DataExchangeTexts& Texts() const { return texts_; }

 private:
  QPointer<QWidget> dialog_;
  DataExchangeTexts texts_;
  ShowFieldMessage show_;
};

}  // namespace halv
