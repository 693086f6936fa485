// The remote viewer's main-frame logic: commands, the client's reports, the record index.
#include "viewer/core/viewer_main_frame.h"

#include <string>
#include <system_error>
#include <vector>

#include "common/string_table.h"
#include "protocol/codes.h"
#include "viewer/core/kxv_file_recovery.h"
#include "viewer/core/remote_info_layout.h"
#include "viewer/core/remote_view_ids.h"

namespace halv {
// MenuText looks up the frame's status and menu texts in this table by their numeric id.
StringTable LindqvarStringTable();
}

namespace halv::lindqvar {
namespace {

// Boxes the client's reports ask for, shown after its call has returned.
constexpr uint32_t WM_VIEWER_CONNECT_FAILED = 0x8001;
constexpr uint32_t WM_VIEWER_LOGIN_REFUSED = 0x8002;
constexpr uint32_t WM_VIEWER_STORAGE_FULL = 0x8003;
// The recording writer's reports from its worker: wParam 1 a clip opened, 0 finished; no room.
constexpr uint32_t WM_VIEWER_RECORDING_CHANGED = 0x8004;
// The worker's report takes two hops: this message brings it to the GUI thread, where
// OnStorageFull drops repeats and posts WM_VIEWER_STORAGE_FULL, which disarms recording and shows
// the box.
constexpr uint32_t WM_VIEWER_RECORDER_FULL = 0x8005;

// Lets the constructor fill the options inside its initializer list; fields not set here keep
// their defaults.
viewer::RecordingWriterOptions WriterOptions(CKXVFile::Clock clip_clock, uint64_t size_cap) {
  viewer::RecordingWriterOptions options;
  options.clip_clock = std::move(clip_clock);
  options.size_cap = size_cap;
  return options;
}

using viewer::kSlotActivity;
using viewer::kSlotMotion;
using viewer::kSlotRecord;
using viewer::kSlotVideo;

}  // namespace

// Errors go into `ec` and are not reported, so the paths come back filled in even when a folder
// could not be made.
ViewerFolders SetupViewerFolders(const std::filesystem::path& program_folder,
                                 const std::optional<std::filesystem::path>& data_folder) {
  ViewerFolders f;
  f.program_folder = program_folder;
  f.data_folder = data_folder.value_or(program_folder);
  std::error_code ec;
  std::filesystem::create_directories(f.data_folder, ec);
  f.settings_file = f.data_folder / "halvorantis.Ini";
  f.records_folder = f.data_folder / "records";
  std::filesystem::create_directories(f.records_folder, ec);
  f.log_file = f.data_folder / "Lindqvar.Log";
  const std::filesystem::path shipped = program_folder / "halvorantis.ini";
  // The exists test protects settings the user has changed: a later start finds the file and
  // copies nothing.
  if (f.settings_file != shipped && !std::filesystem::exists(f.settings_file, ec) &&
      std::filesystem::is_regular_file(shipped, ec)) {
    // First run: the settings the program folder ships with (the program lock, if set there).
    std::filesystem::copy_file(shipped, f.settings_file, ec);
  }
  return f;
}

// The poster is built before the writer, which takes its address. The storage gets its limits
// here, but its folder is opened only in Start.
CMainFrame::CMainFrame(ViewerFramePorts ports, ViewerFolders folders, CKXVFile::Clock clip_clock,
                       uint64_t size_cap)
    : ports_(ports),
      folders_(std::move(folders)),
      recorder_poster_(ports.window),
      writer_(storage_, &recorder_poster_, WriterOptions(std::move(clip_clock), size_cap)) {
  CLogFile::Open(folders_.log_file);
  CLogFile::Enable(true);
  settings_.Load(folders_.settings_file, folders_.data_folder);
  // A zero mask means no program lock, so the session starts logged in; otherwise CheckLogin asks
  // at the first command that needs it.
  logged_in_ = settings_.fHasMask == 0;
  {
    // The writer's worker is already running at this point, so even the constructor takes the lock
    // to touch the storage.
    const std::unique_lock<std::mutex> lock = writer_.LockIndex();
    storage_.SetRecycleLogging(false);
    storage_.SetRecycling(settings_.bRecycle);
    storage_.SetMinimumFree(static_cast<uint64_t>(settings_.nMinFreeSpace));
  }
  writer_.SetFileLength(settings_.nFileLength);
}

CMainFrame::~CMainFrame() {
  // The open clip is finished and indexed, and the worker joined, before the storage goes; the
  // frame hears nothing of it any more.
  recorder_poster_.Silence();
  writer_.Shutdown();
  settings_.Save();
}

// Runs on the worker, so it only posts and touches no frame state; WindowProc turns the 1 or 0
// back into a bool. After Silence the report is dropped.
void CMainFrame::RecorderPoster::OnRecordingChanged(bool recording) {
  if (on_.load()) window_.PostToSelf(WM_VIEWER_RECORDING_CHANGED, recording ? 1 : 0);
}

void CMainFrame::RecorderPoster::OnStorageFull() {
  if (on_.load()) window_.PostToSelf(WM_VIEWER_RECORDER_FULL);
}

// The frame fills the status, password, event and picture ports itself. The fifth port is the
// writer, so recording data goes there without passing through the frame.
viewer::StreamClientPorts CMainFrame::ClientPorts() {
  return viewer::StreamClientPorts{*this, *this, *this, *this, &writer_};
}

// Keeps a plain pointer and takes no ownership. Until this runs client_ is null, and the connect
// and record commands do nothing beyond the login check.
void CMainFrame::AttachClient(IViewerStreamClient& client) {
  client_ = &client;
  client_->SetRecordMode(settings_.nRecordType);
  client_->SetDisplayEventOnly(settings_.fDisplayEventOnly != 0);
}

// Returns the number of recovered clips handed to the index. With three provisional clips, one
// finished with pictures, one finished with none and one kept as it was, the result is 1.
int CMainFrame::Start() {
  // Clips a crash left are finished before the folder is opened, so the index never takes one
  // under its provisional name and times.
  std::vector<ViewerClipRecoveryResult> recovered;
  for (const std::string& path : FindProvisionalViewerClips(settings_.sStoragePath)) {
    ViewerClipRecoveryResult r = FinishViewerClipAfterCrash(path);
    if (r.result == ViewerClipRecovery::kFinished && r.pictures > 0) recovered.push_back(r);
    if (r.result != ViewerClipRecovery::kNotNeeded)
      Write("Recovered after a crash:" + r.path +
            (r.result == ViewerClipRecovery::kKept ? " (kept as it was)" : ""));
  }
  // Taken only after the clips are repaired, so that file work does not hold the lock; from here
  // it is held to the end of Start.
  const std::unique_lock<std::mutex> lock = writer_.LockIndex();
  // Any result but 1 means the folder was not opened, and the default storage is used instead. The
  // configured path in the settings is left as it is.
  if (storage_.SetFolder(settings_.sStoragePath) != 1) {
    Write("Cannot use the storage folder " + settings_.sStoragePath);
    storage_.SetFolder(settings_.DefaultStorage());
  }
  int indexed = 0;
  for (const ViewerClipRecoveryResult& r : recovered) {
    RecordDbEntry entry;
    if (!entry.SetPath(r.path)) continue;
    entry.event = r.event ? 1 : 0;
    entry.start = r.start;
    entry.end = r.end;
    entry.size = r.size;
    // Opening the folder may have listed it already (a record covers its start): still on record.
    storage_.AddRecord(entry);
    // Counts the clip whether or not opening the folder had already listed it.
    ++indexed;
  }
  return indexed;
}

bool CMainFrame::IsConnected() const { return client_ != nullptr && client_->IsConnected(); }

// Asks at most until the first right password: nothing clears logged_in_ afterwards. Cancel
// returns false, and the next command that needs the login asks again.
bool CMainFrame::CheckLogin() {
  if (settings_.fHasMask == 0 || logged_in_) return true;
  if (!ports_.dialogs.RunLogin(settings_.Password())) return false;
  logged_in_ = true;
  return true;
}

// A slot out of range is ignored. The remembered state matters for motion: the disconnect paths
// read it back to decide whether there is an alarm to stop.
void CMainFrame::SetSlot(int slot, int state) {
  if (slot < 0 || slot >= viewer::kRemoteInfoSlots) return;
  slots_[slot] = state;
  if (slot == kSlotActivity) activity_state_ = state;
  ports_.view.SetSlotState(slot, state);
}

void CMainFrame::OnCommand(int id, int64_t lParam) {
  switch (id) {
    case viewer::ID_CONNECT:
      if (!CheckLogin() || client_ == nullptr) return;
      if (client_->IsConnected())
        DisconnectFromServer();
      else
        ConnectToServer();
      // The activity light restarts from 0 after either branch, also when the Connect dialog was
      // cancelled.
      SetSlot(kSlotActivity, 0);
      return;
    case viewer::ID_RECORD:
      ToggleRecord(lParam);
      return;
    case viewer::ID_SNAPSHOT:
      if (!CheckLogin() || !IsConnected()) return;
      ports_.dialogs.RunSnapshot();
      return;
    case viewer::ID_SEARCH_RECORDS:
      SearchRecords();
      return;
    case ID_PREFERENCES:
      if (!CheckLogin()) return;
      RunPreferences();
      return;
    case viewer::ID_RESTORE_VIDEO_SIZE:
      ports_.view.RestoreVideoSize();
      return;
    case ID_DISPLAY_EVENT_ONLY:
      if (!logged_in_) return;  // its item is disabled while logged out
      // The setting changes even without a client; AttachClient passes it on later.
      settings_.fDisplayEventOnly = settings_.fDisplayEventOnly != 0 ? 0 : 1;
      if (client_ != nullptr) client_->SetDisplayEventOnly(settings_.fDisplayEventOnly != 0);
      return;
    case ID_HELP:
      if (!ports_.shell.OpenDocument(folders_.program_folder / "manual.pdf"))
        ports_.window.MessageBoxId(IDS_MSG_NO_HELP, kBoxExclamation);
      return;
    case ID_APP_EXIT:
      if (OnClose()) ports_.window.DestroyWindow();
      return;
    default:
      return;
  }
}

// The skin button has already flipped when this runs, a menu command has not moved it. So a
// refused button press is put back to `armed`, while an accepted menu command has to set the
// button itself.
void CMainFrame::ToggleRecord(int64_t lParam) {
  const bool from_button = lParam == viewer::kFromSkinButton;
  const bool armed = client_ != nullptr && client_->IsArmed();
  if (!CheckLogin() || client_ == nullptr) {
    // The button flipped itself when pressed: it goes back to what is true.
    if (from_button) ports_.view.SetRecordButton(armed);
    return;
  }
  client_->ArmRecording(!armed);
  if (!from_button) ports_.view.SetRecordButton(!armed);
}

// Needs a non-null client_, which OnCommand checks. Cancel leaves the settings untouched but the
// old connection attempt stays stopped.
void CMainFrame::ConnectToServer() {
  // A connection waiting to be tried again stops: the user chooses anew, and a cancelled dialog
  // leaves the viewer quiet instead of reconnecting with no command to stop it.
  client_->Disconnect();
  const std::optional<ConnectAnswer> answer = ports_.dialogs.RunConnect(settings_);
  if (answer) {
    // Stored before the attempt, whatever its outcome, because the retry after a refused login
    // connects again from these settings.
    settings_.sIP = answer->server.host;
    settings_.nPort = answer->server.port;
    settings_.advance = answer->advance;
    client_->SetStreamParams(settings_.advance.m_nVideoSize, settings_.advance.m_nVQuality,
                             settings_.advance.m_nFrameRate, settings_.fDisplayEventOnly != 0);
    // A failure the client finds at once is reported inside this call as well; the box below
    // is the only one for it.
    in_connect_ = true;
    const bool connected =
        client_->Connect(settings_.sIP, static_cast<uint16_t>(settings_.nPort), settings_.nTimeout);
    in_connect_ = false;
    // Only a server that could be connected to enters the quick list; the Advanced values below
    // are saved after a failure too.
    if (connected) {
      if (answer->server.save_to_quick_list)
        settings_.AddHistory(FormatHostPort(settings_.sIP, settings_.nPort));
    } else {
      ports_.window.MessageBox("IDS_MSG_CANNOT_CONNECT_OSTRAVANE", IDS_MSG_CANNOT_CONNECT_OSTRAVANE,
                               kBoxExclamation);
    }
    settings_.SaveAdvance();
  }
  ports_.view.Repaint();
}

// OnStateChanged clears the same slots when the client goes idle. Whichever runs first sets the
// motion slot to 0, so the other finds nothing to stop.
void CMainFrame::DisconnectFromServer() {
  client_->Disconnect();
  ports_.view.SetConnected(false);
  SetSlot(kSlotVideo, 0);
  if (slots_[kSlotMotion] != 0) {
    SetSlot(kSlotMotion, 0);
    ports_.sound.StopAlarm();
  }
  ports_.view.Repaint();
}

// The index is saved before the player is raised or started, so that the player finds the latest
// records on disk. The lock ends with the inner block and is not held while the player is
// launched.
void CMainFrame::SearchRecords() {
  {
    const std::unique_lock<std::mutex> lock = writer_.LockIndex();
    storage_.SaveIndex();
  }
  if (ports_.peers.FindWindow(kPlayerClass)) {
    ports_.peers.ShowWindow(kPlayerClass);
    return;
  }
  // A failure to start the player is not reported: the user sees nothing happen and may retry.
  const std::vector<std::string> args{std::string(kViewerRecordsArg)};
  if (!ports_.shell.StartProgram(folders_.program_folder / kPlayerProgram, args, false))
    Write("Cannot start " + (folders_.program_folder / kPlayerProgram).string());
}

// StorePreferences tells which groups of values changed, and only those are applied, so an
// unchanged storage folder does not interrupt a running clip. Cancel changes nothing.
void CMainFrame::RunPreferences() {
  const std::optional<RemotePreferencesValues> values =
      ports_.dialogs.RunPreferences(settings_.PreferencesValues());
  if (!values) return;
  const PreferencesChanges changes = settings_.StorePreferences(*values);
  if (changes.min_free_space) {
    const std::unique_lock<std::mutex> lock = writer_.LockIndex();
    storage_.SetMinimumFree(static_cast<uint64_t>(settings_.nMinFreeSpace));
  }
  if (changes.storage_folder) {
    // The open clip is finished first, into the index of the folder it lies in; recording goes
    // on into the new folder with the next clip. Both happen on the writer's worker, in the order
    // queued, so the window never waits for a clip being finished on a slow disk.
    const bool armed = client_ != nullptr && client_->IsArmed();
    // Disarming before the job is queued and arming after it places the folder switch between the
    // old clip and the next. When recording is not armed, the job still runs and switches the
    // folder.
    if (armed) client_->ArmRecording(false);
    // The folder is captured by value because the job runs later, when the settings may have
    // changed again. Capturing `this` holds because the destructor shuts the writer down before
    // any member goes.
    writer_.Post([this, folder = settings_.sStoragePath](viewer::CViewerRecorder& recorder) {
      // Must come before the lock below: finishing a clip adds it to the index under the same
      // mutex, which one thread cannot lock twice.
      recorder.StopRecording();
      int switched = 0;
      std::string kept;
      {
        const std::unique_lock<std::mutex> lock = writer_.LockIndex();
        switched = storage_.SetFolder(folder);
        kept = storage_.GetFolder();
      }
      if (switched != 1)
        Write("Cannot use the storage folder " + folder + "; recording stays in " + kept);
    });
    if (armed) client_->ArmRecording(true);
  }
  // Three owners share these values: the writer takes the file length, the storage takes recycling
  // under the lock, and the client takes the record mode.
  if (changes.recording) {
    writer_.SetFileLength(settings_.nFileLength);
    {
      const std::unique_lock<std::mutex> lock = writer_.LockIndex();
      storage_.SetRecycling(settings_.bRecycle);
    }
    if (client_ != nullptr) client_->SetRecordMode(settings_.nRecordType);
  }
}

// Only a connected viewer asks for the lock password, and Cancel keeps the window open. The client
// is disconnected before recording stops, so the stream has ended when the clip is closed.
bool CMainFrame::OnClose() {
  if (IsConnected() && !CheckLogin()) return false;
  if (client_ != nullptr) client_->Disconnect();
  writer_.StopRecording();
  return true;
}

void CMainFrame::OnSetStatusText(int control_id, std::string_view text) {
  if (!ports_.window.IsStatusBarVisible()) return;
  if (!text.empty()) {
    ports_.window.SetStatusText(text);
    return;
  }
  // Relies on the skin button ids being contiguous: an empty text from one of them leaves the
  // status line alone, from any other control it brings back "Ready".
  if (control_id >= viewer::IDC_SKIN_CONNECT && control_id <= viewer::IDC_SKIN_SWITCH) return;
  ports_.window.SetStatusText(MenuText(IDS_READY));
}

// Reads logged_in_ and never prompts. Logged in and connected, Connect is enabled with text 61231
// (disconnect); locked and idle, it is disabled with text 61230. Ids not listed stay enabled and
// unchecked.
MenuItemState CMainFrame::MenuState(int id) const {
  MenuItemState s;
  switch (id) {
    case viewer::ID_CONNECT:
      s.enabled = logged_in_;
      s.text_id = IsConnected() ? IDS_MENU_DISCONNECT : IDS_MENU_CONNECT;
      break;
    case viewer::ID_SEARCH_RECORDS:
    case ID_PREFERENCES:
      s.enabled = logged_in_;
      break;
    case viewer::ID_RECORD:
    case viewer::ID_SNAPSHOT:
      s.enabled = logged_in_ && IsConnected();
      break;
    case ID_DISPLAY_EVENT_ONLY:
      s.enabled = logged_in_;
      s.checked = settings_.fDisplayEventOnly != 0;
      break;
    default:
      break;
  }
  return s;
}

// An id missing from the table gives an empty string, not an error.
std::string CMainFrame::MenuText(int text_id) {
  return std::string(FindStringText(LindqvarStringTable(), text_id).value_or(""));
}

// Index messages return the storage's own result, the frame's posts return 0, and -1 tells the
// caller that the message was not handled.
int CMainFrame::WindowProc(uint32_t msg, WParam wParam, LParam, std::string_view) {
  switch (msg) {
    case CRecordStorage::kUpdateRecordDb: {
      int r = 0;
      {
        const std::unique_lock<std::mutex> lock = writer_.LockIndex();
        r = storage_.HandleIndexMessage(msg, wParam);
      }
      // The player is told to reload only after an update that returned 1, and after the lock is
      // released, so the worker does not wait on the peer calls.
      if (r == 1 && ports_.peers.FindWindow(kPlayerClass))
        ports_.peers.PostMessage(kPlayerClass, CRecordStorage::kRecordDbUpdated);
      return r;
    }
    case CRecordStorage::kDeleteRecord:
    case CRecordStorage::kDeleteRecordDay:
    case CRecordStorage::kDeleteAllRecords: {
      const std::unique_lock<std::mutex> lock = writer_.LockIndex();
      return storage_.HandleIndexMessage(msg, wParam);
    }
    case WM_VIEWER_RECORDING_CHANGED:
      OnRecordingChanged(wParam != 0);
      return 0;
    case WM_VIEWER_RECORDER_FULL:
      OnStorageFull();
      return 0;
    case WM_FRAME_TICK:
      // Cleared first, so the next activity report can post a new tick.
      tick_pending_ = false;
      SetSlot(kSlotActivity, viewer::NextActivityState(activity_state_));
      return 0;
    case WM_VIEWER_CONNECT_FAILED:
      ports_.window.MessageBox("IDS_MSG_CANNOT_CONNECT_OSTRAVANE", IDS_MSG_CANNOT_CONNECT_OSTRAVANE,
                               kBoxExclamation);
      return 0;
    case WM_VIEWER_LOGIN_REFUSED:
      // The connection is tested after the box is answered, since the client may have connected
      // while it was open. in_connect_ is false here, so a failure reported as the user's posts
      // its own box.
      if (ports_.window.MessageBox("", IDS_MSG_PW_RETRY, kBoxYesNo | kBoxExclamation) ==
              kAnswerYes &&
          client_ != nullptr && !client_->IsConnected())
        client_->Connect(settings_.sIP, static_cast<uint16_t>(settings_.nPort), settings_.nTimeout);
      return 0;
    case WM_VIEWER_STORAGE_FULL:
      // The pending flag is cleared only after disarming, so a full report raised inside that call
      // is still dropped. It is cleared before the box, so a later shortage is reported again.
      if (client_ != nullptr) client_->ArmRecording(false);
      storage_full_pending_ = false;
      ports_.view.SetRecordButton(false);
      ports_.window.SetStatusText(MenuText(IDS_MSG_STORAGE_FULL));
      ports_.window.MessageBoxNonBlocking("", IDS_MSG_STORAGE_FULL, kBoxExclamation);
      return 0;
    default:
      return -1;
  }
}

// The timer runs only while a clip is open, as OnRecordingChanged starts and stops it.
void CMainFrame::OnTimer(int id) {
  if (id == kTimerFreeSpace) writer_.CheckSpace();
}

// An empty string is still an answer and is submitted; only nullopt cancels. The ticket goes back
// unchanged so the client can match the answer to its request.
void CMainFrame::OnServerPasswordAnswer(uint64_t ticket, std::optional<std::string_view> password) {
  if (client_ == nullptr) return;
  if (password)
    client_->SubmitPassword(ticket, *password);
  else
    client_->CancelPassword(ticket);
}

// Connecting shows as not connected in the view, although StreamClientAdapter::IsConnected counts
// it as connected so that the Connect command can break it off. States in the default branch show
// a connection but leave the video slot as it was until streaming starts.
void CMainFrame::OnStateChanged(viewer::StreamClientState state) {
  using viewer::StreamClientState;
  switch (state) {
    case StreamClientState::kIdle:
    case StreamClientState::kReconnectWait:
    case StreamClientState::kConnecting:
      ports_.view.SetConnected(false);
      SetSlot(kSlotVideo, 0);
      if (slots_[kSlotMotion] != 0) {
        SetSlot(kSlotMotion, 0);
        ports_.sound.StopAlarm();
      }
      break;
    case StreamClientState::kStreaming:
      ports_.view.SetConnected(true);
      SetSlot(kSlotVideo, 1);
      ports_.window.SetStatusText(MenuText(IDS_READY));
      break;
    default:
      ports_.view.SetConnected(true);
      break;
  }
}

void CMainFrame::OnLogLine(std::string_view text) { Write(text); }

// The box is posted only for a failure of the user's own attempt that arrives after Connect has
// returned; one inside the call is shown by ConnectToServer, and automatic retries stay quiet.
void CMainFrame::OnConnectFailed(int, bool user) {
  if (user && !in_connect_) ports_.window.PostToSelf(WM_VIEWER_CONNECT_FAILED);
}

void CMainFrame::OnLoginRefused() { ports_.window.PostToSelf(WM_VIEWER_LOGIN_REFUSED); }

// Only a positive delay means another attempt is coming; with 0 the status text stays as it is.
void CMainFrame::OnConnectionEnded(viewer::StreamEndReason, int retry_in_ms) {
  if (retry_in_ms > 0) ports_.window.SetStatusText(MenuText(IDS_MSG_RECONNECTING));
}

void CMainFrame::RequestPassword(uint64_t ticket) { ports_.dialogs.AskServerPassword(ticket); }

void CMainFrame::WithdrawPasswordRequest(uint64_t ticket) {
  ports_.dialogs.CloseServerPassword(ticket);
}

// Every code other than the start code counts as the end of the event. With the alarm on but no
// file chosen, the motion slot and show-up still work, without sound.
void CMainFrame::OnEventNotice(const protocol::EventNotice& notice) {
  if (notice.code == protocol::SRV_EVENT_START) {
    SetSlot(kSlotMotion, 1);
    if (settings_.fShowUp != 0) ports_.window.BringToFront();
    if (settings_.bAlarm != 0 && !settings_.sAlarmFile.empty())
      ports_.sound.StartAlarm(settings_.sAlarmFile);
  } else {
    SetSlot(kSlotMotion, 0);
    if (settings_.bAlarm != 0) ports_.sound.StopAlarm();
  }
}

void CMainFrame::OnStreamFormat(int width, int height) {
  ports_.view.SetPictureSize(width, height);
}

void CMainFrame::OnPicture(const viewer::StreamPicture& picture) {
  ports_.view.ShowPicture(picture);
}

void CMainFrame::OnActivity() {
  // Ticks that queue up behind one another toggle the activity slot once.
  if (tick_pending_) return;
  tick_pending_ = true;
  ports_.window.PostToSelf(WM_FRAME_TICK);
}

// The first free-space check comes 300000 ms, five minutes, after the clip opens.
void CMainFrame::OnRecordingChanged(bool recording) {
  SetSlot(kSlotRecord, recording ? 1 : 0);
  if (recording)
    ports_.window.SetTimer(kTimerFreeSpace, kFreeSpacePeriodMs);
  else
    ports_.window.KillTimer(kTimerFreeSpace);
}

void CMainFrame::OnStorageFull() {
  // The flag stays set until WindowProc handles the post, so several reports before then lead to
  // one box.
  if (storage_full_pending_) return;
  storage_full_pending_ = true;
  ports_.window.PostToSelf(WM_VIEWER_STORAGE_FULL);
}

}  // namespace halv::lindqvar
