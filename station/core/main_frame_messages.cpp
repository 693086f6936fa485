// CMainFrame: the private window messages.
#include "common/string_table.h"
#include "station/core/main_frame.h"
#include "station/core/settings.h"

namespace ids = halv::ostravane;

halv::LResult CMainFrame::WindowProc(uint32_t msg, halv::WParam wParam, halv::LParam lParam,
                                     std::string_view text) {
  if (destroyed_) return 0;
  halv::LResult result = 0;
  switch (msg) {
    case ids::WM_CLOSE:
      // The stream link is not told here: its feed stops only once the close really goes ahead.
      OnClose();
      return 0;
    case ids::WM_COMMAND:
      if (lParam == ids::kRemoteWantOn || lParam == ids::kRemoteWantOff) {
        OnRemoteSwitch(static_cast<int>(wParam & 0xFFFF), lParam == ids::kRemoteWantOn);
      } else {
        OnCommand(static_cast<int>(wParam & 0xFFFF));
      }
      return 0;
    case ids::WM_TIMER:
      OnTimer(static_cast<int>(wParam));
      return 0;
    case ids::WM_ENDSESSION:
      // The session ends: everything is saved as at a normal close, without asking anyone.
      if (wParam != 0) CloseWithoutLogin();
      return 0;
    case ids::WM_TIMECHANGE:
      if (IsRecordingOn() && (settings_.m_nRecordingType == 2 || settings_.m_nRecordingType == 3)) {
        CheckSchedule();
      }
      break;
    case ids::WM_POWERBROADCAST:
      if (wParam == ids::PBT_APMQUERYSUSPEND) return ids::BROADCAST_QUERY_DENY;
      break;
    case ids::WM_DEVICECHANGE:
      if (wParam != ids::DBT_DEVICEARRIVAL && wParam != ids::DBT_DEVICEREMOVECOMPLETE) return 1;
      ports_.capture->MarkDeviceMenusStale();
      break;
    case ids::WM_MOTION_START:
      ports_.window->SetInfoBarSlot(ids::kSlotMotion, 1);
      ports_.capture->MarkEventInClip();
      break;
    case ids::WM_MOTION_PAUSE:
      ports_.window->SetInfoBarSlot(ids::kSlotMotion, wParam == 1 ? 2 : 1);
      break;
    case ids::WM_MOTION_STOP:
      ports_.window->SetInfoBarSlot(ids::kSlotMotion, 0);
      break;
    case ids::WM_DEVICE_STATE:
      if (wParam <= static_cast<halv::WParam>(ids::kSlotRecording)) {
        ports_.window->SetInfoBarSlot(static_cast<int>(wParam), lParam != 0 ? 1 : 0);
      }
      break;
    case ids::WM_ADD_LOG_TEXT:
      if (!text.empty()) ports_.event_log->Write(halv::LOG_OPERATION, text);
      break;
    case ids::WM_CONFIGURE_SERVER:
      ConfigureServer();
      break;
    case ids::WM_RELOAD_RECORD_DB:
      ports_.storage->ReloadIndex();
      break;
    case ids::WM_MOTION_ALARM:
      OnMotionAlarm();
      break;
    case ids::WM_MOTION_ALARM_END:
      OnMotionAlarmEnd();
      break;
    case ids::WM_SETSTATUSTEXT:
      OnSetStatusText(wParam, text);
      break;
    case ids::WM_RECORD_WRITE_FAILED:
      // wParam 0: the storage ran out and recycling freed nothing. Otherwise another write error
      // (a folder gone, no permission, an I/O error): the same stop, but the user is told what
      // can be done about it, not to free space.
      if (wParam == 0) {
        StopRecordingForStorage();
      } else {
        StopRecordingForWriteError();
      }
      break;
    case ids::WM_SHOW_MESSAGE_ID:
      ports_.window->MessageBoxId(static_cast<int>(wParam & 0xFFFF), ids::kBoxOk);
      break;
    case ids::WM_STREAM_SERVER_SWITCHED:
      OnStreamServerSwitched();
      break;
    case ids::WM_WEBSERVER_NOTIFY:
      if (!ports_.web->IsPictureWriterRunning()) ports_.web->StartSnapshots();
      break;
    case ids::WM_UPDATERECORDDB:
      OnUpdateRecordDb();
      break;
    case ids::WM_DELETERECORD:
      ports_.storage->DeleteRecord(static_cast<int64_t>(wParam));
      ports_.storage->SaveIndex();
      break;
    case ids::WM_DELETERECORDDAY:
      ports_.storage->DeleteRecordDay(static_cast<int64_t>(wParam));
      ports_.storage->SaveIndex();
      break;
    case ids::WM_DELETEALLRECORDS:
      ports_.storage->DeleteAllRecords();
      ports_.storage->SaveIndex();
      break;
    default:
      break;
  }
  if (!destroyed_ && ports_.stream_link->OnServerMessage(msg, wParam, lParam)) return 1;
  return result;
}

void CMainFrame::OnSetStatusText(halv::WParam wParam, std::string_view text) {
  if (!ports_.window->IsStatusBarVisible()) return;
  if (!text.empty()) {
    ports_.window->SetStatusText(text);
  } else if (!ids::IsSkinButtonId(wParam)) {
    // Moving from one skin button onto another keeps the text; anywhere else shows "Ready".
    ports_.window->SetStatusText(Text(57345));
  }
}

void CMainFrame::OnUpdateRecordDb() {
  // The player reloads only an index that really reached the disk.
  if (ports_.storage->SaveIndex() != 1) return;
  if (ports_.peers->FindWindow(ids::kPlayerClass)) {
    ports_.peers->PostMessage(ids::kPlayerClass, ids::WM_RECORDDBUPDATED);
  }
}

void CMainFrame::ConfigureServer() {
  ports_.stream_link->ConfigureServer(settings_.m_nCastrellePort,
                                      static_cast<int>(settings_.m_nConnectionLimit),
                                      settings_.m_fCastrelleEnable != 0);
}

void CMainFrame::OnMotionAlarm() {
  RunEventProgram();
  ShowOnEvent();
  ports_.capture->OnMotionAlarm();
  PlayAlarm(false);
  SendEventMail();
  StartFtpUpload();
  LogEventText(halv::LOG_EVENT, ids::IDS_LOG_MOTION_EVENT);
  ports_.stream_link->SendMotionStart();
}

void CMainFrame::OnMotionAlarmEnd() {
  PlayAlarm(true);
  ports_.capture->OnMotionAlarmEnd();
  ports_.stream_link->SendMotionEnd();
}

void CMainFrame::RunEventProgram() {
  if (!settings_.m_fExecProgram || settings_.m_sProgram.empty()) return;
  namespace fs = std::filesystem;
  // The setting names a program or a document by its path; it is never handed to a shell, and a
  // relative path (which would depend on the current folder) is refused.
  const fs::path path(settings_.m_sProgram);
  if (!path.is_absolute()) {
    Write("The event program is not an absolute path: " + settings_.m_sProgram);
    return;
  }
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  const bool executable = !ec && fs::is_regular_file(st) &&
                          (st.permissions() & fs::perms::owner_exec) != fs::perms::none;
  const bool ok = executable ? ports_.shell->StartProgram(path, {}, /*hidden=*/false)
                             : ports_.shell->OpenDocument(path);
  if (!ok) Write("Cannot open the event program " + settings_.m_sProgram);
}

void CMainFrame::ShowOnEvent() {
  if (settings_.m_fShowOstravan) ports_.window->BringToFront();
}

void CMainFrame::PlayAlarm(bool stop) {
  if (stop) {
    if (alarm_playing_) {
      ports_.sound->Stop();
      alarm_playing_ = false;
    }
    return;
  }
  if (!settings_.m_bAlarm) return;
  if (!ports_.sound->Play(settings_.m_sAlarmFile, settings_.m_bAlarmLoop != 0)) {
    Write("Cannot play the alarm sound " + settings_.m_sAlarmFile);
  }
  alarm_playing_ = true;
}

void CMainFrame::SendEventMail() {
  if (settings_.m_bEmail && mail_queue_) mail_queue_->PostEventMail();
}

void CMainFrame::SendIpChangeMail(const std::string& old_address, const std::string& new_address) {
  if (mail_queue_) mail_queue_->PostIpChangeMail(old_address, new_address);
}
