// Runs the Preferences dialog through one of its sub-dialogs, as a user would: press the button,
// act in the sub-dialog that opens, close it, then press Preferences' OK or Cancel.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "common/language.h"
#include "common/string_table.h"
#include "station/core/settings_runner.h"
#include "station/dialogs/preferences_dialog.h"

namespace halv::testing {

// Values Preferences accepts as they are.
inline PreferencesValues TypicalPreferences() {
  PreferencesValues values;
  values.storagePath = "/srv/cam";
  values.nMinFreeSpace = 1024;
  values.nFileLength = 5;
  values.videoQuality = 80;
  return values;
}

// Opens Preferences over `values`, presses the button `button` gives, hands the sub-dialog of type
// `SubDialog` that opened to `act` (which closes it), then presses OK or Cancel of Preferences.
// False when no such sub-dialog opened. Preferences must show no message on the way.
template <typename SubDialog>
bool ThroughSubDialog(PreferencesValues& values, QPushButton* (CPreferencesDlg::*button)() const,
                      const std::function<void(SubDialog&)>& act,
                      const std::function<void()>& before_preferences_closes, bool preferences_ok) {
  static const CLanguage language(OstravaneStringTable());
  std::vector<std::string> messages;
  CPreferencesDlg preferences(
      values, {{"QV Video Encoder"}, {"PCM"}, true}, language,
      [&](QWidget*, const std::string& message) { messages.push_back(message); },
      [](std::string&) { return false; });
  preferences.show();
  bool opened = false;
  QTimer::singleShot(0, &preferences, [&] {
    auto* sub = dynamic_cast<SubDialog*>(QApplication::activeModalWidget());
    opened = sub != nullptr;
    if (sub) act(*sub);
  });
  (preferences.*button)()->click();
  if (!opened) return false;
  before_preferences_closes();
  const auto* box = preferences.findChild<QDialogButtonBox*>();
  box->button(preferences_ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
  EXPECT_EQ(messages, std::vector<std::string>{});
  return true;
}

}  // namespace halv::testing
