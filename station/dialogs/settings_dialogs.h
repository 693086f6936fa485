// The station's settings dialogs as the settings runner runs them (ISettingsDialogUi): each is
// shown modally over the main window on the runner's copy of the values.
#pragma once

#include <QWidget>

#include <functional>

#include "station/core/settings_runner.h"
#include "station/dialogs/event_notify_dialog.h"
#include "station/dialogs/field_exchange.h"
#include "station/dialogs/preferences_dialog.h"
#include "station/dialogs/preferences_form.h"

class CLanguage;

namespace halv {

class StationSettingsDialogs : public ISettingsDialogUi {
 public:
  struct Options {
    // The capture side's compressors when a dialog opens (none given: empty lists, no sound).
    std::function<CompressorLists()> compressors;
    // The dialogs' owner when they open (none: the application's main window).
    std::function<QWidget*()> owner;
    ShowFieldMessage show_message = MessageBoxFieldMessage();
    ChooseFolder choose_folder;               // none: the programs' folder chooser
    CEventNotifyDlg::ChooseFile choose_file;  // none: the file-open box
    MakeSoundPreview make_sound;              // none: no sound can be played from the dialogs
  };

  // `language` must outlive this object.
  StationSettingsDialogs(const CLanguage& language, Options options);

  int RunPreferencesDialog(PreferencesValues& values) override;
  int RunNotificationDialog(NotificationValues& values) override;
  int RunRemoteAccessDialog(RemoteAccessValues& values) override;

 private:
  QWidget* Owner() const;

  const CLanguage& language_;
  Options options_;
};

}  // namespace halv
