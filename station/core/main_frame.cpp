// CMainFrame: construction, start-up steps, closing and the destructor's save order.
#include "station/core/main_frame.h"

#include <algorithm>
#include <thread>

#include "common/language.h"
#include "common/string_table.h"
#include "station/core/frame_geometry.h"
#include "station/core/frame_settings_effects.h"
#include "station/core/settings.h"

namespace ids = halv::ostravane;

CMainFrame::CMainFrame(CSettings& settings, const CLanguage& language, halv::FramePorts ports,
                       halv::StationFolders folders)
    : settings_(settings),
      language_(language),
      ports_(std::move(ports)),
      folders_(std::move(folders)) {
  // The effects come before the runner, which is built with a reference to them. The members are
  // declared in the same order, so the runner is also destroyed first.
  effects_ = std::make_unique<halv::FrameSettingsEffects>(*this);
  if (ports_.settings_ui != nullptr) {
    runner_ = std::make_unique<halv::SettingsRunner>(settings_, *ports_.settings_ui, *effects_);
  }
  // Opened last, so a call through the gate finds the members above already set up.
  gate_->Open(this);
}

CMainFrame::~CMainFrame() {
  // No other thread may reach the frame from here on.
  gate_->Close();
  // Without Construct the log and settings were never opened through this frame, so there is
  // nothing to write back.
  if (!constructed_) return;
  mail_queue_.reset();
  // Without a video format ever seen (a device that never started), the loaded size stays.
  const halv::FrameSize size = ports_.capture->VideoSize();
  // The remembered flag counts as well as the current format, so a size seen earlier in the run is
  // still saved when the device has no format at exit.
  if ((video_size_known_ || ports_.capture->HasVideoFormat()) && size.cx > 0 && size.cy > 0) {
    settings_.m_nVideoWidth = size.cx;
    settings_.m_nVideoHeight = size.cy;
  }
  // The three saves go to the same settings file one after another, and the program log closes
  // only after them, so that a message written while saving still has a file to go to.
  settings_.Save(folders_.settings_path);
  ports_.event_log->SaveSettings(folders_.settings_path);
  ports_.snap->SaveSettings(folders_.settings_path);
  CLogFile::Close();
  if (alarm_playing_) {
    ports_.sound->Stop();
    alarm_playing_ = false;
  }
}

void CMainFrame::Construct() {
  // The program log first: opening the event log and the snapshot settings may have something
  // to say (an event log that cannot be used), and it must reach Ostravane.Log.
  CLogFile::Open(folders_.data_folder / "Ostravane.Log");
  CLogFile::Enable(true);
  ports_.event_log->Open(folders_.settings_path, folders_.data_folder);
  ports_.snap->LoadSettings(folders_.settings_path);
  // Lets the destructor do its saving.
  constructed_ = true;
}

// Loading comes first because the mail queue, the FTP uploader and the stream password are all set
// from the loaded values. An empty settings path returns -1 before anything is made.
int CMainFrame::OnCreate() {
  if (folders_.settings_path.empty()) return -1;
  settings_.Load(folders_.settings_path, folders_.data_folder);
  // The factory may be absent or give nothing; mail_queue_ then stays null, and its users test for
  // that.
  if (ports_.make_mail_queue) mail_queue_ = ports_.make_mail_queue();
  if (mail_queue_) {
    mail_queue_->SetFolder(folders_.data_folder);
    SetMailServer(settings_.m_email.m_sServer, settings_.m_email.m_sUserName,
                  settings_.m_email.m_sPassword, halv::MailTlsOf(settings_.m_email));
  }
  SetFtpUploader(settings_.m_bFtp != 0);
  ports_.stream_link->SetPassword(settings_.m_fHasMask != 0, settings_.GetPassword());
  return 0;
}

// Hands the loaded settings to the capture side and the storage before capture.LoadSettings runs.
// If that fails, the method returns 0 with the station logged out, no restore command posted and
// no IP timer started.
int CMainFrame::InitCaptureManager() {
  settings_.LoadConnectionLimit(
      [this](const std::string& password) { ports_.web->SetPassword(password); });
  halv::ICaptureManager& capture = *ports_.capture;
  capture.SetVideoSize({settings_.m_nVideoWidth, settings_.m_nVideoHeight});
  capture.SetSettingsPath(folders_.settings_path);
  capture.InitMotionDetector(folders_.settings_path);
  ports_.storage->SetFolder(settings_.m_sStoragePath);
  ports_.storage->SetMinimumFree(settings_.m_nMinFreeSpace);
  ports_.storage->SetRecycle(settings_.m_bRecycle != 0);
  capture.SetRecordFileLength(settings_.m_nFileLength);
  capture.SetRecordAudio(settings_.m_bRecordAudio != 0);
  capture.SetAudioFormat(settings_.m_nChannels, settings_.m_nBytesPerSample,
                         settings_.m_nFrequency);
  logged_in_ = false;
  if (capture.LoadSettings() == 0) return 0;
  if (capture.HasVideoFormat()) video_size_known_ = true;
  // A station without a password counts as logged in from the start.
  logged_in_ = settings_.m_fHasMask == 0;
  Write(settings_.m_bRecycle ? "Storage recysling is enabled" : "Storage recysling is disabled");
  // Restoring is posted as a command rather than called, so it goes through the same message path
  // as other posted commands.
  if (settings_.m_fEnableMotionDetection) {
    ports_.window->PostToSelf(ids::WM_COMMAND,
                              static_cast<halv::WParam>(ids::ID_RESTORE_DETECTION));
  }
  if (settings_.m_fEnableRecording) {
    ports_.window->PostToSelf(ids::WM_COMMAND,
                              static_cast<halv::WParam>(ids::ID_RESTORE_RECORDING));
  }
  // An address already known is kept; when no local address can be found, last_ip_ stays empty.
  if (last_ip_.empty()) {
    if (auto ip = ports_.net->LocalIpAddress()) last_ip_ = *ip;
  }
  if (settings_.m_fIPChange) SetIpCheckTimer(true);
  return 1;
}

void CMainFrame::StartStreamingServer() {
  // An endpoint that already exists means a server is running, so no second one is started and
  // server_started_at_ stays unset.
  if (ports_.peers->FindWindow(ids::kServerClass)) return;
  LogEventText(halv::LOG_OPERATION, ids::IDS_LOG_START_VIDEO_SERVER);
  const std::filesystem::path program = folders_.program_folder / "castrelle";
  if (!ports_.shell->StartProgram(program, {}, /*hidden=*/true)) {
    Write("Cannot start the streaming server " + program.string());
    return;
  }
  // Set only after a successful start; Shutdown works out from it how long to wait for the server
  // to appear.
  server_started_at_ = ports_.clock->Now();
}

// Looks once even when polls is 0. With polls 2 it looks up to three times and pauses twice, never
// after the last look.
bool halv::CloseStreamingServer(IPeers& peers, int polls, const std::function<void()>& pause) {
  for (int look = 0;; ++look) {
    if (peers.FindWindow(ids::kServerClass)) {
      peers.PostMessage(ids::kServerClass, ids::WM_CLOSE);
      return true;
    }
    if (look >= polls) return false;
    if (pause) pause();
  }
}

void CMainFrame::SizeToVideo(bool centre) {
  // Without a video format, 0 by 0 goes to VideoAreaForFormat, which then has to choose the area.
  halv::FrameSize format{0, 0};
  if (ports_.capture->HasVideoFormat()) {
    format = ports_.capture->VideoSize();
    video_size_known_ = true;
  }
  ports_.window->SizeToVideo(halv::VideoAreaForFormat(format), centre);
}

void CMainFrame::StartTimers() {
  ports_.power->KeepDisplayOn();
  ports_.window->SetTimer(ids::ID_TIMER_KEEP_DISPLAY, ids::kKeepDisplayPeriodMs);
  ports_.window->SetTimer(ids::ID_TIMER_STORAGE_CHECK, ids::kStorageCheckPeriodMs);
  timer_storage_ = true;
}

void CMainFrame::SetAlwaysOnTop(bool on) { ports_.window->SetAlwaysOnTop(on); }

void CMainFrame::SetIpCheckTimer(bool on) {
  if (on) {
    ports_.window->SetTimer(ids::ID_TIMER_IP_CHECK, ids::kIpCheckPeriodMs);
    timer_ip_ = true;
  } else if (timer_ip_) {
    // The timer is killed only if it was started here, so switching it off twice does nothing the
    // second time.
    ports_.window->KillTimer(ids::ID_TIMER_IP_CHECK);
    timer_ip_ = false;
  }
}

bool CMainFrame::OnClose() {
  // A second close arriving while Shutdown is still running gets false, and one arriving after the
  // window is gone gets true; neither starts the shutdown again.
  if (closing_ || destroyed_) return destroyed_;
  if (CheckLogin() == 0) return false;
  Shutdown();
  return true;
}

void CMainFrame::CloseWithoutLogin() {
  if (closing_ || destroyed_) return;
  Shutdown();
}

// Runs the teardown in a fixed order: remote callers are shut out first, then the feed, the mail
// queue and the streaming server stop, then capture settings are saved, and the window and devices
// go last. Both public close methods test closing_ before coming here, so it runs once.
void CMainFrame::Shutdown() {
  closing_ = true;
  // Remote commands answer "cannot be executed" from here on, so none races the teardown.
  gate_->Close();
  // Only now that the close goes ahead does the frame feed stop (flag and timer together).
  ports_.stream_link->StopFeed();
  if (mail_queue_) mail_queue_->Stop();
  // A server this station started a moment ago may not listen yet: it would search for a station
  // that has gone. It gets the rest of its start-up time to appear, and is closed all the same.
  int polls = 0;
  if (server_started_at_) {
    const auto left = *server_started_at_ + halv::kServerStartGrace - ports_.clock->Now();
    // A server started 1200 ms ago has 3800 ms left, which at 20 ms a step makes 190 polls, and
    // this thread sleeps between them. Once the grace time is over the quotient is negative and
    // max makes it 0, leaving a single look.
    polls = static_cast<int>(std::max<int64_t>(left / halv::kServerPollStep, 0));
  }
  if (!halv::CloseStreamingServer(*ports_.peers, polls,
                                  [] { std::this_thread::sleep_for(halv::kServerPollStep); }) &&
      polls > 0) {
    // Written only when there was a wait; finding no server is ordinary if none was started
    // lately.
    Write("The streaming server started by this station did not appear; it was not closed.");
  }
  ports_.capture->SaveSettings();
  LogEventText(halv::LOG_OPERATION, ids::IDS_LOG_CLOSE);
  ports_.window->KillTimer(ids::ID_TIMER_KEEP_DISPLAY);
  SetIpCheckTimer(false);
  if (timer_storage_) {
    ports_.window->KillTimer(ids::ID_TIMER_STORAGE_CHECK);
    timer_storage_ = false;
  }
  SetFtpUploader(false);
  if (ports_.web->IsServiceEnabled()) ports_.web->Stop();
  // Set before the window is destroyed, so a close or a device menu request arriving during that
  // call already sees the frame as gone.
  destroyed_ = true;
  ports_.window->DestroyWindow();
  OnDestroy();
}

void CMainFrame::OnDestroy() { ports_.capture->ReleaseDevices(); }

int CMainFrame::CheckLogin() {
  if (settings_.m_fHasMask == 0 || logged_in_) return 1;
  // Any answer other than OK leaves the station logged out and returns 0, which makes OnClose stop
  // before it has changed anything.
  if (ports_.window->RunLogin(settings_.GetPassword()) == ids::kAnswerOk) {
    logged_in_ = true;
    return 1;
  }
  return 0;
}

// These two report the switch in the settings, not whether the capture side is recording or
// detecting at this moment.
bool CMainFrame::IsRecordingOn() const { return settings_.m_fEnableRecording != 0; }
bool CMainFrame::IsDetectionOn() const { return settings_.m_fEnableMotionDetection != 0; }
bool CMainFrame::IsFullScreen() const { return ports_.capture->IsFullScreen(); }

std::string CMainFrame::Text(int id) const {
  const halv::StringTable table = halv::OstravaneStringTable();
  const auto it = std::find_if(table.begin(), table.end(),
                               [id](const halv::StringTableEntry& e) { return e.id == id; });
  // An entry without a key, or an id that is not in the table, is looked up by number instead.
  if (it != table.end() && !it->key.empty()) return language_.LangText(it->key, id);
  return language_.LangTextById(id);
}

void CMainFrame::LogEventText(halv::EventLogType type, int id) {
  ports_.event_log->Write(type, Text(id));
}

void CMainFrame::SetMailServer(const std::string& server, const std::string& user,
                               const std::string& password, const halv::MailTls& tls) {
  if (!mail_queue_) return;
  mail_queue_->SetServer(server, user, password);
  mail_queue_->SetTls(tls);
}

// Switching on while an uploader exists returns 1 and leaves its server settings as they were; new
// settings take effect through RecreateFtpUploader. It returns 0 only when no uploader could be
// made.
int CMainFrame::SetFtpUploader(bool on) {
  if (on) {
    if (!ftp_uploader_) {
      if (ports_.make_ftp_uploader) ftp_uploader_ = ports_.make_ftp_uploader();
      if (!ftp_uploader_) return 0;
      ftp_uploader_->SetFolder(folders_.data_folder);
      const CFtpSettings& ftp = settings_.m_ftp;
      ftp_uploader_->SetServer(ftp.m_sFtp, ftp.m_sUserName, ftp.m_sPassword, ftp.m_nPicNum,
                               ftp.m_nSize);
    }
  } else if (ftp_uploader_) {
    ftp_uploader_->Disconnect();
    ftp_uploader_.reset();
  }
  return 1;
}

void CMainFrame::RecreateFtpUploader() {
  SetFtpUploader(false);
  SetFtpUploader(true);
}

void CMainFrame::StartFtpUpload() {
  if (ftp_uploader_) ftp_uploader_->Start();
}

// Stops the listener before the devices change, then posts commands to restore whichever of
// detection and recording is switched on. The server configuration message is posted last, behind
// them.
void CMainFrame::ReselectDevices() {
  ports_.stream_link->SendStopListening();
  ports_.capture->ReselectDevices();
  if (IsDetectionOn()) {
    ports_.window->PostToSelf(ids::WM_COMMAND,
                              static_cast<halv::WParam>(ids::ID_RESTORE_DETECTION));
  }
  if (IsRecordingOn()) {
    ports_.window->PostToSelf(ids::WM_COMMAND,
                              static_cast<halv::WParam>(ids::ID_RESTORE_RECORDING));
  }
  ports_.window->PostToSelf(ids::WM_CONFIGURE_SERVER);
}

void CMainFrame::SetStreamServerEnabled(bool on) {
  // Comparing as bool treats any nonzero setting as on; when nothing changes, the listener is not
  // interrupted.
  if ((settings_.m_fCastrelleEnable != 0) == on) return;
  ports_.stream_link->SendStopListening();
  settings_.m_fCastrelleEnable = on ? 1 : 0;
  ports_.stream_link->SendEnabled(on);
  ports_.stream_link->SendStartListening();
}

void CMainFrame::OnStreamServerSwitched() {
  // The stream link is the GUI thread's: the flag was set at once by the other thread, the
  // listener follows its value now.
  ports_.stream_link->SendStopListening();
  // SetStreamServerEnabled would return early here, because the flag already holds the new value,
  // so the three messages are sent directly.
  ports_.stream_link->SendEnabled(settings_.m_fCastrelleEnable != 0);
  ports_.stream_link->SendStartListening();
}

void CMainFrame::RunPreferences() {
  // The runner exists only when a settings UI port was given; without one these three commands do
  // nothing.
  if (runner_) runner_->RunPreferences();
}
void CMainFrame::RunEventNotifications() {
  if (runner_) runner_->RunEventNotifications();
}
void CMainFrame::RunRemoteAccess() {
  if (runner_) runner_->RunRemoteAccess();
}

// Collects the state afresh on each call from the frame, the settings, the capture side and the
// window, so the enabling rules work on values read just now.
halv::MenuState CMainFrame::CurrentMenuState() const {
  halv::MenuState s;
  s.logged_in = logged_in_;
  s.has_mask = settings_.m_fHasMask != 0;
  s.graph_running = ports_.capture->IsGraphRunning();
  s.audio_device = ports_.capture->HasAudioDevice();
  s.recording_on = IsRecordingOn();
  s.detection_on = IsDetectionOn();
  s.live_sound = ports_.capture->IsLiveSoundOn();
  s.always_on_top = settings_.m_fAlwaysOnTop != 0;
  s.full_screen = ports_.capture->IsFullScreen();
  s.server_enabled = settings_.m_fCastrelleEnable != 0;
  s.menu_bar_shown = menu_bar_shown_;
  s.status_bar_shown = ports_.window->IsStatusBarVisible();
  return s;
}

bool CMainFrame::IsCommandEnabled(int id) const {
  return halv::IsCommandEnabled(id, CurrentMenuState());
}

std::vector<halv::DeviceMenuItem> CMainFrame::DeviceMenuItems() const {
  // After the shutdown the capture side has been told to release its devices, so it is no longer
  // asked for menu items.
  if (destroyed_) return {};
  return ports_.capture->BuildDeviceMenus();
}

std::vector<halv::DeviceMenuItem> CMainFrame::OptionMenuItems() const {
  if (destroyed_) return {};
  return ports_.capture->OptionMenuItems();
}
