// CMainFrame: the frame's timers, the storage check and the IP-address check.
#include "common/string_table.h"
#include "station/core/main_frame.h"
#include "station/core/schedule.h"
#include "station/core/settings.h"

namespace ids = halv::ostravane;

void CMainFrame::OnTimer(int id) {
  if (destroyed_) return;
  switch (id) {
    case ids::ID_TIMER_STORAGE_CHECK:
      OnStorageCheck();
      break;
    case ids::ID_TIMER_RECORD_SWITCH:
      ports_.capture->SwitchRecordFile();
      break;
    case ids::ID_TIMER_SCHEDULE:
      CheckSchedule();
      break;
    case ids::ID_TIMER_KEEP_DISPLAY:
      ports_.power->KeepDisplayOn();
      break;
    case ids::ID_TIMER_IP_CHECK:
      OnIpCheck();
      break;
    case ids::ID_TIMER_WEB_IDLE:
      ports_.web->CheckIdle();
      break;
    default:
      break;
  }
}

void CMainFrame::OnStorageCheck() {
  if (ports_.storage->HasEnoughSpace()) {
    // Space is there (recycled, or freed by the user), recording on or off: work that waits for
    // it, such as a clip a full disk cut that still needs its index and its record entry, runs
    // now.
    ports_.storage->RunWhenSpaceFreed();
    return;
  }
  if (!ports_.capture->IsCapturing()) return;
  if (ports_.storage->Recycle() != 0) return;
  StopRecordingForStorage();
}

namespace {
// "The video recording is stopped because the record file cannot be written. ..."
constexpr int kMsgRecordWriteFailed = 61212;
}  // namespace

void CMainFrame::StopRecordingForStorage() {
  StopRecordingDirectly();
  LogEventText(halv::LOG_EVENT, ids::IDS_LOG_STOP_RECORD_SINCE_NO_SPACE);
  ports_.window->MessageBoxNonBlocking("IDS_MSG_NO_MORE_STORAGE", ids::IDS_MSG_NO_MORE_STORAGE,
                                       ids::kBoxOk | ids::kBoxExclamation);
}

void CMainFrame::StopRecordingForWriteError() {
  StopRecordingDirectly();
  ports_.event_log->Write(halv::LOG_EVENT,
                          "The video recording is stopped because the record file cannot be "
                          "written.");
  ports_.window->MessageBoxNonBlocking("IDS_MSG_RECORD_WRITE_FAILED", kMsgRecordWriteFailed,
                                       ids::kBoxOk | ids::kBoxExclamation);
}

void CMainFrame::StopRecordingDirectly() {
  // Stopped directly: no password question on a logged-out station, and no toggle that could
  // turn a recording on.
  if (IsRecordingOn()) {
    settings_.m_fEnableRecording = 0;
    ApplyRecordingMode(settings_.m_nRecordingType, false);
  } else {
    SetRecording(false, false, true);
  }
}

void CMainFrame::OnIpCheck() {
  const std::optional<std::string> ip = ports_.net->LocalIpAddress();
  if (!ip || ip->empty()) return;
  if (last_ip_.empty()) {
    last_ip_ = *ip;
    return;
  }
  if (*ip == last_ip_) return;
  Write("Send email about IP change from " + last_ip_ + " to " + *ip);
  const std::string old_address = last_ip_;
  last_ip_ = *ip;
  SendIpChangeMail(old_address, last_ip_);
}

void CMainFrame::CheckSchedule() {
  if (timer_schedule_) ports_.window->KillTimer(ids::ID_TIMER_SCHEDULE);
  const std::tm now = ports_.clock->LocalTime();
  ports_.window->SetTimer(ids::ID_TIMER_SCHEDULE, halv::MsToNextFullHour(now));
  timer_schedule_ = true;
  const bool capturing = ports_.capture->IsCapturing();
  if (halv::IsScheduledHour(settings_.m_dwSchedule, now)) {
    if (!capturing) {
      ports_.window->PostToSelf(ids::WM_COMMAND, static_cast<halv::WParam>(ids::ID_SCHEDULE_START));
    }
  } else if (capturing) {
    ports_.window->PostToSelf(ids::WM_COMMAND, static_cast<halv::WParam>(ids::ID_SCHEDULE_STOP));
  }
}

void CMainFrame::SetSchedule(bool on) {
  if (on) {
    CheckSchedule();
    return;
  }
  if (timer_schedule_) {
    ports_.window->KillTimer(ids::ID_TIMER_SCHEDULE);
    timer_schedule_ = false;
  }
  if (ports_.capture->IsCapturing()) {
    ports_.window->PostToSelf(ids::WM_COMMAND, static_cast<halv::WParam>(ids::ID_SCHEDULE_STOP));
  }
}
