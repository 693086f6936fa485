// The station as remote commands reach it.
#include "station/core/remote_station.h"

#include "common/string_table.h"
#include "station/core/main_frame.h"
#include "station/core/settings.h"
#include "station/core/station_ids.h"

namespace halv {

namespace ids = ostravane;

namespace {

constexpr int kConnectionText = 61267;  // "Received a web server request from %s."

}  // namespace

std::string FrameRemoteStation::AccessPassword() const { return frame_.Settings().GetPassword(); }

bool FrameRemoteStation::IsProtected() const { return frame_.Settings().m_fHasMask != 0; }

bool FrameRemoteStation::IsLoggedIn() const { return frame_.IsLoggedIn(); }

void FrameRemoteStation::SetLoggedIn(bool on) { frame_.SetLoggedIn(on); }

bool FrameRemoteStation::IsRecordingOn() const {
  // A switch still waiting for the GUI thread counts as done. If a start is queued and a stop
  // follows at once, this gives true, so the stop is queued too; the frame's old state would give
  // false and the stop would be dropped.
  return frame_.PendingRemoteSwitch(ids::ID_COMMAND_RECORD).value_or(frame_.IsRecordingOn());
}

bool FrameRemoteStation::IsDetectionOn() const {
  return frame_.PendingRemoteSwitch(ids::ID_COMMAND_DETECTION).value_or(frame_.IsDetectionOn());
}

void FrameRemoteStation::RequestRecording(bool on) {
  // Noted before the post, so the GUI thread cannot handle the message before the pending value
  // exists.
  frame_.NoteRemoteSwitch(ids::ID_COMMAND_RECORD, on);
  frame_.Ports().window->PostToSelf(ids::WM_COMMAND, static_cast<WParam>(ids::ID_COMMAND_RECORD),
                                    on ? ids::kRemoteWantOn : ids::kRemoteWantOff);
}

void FrameRemoteStation::RequestDetection(bool on) {
  frame_.NoteRemoteSwitch(ids::ID_COMMAND_DETECTION, on);
  frame_.Ports().window->PostToSelf(ids::WM_COMMAND, static_cast<WParam>(ids::ID_COMMAND_DETECTION),
                                    on ? ids::kRemoteWantOn : ids::kRemoteWantOff);
}

void FrameRemoteStation::RequestClose() { frame_.Ports().window->PostToSelf(ids::WM_CLOSE); }

bool FrameRemoteStation::IsStreamServerEnabled() const {
  return frame_.Settings().m_fCastrelleEnable != 0;
}

void FrameRemoteStation::SetStreamServerEnabled(bool on) {
  // Stored before the post because the message carries no wanted state.
  frame_.Settings().m_fCastrelleEnable = on ? 1 : 0;
  frame_.Ports().window->PostToSelf(ids::WM_STREAM_SERVER_SWITCHED);
}

bool FrameRemoteStation::IsWebEnabled() const { return frame_.Settings().m_fWebEnable != 0; }

// Changes only the setting; the service itself is started and stopped separately.
void FrameRemoteStation::SetWebEnabled(bool on) { frame_.Settings().m_fWebEnable = on ? 1 : 0; }

bool FrameRemoteStation::IsWebServiceEnabled() const {
  return frame_.Ports().web->IsServiceEnabled();
}

bool FrameRemoteStation::StartWebService() { return frame_.Ports().web->Start(); }

void FrameRemoteStation::StopWebService() { frame_.Ports().web->Stop(); }

void FrameRemoteStation::LogConnection(std::string_view address) {
  // The address is only ever a value in the text, never part of its format.
  std::string text(Text(kConnectionText));
  const size_t at = text.find("%s");
  // Replaces the two characters of the first %s only, and the inserted address is not searched
  // again. A text without the placeholder is logged unchanged.
  if (at != std::string::npos) text.replace(at, 2, address);
  frame_.Ports().event_log->Write(LOG_CONNECTION, text);
}

// An id the table does not hold gives an empty string rather than a failure.
std::string FrameRemoteStation::Text(int id) const {
  const auto text = FindStringText(OstravaneStringTable(), id);
  return text ? std::string(*text) : std::string();
}

int RunRemoteCommand(FrameGate& gate, std::string_view command, std::string_view argument,
                     std::span<char> result) {
  int code = -1;
  const bool ran = gate.With([&](::CMainFrame& frame) {
    // Built for this one command inside the gate, since it holds a bare reference to the frame
    // that must not outlive it.
    FrameRemoteStation station(frame);
    code = OnRemoteCommand(&station, command, argument, result);
  });
  // With gives false when it did not run the call; the null station then makes the answer.
  if (!ran) code = OnRemoteCommand(nullptr, command, argument, result);
  return code;
}

}  // namespace halv
