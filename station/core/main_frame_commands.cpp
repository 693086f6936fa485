// CMainFrame: commands, with the login rule of the guarded ones.
#include "common/string_table.h"
#include "station/core/main_frame.h"
#include "station/core/settings.h"

namespace ids = halv::ostravane;

namespace {

// Both ends count as inside, so the last id of a range still matches.
bool InRange(int id, int first, int last) { return id >= first && id <= last; }

}  // namespace

// Returns false when the command was refused and true once it was handed to OnCommand. The enabled
// test lives only here: a WM_COMMAND arriving through WindowProc goes straight to OnCommand, so
// commands the station posts to itself are not held back by it.
bool CMainFrame::OnMenuCommand(int id) {
  // A shortcut must not reach what the menu item would refuse at this moment.
  if (destroyed_ || !IsCommandEnabled(id)) return false;
  OnCommand(id);
  return true;
}

void CMainFrame::OnCommand(int id) {
  if (destroyed_) return;
  // One test covers video and audio devices together, which relies on the video ids lying below
  // the audio ids; OnDeviceCommand then tells the two apart.
  if (InRange(id, ids::ID_VIDEO_DEVICE_FIRST, ids::ID_AUDIO_DEVICE_LAST)) {
    OnDeviceCommand(id);
    return;
  }
  if (InRange(id, ids::ID_DEVICE_OPTION_FIRST, ids::ID_DEVICE_OPTION_LAST)) {
    // The capture side gets a zero-based index: ID_DEVICE_OPTION_FIRST + 2 arrives as 2. The
    // window is resized only when the call returns true, while the log entry is written either
    // way.
    if (ports_.capture->OnOptionsCommand(id - ids::ID_DEVICE_OPTION_FIRST)) SizeToVideo(false);
    LogEventText(halv::LOG_OPTION, ids::IDS_LOG_MODIFY_VIDEO_SOURCE_OPTION);
    return;
  }
  switch (id) {
    case ids::ID_OPTIONS_EVENT_NOTIFICATIONS:
      RunEventNotifications();
      break;
    case ids::ID_VIEW_MENU_BAR:
      OnViewMenuBar();
      break;
    case ids::ID_VIEW_STATUS_BAR:
      OnViewStatusBar();
      break;
    case ids::ID_OPTIONS_PREFERENCES:
      RunPreferences();
      break;
    case ids::ID_COMMAND_RECORD:
      OnCommandRecord();
      break;
    case ids::ID_COMMAND_SNAPSHOT:
      // The answer is read from logged_in_ after the call, not from the return value, so a refused
      // login simply leaves the snapshots closed.
      CheckLogin();
      if (logged_in_) ports_.snap->ShowSnapshotDB();
      break;
    case ids::ID_COMMAND_SEARCH_RECORDS:
      OnCommandSearchRecords();
      break;
    case ids::ID_COMMAND_DETECTION:
      OnCommandDetection();
      break;
    case ids::ID_OPTIONS_MOTION_MASK:
      ports_.capture->EditMotion(1);
      LogEventText(halv::LOG_OPTION, ids::IDS_LOG_MODIFY_MOTION_AREA);
      break;
    case ids::ID_OPTIONS_MOTION_OPTIONS:
      ports_.capture->EditMotion(2);
      LogEventText(halv::LOG_OPTION, ids::IDS_LOG_MODIFY_MOTION);
      break;
    case ids::ID_VIEW_LOGS:
      ports_.event_log->ShowDialog();
      break;
    case ids::ID_VIEW_RESTORE_SIZE:
      SizeToVideo(false);
      break;
    case ids::ID_COMMAND_LOGIN:
      OnCommandLogin();
      break;
    case ids::ID_RELOGIN:
      // OnCommandLogin is a toggle, so the flag must be cleared first; left set, the call would
      // log the user out instead of asking for a login.
      logged_in_ = false;
      OnCommandLogin();
      break;
    case ids::ID_OPTIONS_REMOTE_ACCESS:
      RunRemoteAccess();
      break;
    case ids::ID_VIEW_REMOTE_CONNECTIONS:
      if (ports_.peers->FindWindow(ids::kServerClass)) ports_.peers->ShowWindow(ids::kServerClass);
      break;
    case ids::ID_RESTORE_DETECTION:
      // Applies the stored detection state again without flipping it and without a login question,
      // unlike OnCommandDetection.
      ports_.window->SetSkinButtonState(ids::IDC_SKIN_MOTION, ids::kButtonDown);
      SetDetection(IsDetectionOn(), true);
      break;
    case ids::ID_RESTORE_RECORDING:
      ports_.window->SetSkinButtonState(ids::IDC_SKIN_RECORD, ids::kButtonDown);
      ApplyRecordingMode(settings_.m_nRecordingType, IsRecordingOn());
      break;
    case ids::ID_SCHEDULE_START:
      // Recording type 2 is applied as mode 4 and any other type as mode 5; type 3, for example,
      // gives 5. CheckSchedule posts the start only while nothing is captured and the stop only
      // while something is, and neither case changes m_fEnableRecording here.
      ApplyRecordingMode(settings_.m_nRecordingType == 2 ? 4 : 5, true);
      break;
    case ids::ID_SCHEDULE_STOP:
      ApplyRecordingMode(settings_.m_nRecordingType == 2 ? 4 : 5, false);
      break;
    case ids::ID_COMMAND_LIVE_SOUND:
      // The switch turns what the user sees: a sound that could not start is off, and a click
      // tries it again.
      ports_.capture->SetLiveSound(!ports_.capture->IsLiveSoundOn());
      break;
    case ids::ID_VIEW_ALWAYS_ON_TOP:
      // Any nonzero value becomes 0 and 0 becomes 1, so the setting holds 0 or 1 afterwards.
      settings_.m_fAlwaysOnTop = settings_.m_fAlwaysOnTop ? 0 : 1;
      SetAlwaysOnTop(settings_.m_fAlwaysOnTop != 0);
      break;
    case ids::ID_VIEW_FULL_SCREEN:
      ports_.capture->ToggleFullScreen();
      break;
    case ids::ID_APP_ABOUT:
      ports_.window->ShowAbout();
      break;
    case ids::ID_APP_EXIT:
      OnClose();
      break;
    case ids::ID_HELP:
      OnHelp();
      break;
    default:
      break;
  }
}

// Listening is stopped before the device changes, and the stream server is set up again through a
// posted message, so ConfigureServer runs from WindowProc after this command has returned. Expects
// an id that OnCommand has already found to be in the device range.
void CMainFrame::OnDeviceCommand(int id) {
  ports_.stream_link->SendStopListening();
  if (id <= ids::ID_VIDEO_DEVICE_LAST) {
    ports_.capture->ChooseVideoDevice(id - ids::ID_VIDEO_DEVICE_FIRST);
    SizeToVideo(false);
    LogEventText(halv::LOG_OPTION, ids::IDS_LOG_CHANGE_VIDEO_SOURCE);
  } else {
    ports_.capture->ChooseAudioDevice(id - ids::ID_AUDIO_DEVICE_FIRST);
    LogEventText(halv::LOG_OPTION, ids::IDS_LOG_CHANGE_AUDIO_SOURCE);
  }
  ports_.window->PostToSelf(ids::WM_CONFIGURE_SERVER);
}

// Flips recording after a login check. Callers that need a definite state must compare first, as
// OnRemoteSwitch does, or avoid this method, as StopRecordingDirectly does.
void CMainFrame::OnCommandRecord() {
  CheckLogin();
  if (!logged_in_) {
    // The login was refused, so the button is set back to match the unchanged recording state.
    ports_.window->SetSkinButtonState(ids::IDC_SKIN_RECORD,
                                      IsRecordingOn() ? ids::kButtonDown : ids::kButtonUp);
    return;
  }
  // The flag has to be written before the next line, which asks IsRecordingOn() again to apply the
  // new state.
  settings_.m_fEnableRecording = IsRecordingOn() ? 0 : 1;
  ApplyRecordingMode(settings_.m_nRecordingType, IsRecordingOn());
}

// Keeps one wanted state for recording and one for detection: 1 for on, 0 for off, negative for
// nothing pending. A newer request overwrites the older one, and any id other than
// ID_COMMAND_RECORD counts as detection.
void CMainFrame::NoteRemoteSwitch(int id, bool on) {
  (id == ids::ID_COMMAND_RECORD ? remote_record_wanted_ : remote_detection_wanted_) = on ? 1 : 0;
}

// Gives an empty result when no request waits, which callers must keep apart from a pending "off".
std::optional<bool> CMainFrame::PendingRemoteSwitch(int id) const {
  const int wanted =
      id == ids::ID_COMMAND_RECORD ? remote_record_wanted_.load() : remote_detection_wanted_.load();
  if (wanted < 0) return std::nullopt;
  return wanted != 0;
}

// Carries out a posted remote request. The pending mark is cleared only if it still equals this
// request: handling "on" expects 1, so if a later "off" has stored 0 the exchange fails and the 0
// stays.
void CMainFrame::OnRemoteSwitch(int id, bool on) {
  // Handled now: a later request (already posted behind this one) stays pending.
  int expected = on ? 1 : 0;
  (id == ids::ID_COMMAND_RECORD ? remote_record_wanted_ : remote_detection_wanted_)
      .compare_exchange_strong(expected, -1);
  // The remote user was logged in when the command was posted; a local logout since then ends
  // that login, and the station asks nobody for a password on a remote user's behalf.
  if (settings_.m_fHasMask != 0 && !logged_in_) return;
  // The handlers below are toggles, so they are called only when the present state differs; a
  // repeated "on" would otherwise switch recording off.
  if (id == ids::ID_COMMAND_RECORD) {
    if (IsRecordingOn() != on) OnCommandRecord();
  } else if (id == ids::ID_COMMAND_DETECTION) {
    if (IsDetectionOn() != on) OnCommandDetection();
  }
}

// Flips motion detection, unless event recording (type 1 or 3) is running or the login is refused.
// In both refusals the setting is untouched and the button is set to show the state that remains.
void CMainFrame::OnCommandDetection() {
  // In event recording detection belongs to the recording; it is refused before any password
  // question.
  const int type = settings_.m_nRecordingType;
  if (IsRecordingOn() && (type == 1 || type == 3)) {
    ports_.window->SetSkinButtonState(ids::IDC_SKIN_MOTION, ids::kButtonDown);
    ports_.window->MessageBox("IDS_MSG_DISABLE_EVENT_ONLY", ids::IDS_MSG_DISABLE_EVENT_ONLY,
                              ids::kBoxOk | ids::kBoxExclamation);
    return;
  }
  CheckLogin();
  if (!logged_in_) {
    ports_.window->SetSkinButtonState(ids::IDC_SKIN_MOTION,
                                      IsDetectionOn() ? ids::kButtonDown : ids::kButtonUp);
    return;
  }
  settings_.m_fEnableMotionDetection = IsDetectionOn() ? 0 : 1;
  SetDetection(IsDetectionOn(), true);
}

// Logs out when logged in, otherwise asks for a login; with m_fHasMask at 0 it does nothing. A
// login is logged only when CheckLogin returns nonzero, so a failed attempt leaves no entry here.
void CMainFrame::OnCommandLogin() {
  if (settings_.m_fHasMask == 0) return;
  if (logged_in_) {
    logged_in_ = false;
    LogEventText(halv::LOG_OPERATION, ids::IDS_LOG_LOGOUT);
  } else if (CheckLogin() != 0) {
    LogEventText(halv::LOG_OPERATION, ids::IDS_LOG_LOGIN);
  }
}

// The index and the storage path are saved before the player is shown or started. A player window
// that is already open is brought up instead of starting a second one.
void CMainFrame::OnCommandSearchRecords() {
  ports_.storage->SaveIndex();
  settings_.SaveStoragePath();
  if (ports_.peers->FindWindow(ids::kPlayerClass)) {
    ports_.peers->ShowWindow(ids::kPlayerClass);
    return;
  }
  const std::filesystem::path player = folders_.program_folder / "pelmoray";
  if (!ports_.shell->StartProgram(player, {}, /*hidden=*/false)) {
    Write("Cannot start the player " + player.string());
  }
}

// Opens two documents independently: the manual is tried even if the help page failed. A missing
// help page is only written to the log, while a missing manual brings up a message box.
void CMainFrame::OnHelp() {
  if (!ports_.shell->OpenDocument(folders_.program_folder / "HelpS.htm")) {
    Write("Cannot open " + (folders_.program_folder / "HelpS.htm").string());
  }
  if (!ports_.shell->OpenDocument(folders_.program_folder / "manual.pdf")) {
    ports_.window->MessageBoxId(61337, ids::kBoxOk | ids::kBoxExclamation);
  }
}

void CMainFrame::OnViewMenuBar() {
  // The menu bar's state is kept in this member, whereas the status bar's is asked from the window
  // each time.
  menu_bar_shown_ = !menu_bar_shown_;
  ports_.window->SetMenuBarShown(menu_bar_shown_);
}

void CMainFrame::OnViewStatusBar() {
  ports_.window->ShowStatusBar(!ports_.window->IsStatusBarVisible());
}
