// CMainFrame: the remote viewer's main-frame logic without a window. It sets up the viewer's
// folders, owns its settings, record storage and local recording, turns the user's commands into
// actions on the stream client, turns the client's reports into what the window shows (info strip,
// status text, boxes, alarm, show-up), answers the player's record-index messages and keeps the
// program lock. The Qt window implements the ports and forwards commands, messages and timers.
//
// Wiring: the app makes the frame, then the stream client with ClientPorts() (the frame is the
// client's status, password, event and picture port; the recording writer its recording port),
// then hands the client to AttachClient before any command. The client reconnects by itself (its
// own timer), so the frame runs no reconnect timer; timer 1 refreshes the free space while a clip
// is open.
//
// Recording runs on the writer's worker thread (CRecordingWriter). Its reports reach the frame as
// private messages posted to the window (PostToSelf), so OnRecordingChanged and OnStorageFull run
// on the GUI thread in WindowProc. The frame's own work on the record index (the messages
// 2037-2041, the save before the player is raised, the storage changes of the preferences) runs
// under the writer's recording lock, which the worker holds only while it adds a clip or makes
// room, never while it writes a picture.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/log_file.h"
#include "common/program_ports.h"
#include "common/record_storage.h"
#include "viewer/core/connect_form.h"
#include "viewer/core/recording_writer.h"
#include "viewer/core/remote_settings.h"
#include "viewer/core/stream_client.h"
#include "viewer/core/stream_client_ports.h"
#include "viewer/core/viewer_recorder.h"

namespace halv::lindqvar {

// Commands besides the skin buttons' (viewer/core/remote_view_ids.h).
inline constexpr int ID_PREFERENCES = 32775;
inline constexpr int ID_DISPLAY_EVENT_ONLY = 32793;
inline constexpr int ID_VIEW_STATUS_BAR = 59393;
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_HELP = 57670;

// Messages the frame handles in WindowProc.
inline constexpr uint32_t WM_FRAME_TICK = 1044;
inline constexpr uint32_t WM_CLOSE_FRAME = 0x0010;

inline constexpr int kTimerFreeSpace = 1;
inline constexpr int64_t kFreeSpacePeriodMs = 300000;

// Texts of the viewer's built-in table the frame uses.
inline constexpr int IDS_APP_TITLE = 57344;
inline constexpr int IDS_READY = 57345;
inline constexpr int IDS_MSG_PW_RETRY = 61204;
inline constexpr int IDS_MSG_CANNOT_CONNECT_OSTRAVANE = 61206;
inline constexpr int IDS_MENU_CONNECT = 61230;
inline constexpr int IDS_MENU_DISCONNECT = 61231;
inline constexpr int IDS_MSG_NO_HELP = 61234;
inline constexpr int IDS_MSG_STORAGE_FULL = 61238;
inline constexpr int IDS_MSG_RECONNECTING = 61239;

// Message-box types and answers as the window port takes them.
inline constexpr unsigned kBoxOk = 0x0;
inline constexpr unsigned kBoxYesNo = 0x4;
inline constexpr unsigned kBoxExclamation = 0x30;
inline constexpr int kAnswerYes = 6;

// The player's window class and program, and the argument that makes it show the viewer's records.
inline constexpr std::string_view kPlayerClass = "TPelmoray";
inline constexpr std::string_view kPlayerProgram = "pelmoray";
inline constexpr std::string_view kViewerRecordsArg = "--viewer-records";

// The live view as the frame drives it.
class IViewerView {
 public:
  virtual ~IViewerView() = default;
  virtual void SetConnected(bool connected) = 0;
  // Info strip slot (viewer/core/remote_view_ids.h) to state 0, 1 or 2.
  virtual void SetSlotState(int slot, int state) = 0;
  // The Record skin button shows `on`.
  virtual void SetRecordButton(bool on) = 0;
  // A stream of width x height was accepted: the window sizes itself to it without centring.
  virtual void SetPictureSize(int width, int height) = 0;
  // Sizes the window to the current picture size (Restore Video Size).
  virtual void RestoreVideoSize() = 0;
  virtual void ShowPicture(const viewer::StreamPicture& picture) = 0;
  virtual void Repaint() = 0;
};

// What the Connect dialog gives back on OK: the server, and the Advanced values it may have
// changed.
struct ConnectAnswer {
  ConnectValues server;
  AdvanceValues advance;
};

// The dialogs, shown by the Qt side. Connect, Preferences and Login wait for the answer; the
// server's password is asked without waiting: the answer comes back through
// CMainFrame::OnServerPasswordAnswer.
class IViewerDialogs {
 public:
  virtual ~IViewerDialogs() = default;
  // The Connect dialog on host, port, quick list and Advanced values; none for Cancel.
  virtual std::optional<ConnectAnswer> RunConnect(const CRemoteSettings& settings) = 0;
  virtual std::optional<RemotePreferencesValues> RunPreferences(
      const RemotePreferencesValues& values) = 0;
  // The login dialog verifying the lock password: true when the user typed it, false on Cancel.
  virtual bool RunLogin(std::string_view lock_password) = 0;
  // The snapshot dialog on the view's current picture.
  virtual void RunSnapshot() = 0;
  virtual void AskServerPassword(uint64_t ticket) = 0;
  virtual void CloseServerPassword(uint64_t ticket) = 0;
};

class IAlarmSound {
 public:
  virtual ~IAlarmSound() = default;
  // Plays the file once, without waiting.
  virtual void StartAlarm(const std::filesystem::path& file) = 0;
  virtual void StopAlarm() = 0;
};

// The stream client as the frame uses it (CStreamClient through StreamClientAdapter).
class IViewerStreamClient {
 public:
  virtual ~IViewerStreamClient() = default;
  virtual bool Connect(std::string_view host, uint16_t port, int timeout_s) = 0;
  virtual void Disconnect() = 0;
  // Connected or connecting (not idle, not waiting to reconnect).
  virtual bool IsConnected() const = 0;
  virtual void SubmitPassword(uint64_t ticket, std::string_view password) = 0;
  virtual void CancelPassword(uint64_t ticket) = 0;
  virtual void SetStreamParams(int32_t video_size, int32_t quality, int32_t frame_rate,
                               bool event_only) = 0;
  virtual void SetDisplayEventOnly(bool on) = 0;
  virtual void ArmRecording(bool on) = 0;
  virtual bool IsArmed() const = 0;
  virtual void SetRecordMode(int mode) = 0;
};

class StreamClientAdapter : public IViewerStreamClient {
 public:
  explicit StreamClientAdapter(viewer::CStreamClient& client) : c_(client) {}
  bool Connect(std::string_view host, uint16_t port, int timeout_s) override {
    return c_.Connect(host, port, timeout_s);
  }
  void Disconnect() override { c_.Disconnect(); }
  // Connected, or on the way there: the Connect command then disconnects.
  bool IsConnected() const override {
    return c_.state() != viewer::StreamClientState::kIdle &&
           c_.state() != viewer::StreamClientState::kReconnectWait;
  }
  void SubmitPassword(uint64_t t, std::string_view p) override { c_.SubmitPassword(t, p); }
  void CancelPassword(uint64_t t) override { c_.CancelPassword(t); }
  void SetStreamParams(int32_t s, int32_t q, int32_t r, bool e) override {
    c_.SetStreamParams(s, q, r, e);
  }
  void SetDisplayEventOnly(bool on) override { c_.SetDisplayEventOnly(on); }
  void ArmRecording(bool on) override { c_.ArmRecording(on); }
  bool IsArmed() const override { return c_.IsArmed(); }
  void SetRecordMode(int mode) override { c_.SetRecordMode(mode); }

 private:
  viewer::CStreamClient& c_;
};

struct ViewerFolders {
  std::filesystem::path program_folder;
  std::filesystem::path data_folder;
  std::filesystem::path settings_file;   // <data>/halvorantis.Ini
  std::filesystem::path records_folder;  // <data>/records
  std::filesystem::path log_file;        // <data>/Lindqvar.Log
};

// The folders for a data folder (none: the program folder serves); makes the data and records
// folders, and on the first run copies the program folder's halvorantis.ini into the data folder.
ViewerFolders SetupViewerFolders(const std::filesystem::path& program_folder,
                                 const std::optional<std::filesystem::path>& data_folder);

struct ViewerFramePorts {
  IFrameWindow& window;
  IPeers& peers;
  IShell& shell;
  IViewerView& view;
  IViewerDialogs& dialogs;
  IAlarmSound& sound;
};

// A menu item as the UI shows it; text_id is set for items whose text changes (Connect).
struct MenuItemState {
  bool enabled = true;
  bool checked = false;
  int text_id = 0;
  bool operator==(const MenuItemState&) const = default;
};

class CMainFrame : public viewer::IStreamStatus,
                   public viewer::IPasswordRequest,
                   public viewer::IStreamEventSink,
                   public viewer::IStreamPictureSink,
                   public viewer::IRecorderListener,
                   public CLogFile {
 public:
  // Loads the settings of `folders`, opens the log, hands the settings to the storage and the
  // recording writer (its worker starts). `clip_clock`/`size_cap` go to the recorder (tests).
  CMainFrame(ViewerFramePorts ports, ViewerFolders folders, CKXVFile::Clock clip_clock = {},
             uint64_t size_cap = CKXVFile::kDefaultSizeCap);
  // Finishes the open clip into the index and joins the writer's worker, writes the settings.
  ~CMainFrame() override;
  CMainFrame(const CMainFrame&) = delete;
  CMainFrame& operator=(const CMainFrame&) = delete;

  // The client's ports: this frame, and the recording writer for recording.
  viewer::StreamClientPorts ClientPorts();
  // Hands the client its settings (record mode, event-only flag, armed state).
  void AttachClient(IViewerStreamClient& client);

  // Opens the storage folder (and its index) and finishes clips a crash left under their
  // provisional names into the index. How many clips were recovered into the index.
  int Start();

  void OnCommand(int id, int64_t lParam = 0);
  // The private messages: 2037-2041, WM_FRAME_TICK and the frame's own posts (the client's
  // reports, the recording writer's). -1 for a message it does not handle.
  int WindowProc(uint32_t msg, WParam wParam, LParam lParam, std::string_view text = {});
  void OnTimer(int id);
  // The window asks to close (Exit, Esc, the skin's Close): true when it may close.
  bool OnClose();
  // The status text of a skin button (empty: "Ready" unless it is one of the skin buttons).
  void OnSetStatusText(int control_id, std::string_view text);

  MenuItemState MenuState(int id) const;
  // The built-in text of a menu item whose text changes.
  static std::string MenuText(int text_id);

  // The answer to AskServerPassword: none for Cancel.
  void OnServerPasswordAnswer(uint64_t ticket, std::optional<std::string_view> password);

  // ---- The client's ports
  void OnStateChanged(viewer::StreamClientState state) override;
  void OnLogLine(std::string_view text) override;
  void OnConnectFailed(int wsa_error, bool user) override;
  void OnLoginRefused() override;
  void OnConnectionEnded(viewer::StreamEndReason reason, int retry_in_ms) override;
  void RequestPassword(uint64_t ticket) override;
  void WithdrawPasswordRequest(uint64_t ticket) override;
  void OnEventNotice(const protocol::EventNotice& notice) override;
  void OnStreamFormat(int width, int height) override;
  void OnPicture(const viewer::StreamPicture& picture) override;
  void OnActivity() override;
  // ---- The recorder's, on the GUI thread (the writer's worker posts them)
  void OnRecordingChanged(bool recording) override;
  void OnStorageFull() override;

  bool LoggedIn() const { return logged_in_; }
  bool IsConnected() const;
  const CRemoteSettings& Settings() const { return settings_; }
  // The storage: while the writer runs, under LockRecordIndex() (the worker adds clips to it).
  CRecordStorage& Storage() { return storage_; }
  // The recorder the writer's worker drives: only while the writer is idle (Recording().Flush()).
  viewer::CViewerRecorder& Recorder() { return writer_.Recorder(); }
  // The recording port the client writes to.
  viewer::CRecordingWriter& Recording() { return writer_; }
  // The recording lock, for work on the record index from the GUI thread.
  std::unique_lock<std::mutex> LockRecordIndex() { return writer_.LockIndex(); }
  const ViewerFolders& Folders() const { return folders_; }

 private:
  bool CheckLogin();
  void ConnectToServer();
  void DisconnectFromServer();
  void ToggleRecord(int64_t lParam);
  void SearchRecords();
  void RunPreferences();
  void ApplyStorageSettings();
  void SetSlot(int slot, int state);

  // Hands the writer's reports from its worker to the GUI thread as posted messages; silent once
  // the frame is going.
  class RecorderPoster : public viewer::IRecorderListener {
   public:
    explicit RecorderPoster(IFrameWindow& window) : window_(window) {}
    void OnRecordingChanged(bool recording) override;
    void OnStorageFull() override;
    void Silence() { on_.store(false); }

   private:
    IFrameWindow& window_;
    std::atomic<bool> on_{true};
  };

  ViewerFramePorts ports_;
  ViewerFolders folders_;
  CRemoteSettings settings_;
  CRecordStorage storage_;
  RecorderPoster recorder_poster_;
  // After the storage and the poster: the worker is joined before either goes.
  viewer::CRecordingWriter writer_;
  IViewerStreamClient* client_ = nullptr;
  bool logged_in_ = true;
  bool in_connect_ = false;  // inside the Connect command's call to the client
  bool tick_pending_ = false;
  bool storage_full_pending_ = false;
  int activity_state_ = 0;
  int slots_[5] = {0, 0, 0, 0, 0};
};

}  // namespace halv::lindqvar
