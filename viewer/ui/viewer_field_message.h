// How the viewer's dialogs show a refused field: the message over the dialog, then the focus back
// into the field with its text selected, so the dialog stays open on it.
#pragma once

#include <QWidget>

#include <functional>
#include <string>

namespace halv::lindqvar {

// Shows a refusal's message over `dialog`. The program shows a message box; tests record it.
using ShowFieldMessage = std::function<void(QWidget* dialog, const std::string& message)>;

// A warning box titled with the application's caption.
ShowFieldMessage MessageBoxFieldMessage();

// Shows `message` through `show` and puts the focus into `field` (its text selected).
void ReportRefusedField(QWidget* dialog, QWidget* field, const std::string& message,
                        const ShowFieldMessage& show);

}  // namespace halv::lindqvar
