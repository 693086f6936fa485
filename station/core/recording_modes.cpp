// CMainFrame: detection, recording and the four recording modes with the two scheduled-hour
// steps.
#include "common/string_table.h"
#include "station/core/main_frame.h"
#include "station/core/settings.h"

namespace ids = halv::ostravane;

// Asks the capture side only for a real change of state, so repeated calls do nothing there. With
// update_button false the Motion button keeps its look, which lets a caller pause detection
// briefly without the user seeing it.
void CMainFrame::SetDetection(bool on, bool update_button) {
  halv::ICaptureManager& capture = *ports_.capture;
  if (update_button) {
    if (!on) {
      ports_.window->SetSkinButtonState(ids::IDC_SKIN_MOTION, ids::kButtonUp);
      if (capture.IsDetecting()) capture.SetDetection(false);
    } else {
      ports_.window->SetSkinButtonState(ids::IDC_SKIN_MOTION, ids::kButtonDown);
    }
  }
  if (on && !capture.IsDetecting()) {
    capture.SetDetection(true);
  } else if (!on && capture.IsDetecting()) {
    capture.SetDetection(false);
  }
}

int CMainFrame::SetRecording(bool on, bool event_only, bool update_button) {
  // Recycling comes first because it may free space; its 0 means there is none to record into, and
  // the capture side is then not touched. Switching off skips the check, so a full disk cannot
  // block a stop.
  if (on && ports_.storage->Recycle() == 0) {
    LogEventText(halv::LOG_EVENT, ids::IDS_LOG_STOP_RECORD_SINCE_NO_SPACE);
    ports_.window->MessageBox("IDS_MSG_NO_MORE_STORAGE", ids::IDS_MSG_NO_MORE_STORAGE,
                              ids::kBoxOk | ids::kBoxExclamation);
    return 0;
  }
  if (update_button) {
    ports_.window->SetSkinButtonState(ids::IDC_SKIN_RECORD, on ? ids::kButtonDown : ids::kButtonUp);
  }
  const int result = event_only ? ports_.capture->SetEventRecording(on)
                                : ports_.capture->SetContinuousRecording(on);
  // A recording the capture side could not start has shown the user why; nothing may go on
  // claiming to record: the switch and the Record button go back off, and a schedule stops
  // asking for its hours.
  if (on && result == 0) {
    settings_.m_fEnableRecording = 0;
    ports_.window->SetSkinButtonState(ids::IDC_SKIN_RECORD, ids::kButtonUp);
    // The flag is cleared along with the timer so both agree that no schedule is running.
    if (timer_schedule_) {
      ports_.window->KillTimer(ids::ID_TIMER_SCHEDULE);
      timer_schedule_ = false;
    }
  }
  return result;
}

// Modes 0 to 3 are the user's switches and write a log entry; 4 and 5 are the steps for one
// scheduled hour and log nothing themselves. Modes 0 and 1 reuse those steps to start: mode 1 on
// logs, then runs step 5.
void CMainFrame::ApplyRecordingMode(int mode, bool on) {
  const auto log = [this](int id) { LogEventText(halv::LOG_OPERATION, id); };
  std::atomic<int>& detection = settings_.m_fEnableMotionDetection;
  switch (mode) {
    case 0:
      if (on) {
        log(ids::IDS_LOG_NORMAL_RECORD_START);
        ApplyRecordingMode(4, true);
      } else {
        SetRecording(false, false, true);
        log(ids::IDS_LOG_NORMAL_RECORD_STOP);
      }
      break;
    case 1:
      if (on) {
        log(ids::IDS_LOG_EVENT_RECORD_START);
        ApplyRecordingMode(5, true);
      } else {
        detection = 0;
        SetDetection(false, true);
        SetRecording(false, true, true);
        log(ids::IDS_LOG_EVENT_RECORD_STOP);
      }
      break;
    case 2:
      if (on) {
        log(ids::IDS_LOG_SCHEDULE_RECORD_START);
        SetSchedule(true);
      } else {
        SetRecording(false, false, true);
        log(ids::IDS_LOG_SCHEDULE_RECORD_STOP);
        SetSchedule(false);
      }
      break;
    case 3:
      if (on) {
        log(ids::IDS_LOG_SCHEDULE_EVENT_RECORD_START);
        ports_.window->SetSkinButtonState(ids::IDC_SKIN_MOTION, ids::kButtonDown);
        SetSchedule(true);
      } else {
        SetDetection(false, true);
        SetRecording(false, false, true);
        log(ids::IDS_LOG_SCHEDULE_EVENT_RECORD_STOP);
        SetSchedule(false);
      }
      break;
    case 4:
      // The graph is rebuilt for the recording, so detection pauses around it.
      if (on) {
        // Taken from the setting, which SetDetection leaves alone, so the pause cannot lose what
        // the user chose.
        const bool detecting = detection != 0;
        if (detecting) SetDetection(false, false);
        SetRecording(true, false, true);
        // Runs whatever SetRecording returned, so a failed start does not leave detection paused.
        if (detecting) SetDetection(true, false);
      } else {
        // The Record button stays as it is, since only the hour ends, not the mode.
        SetRecording(false, false, false);
      }
      break;
    case 5:
      if (on) {
        const bool detecting = detection != 0;
        if (detecting) SetDetection(false, false);
        if (SetRecording(true, true, true) == 0) {
          // Nothing records: detection stays as the user had it.
          if (detecting) SetDetection(true, false);
          break;
        }
        // Set only after recording has started, so a failed start does not switch detection on for
        // a user who had it off.
        detection = 1;
        SetDetection(true, true);
      } else {
        SetDetection(false, false);
        SetRecording(false, false, false);
      }
      break;
    default:
      break;
  }
}
