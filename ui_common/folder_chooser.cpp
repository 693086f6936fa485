/*
 * Runs Qt's directory dialog with title and owner taken from the application context, and turns
 * its answer into 1 with a path or 0.
 */
#include "ui_common/folder_chooser.h"

#include <QFileDialog>
#include <QString>

#include "common/language.h"
#include "ui_common/message_box.h"

int BrowseForFolder(std::string& out, int title_id) {
  out.clear();
  const halv::AppContext* context = halv::CurrentAppContext();
  // Without a context there is no text table, so the title is fixed.
  const QString title = context != nullptr
                            ? QString::fromStdString(context->Language().LangTextById(title_id))
                            : QStringLiteral("Select a folder");
  const QString chosen =
      QFileDialog::getExistingDirectory(context != nullptr ? context->MainWindow() : nullptr, title,
                                        QString(), QFileDialog::ShowDirsOnly);
  // Qt reports a cancel as an empty string.
  if (chosen.isEmpty()) return 0;
  out = chosen.toStdString();
  return 1;
}
