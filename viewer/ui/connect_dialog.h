// The Connect dialog: the streaming server's host and port, the quick list of servers (newest
// first; picking one fills both fields), "&Save to quick list" and "&Advanced..." for the stream
// parameters. It reads [Advance] and [History] from the settings file when it opens; OK stores
// host, port and the stream parameters in the settings in memory, and the file changes only
// through SaveAdvance and AddHistory, which the main frame calls after OK.
#pragma once

#include <QDialog>

#include <string>
#include <string_view>

#include "viewer/core/remote_settings.h"
#include "viewer/ui/viewer_field_message.h"

class CLanguage;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class CConnectDlg : public QDialog {
 public:
  // Shows settings.sIP and settings.nPort. `settings` must outlive the dialog.
  CConnectDlg(halv::lindqvar::CRemoteSettings& settings, const CLanguage& language,
              halv::lindqvar::ShowFieldMessage show_message, QWidget* parent = nullptr);

  // OK: checks the fields; when accepted stores sIP, nPort and the stream parameters in the
  // settings and closes.
  void accept() override;

  // [Advance] from the file into the dialog / from the dialog (as OK left it) into the file.
  void LoadAdvance();
  int SaveAdvance();
  // [History] from the file into the quick list, newest first, its first item selected; the
  // host and port fields stay as they are.
  void LoadHistory();
  // Adds "host:port" to [History] (see CRemoteSettings::AddHistory) and shows the list again.
  int AddHistory(std::string_view entry);

  bool SaveToQuickList() const { return save_to_quick_list_; }
  const halv::lindqvar::AdvanceValues& Advance() const { return advance_; }

  // The widgets, for tests that play the user.
  QLineEdit* HostEdit() const { return host_; }
  QLineEdit* PortEdit() const { return port_; }
  QCheckBox* SaveCheck() const { return save_; }
  QComboBox* QuickListCombo() const { return quick_list_; }
  QPushButton* AdvancedButton() const { return advanced_; }

 private:
  void OnSelChangeQuickList(int item);
  void OnAdvanced();

  halv::lindqvar::CRemoteSettings& settings_;
  const CLanguage& language_;
  halv::lindqvar::ShowFieldMessage show_message_;
  halv::lindqvar::AdvanceValues advance_;
  bool save_to_quick_list_ = false;

  QLineEdit* host_ = nullptr;
  QLineEdit* port_ = nullptr;
  QCheckBox* save_ = nullptr;
  QComboBox* quick_list_ = nullptr;
  QPushButton* advanced_ = nullptr;
};
