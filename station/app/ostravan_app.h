// COstravanApp: the station's application object. It holds the caption, the folders, the
// product name, the text lookup and the services every part of the station reaches through it,
// and drives the whole start-up and shutdown in their fixed order. main() makes exactly one.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/language.h"
#include "ui_common/message_box.h"

class CMainFrame;
class CMainFrameWnd;
class CSettings;
class QApplication;

namespace halv {
struct StartupNotice;
class SingleInstance;
class BusEndpoint;
class TerminationSignals;
struct StationPorts;
}  // namespace halv

class COstravanApp {
 public:
  COstravanApp();
  ~COstravanApp();
  COstravanApp(const COstravanApp&) = delete;
  COstravanApp& operator=(const COstravanApp&) = delete;

  // Start-up, the event loop and the ordered shutdown. The process's exit code: 0 after a normal
  // run and when another station was asked to come forward instead, 1 when start-up failed.
  int Run(int argc, char** argv);

  // Whether the system's language is `primary` (and `sub`).
  bool IsSystemLanguage(int primary) const { return locale_.primary == primary; }
  bool IsSystemLocale(int primary, int sub) const {
    return locale_.primary == primary && locale_.sub == sub;
  }

  const std::string& Caption() const { return caption_; }
  const std::string& ProductName() const { return product_name_; }
  const std::filesystem::path& ProgramFolder() const { return program_folder_; }
  const std::filesystem::path& DataFolder() const { return data_folder_; }
  const std::filesystem::path& SettingsPath() const { return settings_path_; }
  CLanguage& Language() { return language_; }

 private:
  int InitInstance(QApplication& qt);
  // Ends the start when this station could not take its single-instance lock: said in the log,
  // on stderr and in a message box. The exit code (1).
  int RefuseWithoutLock();
  // Writes what the folders' set-up found, and a runtime folder taken in place of the usual one,
  // to the log and stderr; shows the notices meant for the user in message boxes.
  void ReportStartupNotices(std::vector<halv::StartupNotice> notices);
  void StartWebServer();
  void ListenOnBus();
  void WatchTerminationSignals();
  // The ordered shutdown without the login prompt, once.
  void EndSession();
  void ScheduleScreenshotHook();
  // The shutdown after the event loop: the window, then the frame (which writes the settings),
  // then the services.
  void ExitInstance();

  std::string caption_;
  std::string product_name_;
  std::filesystem::path program_folder_;
  std::filesystem::path data_folder_;
  std::filesystem::path settings_path_;
  halv::LangId locale_;
  CLanguage language_;
  std::unique_ptr<halv::AppContext> context_;

  // First made, last gone: the ending signals' pipe for the whole run.
  std::unique_ptr<halv::TerminationSignals> termination_;
  std::unique_ptr<halv::SingleInstance> instance_;
  std::unique_ptr<CSettings> settings_;
  std::unique_ptr<halv::StationPorts> ports_;
  std::unique_ptr<CMainFrameWnd> window_;
  std::unique_ptr<CMainFrame> frame_;
  std::unique_ptr<halv::BusEndpoint> bus_;
  int exit_code_ = 0;
  // Start-up has finished (the main loop may run); an end asked for before that waits for it.
  bool started_ = false;
  bool end_requested_ = false;
};
