/*
 * Builds each settings dialog on the stack, runs it modally and reduces its result to IDOK or
 * IDCANCEL. The constructor fills in a default folder chooser, and the run methods pass the
 * options on to the dialogs along with the language and the window from Owner().
 */
#include "station/dialogs/settings_dialogs.h"

#include "station/dialogs/event_notify_dialog.h"
#include "station/dialogs/remote_access_dialog.h"
#include "ui_common/folder_chooser.h"
#include "ui_common/message_box.h"

namespace halv {

namespace {

constexpr int kSelectFolderText = 61331;  // "Select a folder"

}  // namespace

StationSettingsDialogs::StationSettingsDialogs(const CLanguage& language, Options options)
    : language_(language), options_(std::move(options)) {
  // Filled in once here, so RunPreferencesDialog can hand choose_folder on without testing it.
  // Only a result of 1 from BrowseForFolder counts as a chosen folder.
  if (!options_.choose_folder)
    options_.choose_folder = [](std::string& out) {
      return BrowseForFolder(out, kSelectFolderText) == 1;
    };
}

// Looked up each time a dialog opens. The owner option comes first, even if it returns null;
// without one the application's main window is used, and with no application context the dialog
// has no parent.
QWidget* StationSettingsDialogs::Owner() const {
  if (options_.owner) return options_.owner();
  const AppContext* context = CurrentAppContext();
  return context != nullptr ? context->MainWindow() : nullptr;
}

int StationSettingsDialogs::RunPreferencesDialog(PreferencesValues& values) {
  // Asked for at each opening, so the lists are as current as the callback makes them.
  const CompressorLists lists = options_.compressors ? options_.compressors() : CompressorLists{};
  CPreferencesDlg dialog(values, lists, language_, options_.show_message, options_.choose_folder,
                         Owner());
  return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

int StationSettingsDialogs::RunNotificationDialog(NotificationValues& values) {
  CEventNotifyDlg dialog(values, language_, options_.show_message, options_.choose_file,
                         options_.make_sound, Owner());
  return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

int StationSettingsDialogs::RunRemoteAccessDialog(RemoteAccessValues& values) {
  CRemoteAccessDlg dialog(values, language_, options_.show_message, Owner());
  return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

}  // namespace halv
