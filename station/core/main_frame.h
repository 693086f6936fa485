// CMainFrame: the logic of the station's main window, without the window. It owns the station's
// run-time state (logged in, the recording and detection switches, the alarm, the frame's timers)
// and changes it only in its handlers, which the Qt face calls on the GUI thread: WindowProc for
// messages, OnCommand for commands, OnTimer for ticks, OnClose for a close. It reaches the window,
// the other programs and the subsystems through the ports of common/program_ports.h and
// station_ports.h.
#pragma once

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/log_file.h"
#include "station/core/menu_state.h"
#include "station/core/settings_runner.h"
#include "station/core/station_ids.h"
#include "station/core/station_ports.h"

class CLanguage;
class CMainFrame;

namespace halv {

// Something found while the folders were set up that the user must hear of. The application
// writes each to the log and to stderr, and shows those with `ask_user` in a message box.
struct StartupNotice {
  std::string text;
  bool ask_user = false;
};

// The station's folders: the program folder, the per-user data folder, the settings file.
struct StationFolders {
  std::filesystem::path program_folder;
  std::filesystem::path data_folder;
  std::filesystem::path settings_path;
  std::vector<StartupNotice> notices;
};

// Makes the data folder (mode 0700) with its "mail", "ftp" and "records" sub-folders (0700) and
// copies the program folder's default settings file and mask into it where they are missing, never
// overwriting. `app_data` is the per-user data home; without one the program folder serves as the
// data folder. A data folder that is a symlink of this user's to a folder of this user's is used;
// one that is not safe (another user's, or writable by others) is refused with a notice, and the
// program folder serves. A settings file too large to be read is moved aside (with a notice) and
// the defaults are copied in its place, so the session's settings can be written. `now` names
// the file set aside. Paths keep their case.
StationFolders SetUpStationFolders(const std::filesystem::path& program_folder,
                                   const std::optional<std::filesystem::path>& app_data,
                                   std::time_t now = std::time(nullptr));

// A gate for threads outside the GUI thread (the web-command thread) that call into the frame:
// they run only while the gate is open, and closing waits for a call in progress. The frame closes
// it before it goes away, so no such call can reach a frame being destroyed.
class FrameGate {
 public:
  // Runs `f(frame)` while open; false (nothing run) once closed.
  template <typename F>
  bool With(F&& f) {
    std::lock_guard lock(mutex_);
    if (frame_ == nullptr) return false;
    f(*frame_);
    return true;
  }
  void Open(::CMainFrame* frame) {
    std::lock_guard lock(mutex_);
    frame_ = frame;
  }
  void Close() {
    std::lock_guard lock(mutex_);
    frame_ = nullptr;
  }
  bool IsOpen() {
    std::lock_guard lock(mutex_);
    return frame_ != nullptr;
  }

 private:
  std::mutex mutex_;
  ::CMainFrame* frame_ = nullptr;
};

// A streaming server started this long ago may still be on its way to opening its endpoint; the
// station that closes within that time waits for it (looking every kServerPollStep) to close it.
inline constexpr std::chrono::milliseconds kServerStartGrace{5000};
inline constexpr std::chrono::milliseconds kServerPollStep{20};

// Posts WM_CLOSE to the streaming server once its endpoint is found: looks now and then up to
// `polls` more times, calling `pause` before each further look. True when the server was told.
bool CloseStreamingServer(IPeers& peers, int polls, const std::function<void()>& pause);

}  // namespace halv

class CMainFrame : public CLogFile {
 public:
  // `settings` and every port must outlive the frame. The constructor runs nothing: the owner
  // calls Construct, OnCreate, InitCaptureManager... in the start-up order.
  CMainFrame(CSettings& settings, const CLanguage& language, halv::FramePorts ports,
             halv::StationFolders folders);
  // Writes what the station keeps across runs, in order: the mail queue goes, the video size,
  // the settings file, [Log], [Snap], the log file closes, the alarm stops.
  ~CMainFrame() override;
  CMainFrame(const CMainFrame&) = delete;
  CMainFrame& operator=(const CMainFrame&) = delete;

  // ---- Start-up, in this order ----
  // The log file (Ostravane.Log), then the event log and the snapshot caption settings.
  void Construct();
  // Once the window exists: the settings file, the mail queue, the FTP uploader, the stream
  // link's password. 0, or -1 when the settings path is missing.
  int OnCreate();
  // The capture side from the settings; detection and recording restored by posted commands; the
  // IP-change timer. 1, or 0 when the capture side failed.
  int InitCaptureManager();
  // Starts the streaming server (program folder + "/castrelle") unless its window exists. The
  // shutdown closes a server started here even when it has not opened its endpoint yet.
  void StartStreamingServer();
  // Sizes the window around the video (centre once, at start-up).
  void SizeToVideo(bool centre);
  // Keeps the display on, and starts the keep-display and storage-check timers.
  void StartTimers();
  void SetAlwaysOnTop(bool on);

  // ---- Messages, commands, timers ----
  // Every private message; WM_COMMAND, WM_TIMER and WM_CLOSE are routed to the handlers below.
  // `text` carries the text of WM_ADD_LOG_TEXT and WM_SETSTATUSTEXT.
  halv::LResult WindowProc(uint32_t msg, halv::WParam wParam, halv::LParam lParam,
                           std::string_view text = {});
  // A command, posted or chosen. Posted commands (skin buttons, other threads) follow the login
  // rule of the guarded commands.
  void OnCommand(int id);
  // A command from a menu item or a shortcut: runs only when the enabling table allows it now.
  // True when it ran.
  bool OnMenuCommand(int id);
  void OnTimer(int id);

  // The enabling table for the current state.
  halv::MenuState CurrentMenuState() const;
  bool IsCommandEnabled(int id) const;
  // The Devices menu's items as the capture side lists them now (asked as the menu opens).
  std::vector<halv::DeviceMenuItem> DeviceMenuItems() const;
  // The device option items the Options popup ends with.
  std::vector<halv::DeviceMenuItem> OptionMenuItems() const;

  // ---- Closing ----
  // The user's close: asks for the password on a protected station that is logged out (Cancel
  // keeps the station running and stops nothing), then shuts down in order and destroys the
  // window. True when the window was destroyed.
  bool OnClose();
  // The same shutdown without the login prompt: a start-up that failed, the end of the session,
  // SIGTERM. Runs once.
  void CloseWithoutLogin();
  // The window is gone: the capture side releases its devices.
  void OnDestroy();
  bool IsDestroyed() const { return destroyed_; }

  // ---- Operations others call ----
  int CheckLogin();
  void SetDetection(bool on, bool update_button);
  int SetRecording(bool on, bool event_only, bool update_button);
  void ApplyRecordingMode(int mode, bool on);
  void CheckSchedule();
  void SetSchedule(bool on);
  void PlayAlarm(bool stop);
  void SetStreamServerEnabled(bool on);
  // 1, or 0 when the uploader cannot be made.
  int SetFtpUploader(bool on);
  void StartFtpUpload();
  void ReselectDevices();
  // Stops the recording for lack of storage, without a login and without toggling: the switch
  // goes off when it is on, the event is logged and the user told without blocking.
  void StopRecordingForStorage();
  // The same stop for a clip that cannot be written for another reason (a folder gone, no
  // permission, an I/O error): the user is told what to check, not to free space.
  void StopRecordingForWriteError();
  // The settings dialogs' commands (the settings runner applies the changes).
  void RunPreferences();
  void RunEventNotifications();
  void RunRemoteAccess();
  void SetIpCheckTimer(bool on);
  // The mail queue's SMTP login and its TLS choices, from the settings.
  void SetMailServer(const std::string& server, const std::string& user,
                     const std::string& password, const halv::MailTls& tls);
  // Makes the FTP uploader anew with the current settings.
  void RecreateFtpUploader();

  // Writes the text of string `id` (through its IDS_* key when it has one) to the event log.
  void LogEventText(halv::EventLogType type, int id);
  // The text of string `id`: the language file's under its key when it has one, else the table's.
  std::string Text(int id) const;

  // ---- State ----
  bool IsLoggedIn() const { return logged_in_; }
  bool IsRecordingOn() const;
  bool IsDetectionOn() const;
  bool IsMenuBarShown() const { return menu_bar_shown_; }
  bool IsAlarmPlaying() const { return alarm_playing_; }
  bool IsFullScreen() const;
  const std::string& LastIpAddress() const { return last_ip_; }
  void SetLoggedIn(bool on) { logged_in_ = on; }
  // A switch a remote command asked for that the GUI thread has not handled yet: remote
  // commands answer by it, so a stop and a start in quick succession end as the last one asked.
  // `id` is ID_COMMAND_RECORD or ID_COMMAND_DETECTION.
  void NoteRemoteSwitch(int id, bool on);
  std::optional<bool> PendingRemoteSwitch(int id) const;

  CSettings& Settings() { return settings_; }
  const halv::FramePorts& Ports() const { return ports_; }
  const halv::StationFolders& Folders() const { return folders_; }
  const std::filesystem::path& ProgramFolder() const { return folders_.program_folder; }
  const std::filesystem::path& DataFolder() const { return folders_.data_folder; }
  const std::filesystem::path& SettingsPath() const { return folders_.settings_path; }

  // The gate the web-command thread calls the frame through; closed when the frame shuts down.
  std::shared_ptr<halv::FrameGate> Gate() const { return gate_; }

 private:
  // The ordered shutdown after the login question.
  void Shutdown();
  // The recording switch off without a login question or a toggle.
  void StopRecordingDirectly();
  void OnCommandRecord();
  // A record or detection switch a remote command posted (lParam kRemoteWantOn/Off): the normal
  // command when the switch is not in the wanted state, never a password question.
  void OnRemoteSwitch(int id, bool on);
  // [Castrelle] fEnable was changed from another thread: the listener messages for its value.
  void OnStreamServerSwitched();
  void OnCommandDetection();
  void OnCommandLogin();
  void OnCommandSearchRecords();
  void OnHelp();
  void OnDeviceCommand(int id);
  void OnViewMenuBar();
  void OnViewStatusBar();
  void OnMotionAlarm();
  void OnMotionAlarmEnd();
  void OnStorageCheck();
  void OnIpCheck();
  void OnSetStatusText(halv::WParam wParam, std::string_view text);
  void OnUpdateRecordDb();
  void ConfigureServer();
  void RunEventProgram();
  void ShowOnEvent();
  void SendEventMail();
  void SendIpChangeMail(const std::string& old_address, const std::string& new_address);

  CSettings& settings_;
  const CLanguage& language_;
  halv::FramePorts ports_;
  halv::StationFolders folders_;
  std::shared_ptr<halv::FrameGate> gate_ = std::make_shared<halv::FrameGate>();

  std::unique_ptr<halv::ISettingsEffects> effects_;
  std::unique_ptr<halv::SettingsRunner> runner_;
  std::unique_ptr<halv::IMailQueue> mail_queue_;
  std::unique_ptr<halv::IFtpUploader> ftp_uploader_;

  std::atomic<bool> logged_in_{false};  // also read and written by the web-command thread
  // Remote switches posted and not yet handled: -1 none, else the wanted state.
  std::atomic<int> remote_record_wanted_{-1};
  std::atomic<int> remote_detection_wanted_{-1};
  bool menu_bar_shown_ = true;
  bool alarm_playing_ = false;
  bool closing_ = false;
  bool destroyed_ = false;
  bool constructed_ = false;
  bool video_size_known_ = false;  // a video format was seen, so the size at exit is real
  bool timer_storage_ = false;     // timers 1, 8 and 10 running
  bool timer_schedule_ = false;
  bool timer_ip_ = false;
  std::string last_ip_;
  // When this station started the streaming server; none when it did not.
  std::optional<std::chrono::steady_clock::time_point> server_started_at_;
};
