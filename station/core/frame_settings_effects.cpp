/*
 * Carries out settings effects by forwarding each call either to one of the frame's ports or to
 * the frame itself. Nothing is cached: the port is fetched from the frame on every call and
 * dereferenced without a null check, so the ports used here must be set before an effect runs.
 * Integer switches become bools on the way, any nonzero value counting as on. A relogin and a
 * stream server configure are posted to the frame's window instead of being called directly.
 */
#include "station/core/frame_settings_effects.h"

#include "station/core/main_frame.h"
#include "station/core/station_ids.h"

namespace halv {

namespace ids = ostravane;

CaptureChoices FrameSettingsEffects::CurrentCaptureChoices() const {
  const ICaptureManager& capture = *frame_.Ports().capture;
  // The values are matched by position, so this order must follow the one CaptureChoices expects.
  return {capture.VideoCompressor(), capture.AudioCompressor(), capture.VideoQuality(),
          capture.RendererType()};
}
void FrameSettingsEffects::SetRecordFileLength(int minutes) {
  frame_.Ports().capture->SetRecordFileLength(minutes);
}
void FrameSettingsEffects::SetRecordAudio(int on) {
  frame_.Ports().capture->SetRecordAudio(on != 0);
}
void FrameSettingsEffects::SetCompressors(const std::string& video, const std::string& audio) {
  frame_.Ports().capture->SetCompressors(video, audio);
}
void FrameSettingsEffects::SetVideoQuality(int quality) {
  frame_.Ports().capture->SetVideoQuality(quality);
}
void FrameSettingsEffects::SetRendererType(int type) {
  frame_.Ports().capture->SetRendererType(type);
}
void FrameSettingsEffects::SetMinimumFree(int megabytes) {
  frame_.Ports().storage->SetMinimumFree(megabytes);
}
void FrameSettingsEffects::SetRecycle(int on) { frame_.Ports().storage->SetRecycle(on != 0); }
void FrameSettingsEffects::SetStorageFolder(const std::string& folder) {
  frame_.Ports().storage->SetFolder(folder);
}
// None of the web calls leads to another here; a caller that needs a stop, new settings and a
// start has to make those calls in that order itself.
void FrameSettingsEffects::WebStop() { frame_.Ports().web->Stop(); }
void FrameSettingsEffects::WebSetPassword(const std::string& password) {
  frame_.Ports().web->SetPassword(password);
}
bool FrameSettingsEffects::WebStart() { return frame_.Ports().web->Start(); }
bool FrameSettingsEffects::WebServiceEnabled() const {
  return frame_.Ports().web->IsServiceEnabled();
}
void FrameSettingsEffects::WebConfigure(int port, int width, int height) {
  // No root: the web folder chosen at start stays.
  frame_.Ports().web->Configure({}, port, width, height);
}
void FrameSettingsEffects::StreamSetPassword(int fHasMask, const std::string& password) {
  // The password is passed along even when the flag is 0.
  frame_.Ports().stream_link->SetPassword(fHasMask != 0, password);
}
void FrameSettingsEffects::PostStreamServer(StreamServerPost what, int value) {
  IStreamLink& link = *frame_.Ports().stream_link;
  // Without a default case, a value outside the enumerators does nothing.
  switch (what) {
    case StreamServerPost::kSetPort:
      link.SendPort(value);
      break;
    case StreamServerPost::kSetConnectionLimit:
      link.SendConnectionLimit(value);
      break;
    case StreamServerPost::kStopListening:
      link.SendStopListening();
      break;
    case StreamServerPost::kSetEnabled:
      link.SendEnabled(value != 0);
      break;
    case StreamServerPost::kConfigure:
      // The one request that goes to the frame's own window and not to the link; value is not
      // used.
      frame_.Ports().window->PostToSelf(ids::WM_CONFIGURE_SERVER);
      break;
  }
}
void FrameSettingsEffects::RequestRelogin() {
  // WM_COMMAND carries the command id in the low word of its first parameter, so this arrives in
  // the same form as a menu choice.
  frame_.Ports().window->PostToSelf(ids::WM_COMMAND, static_cast<WParam>(ids::ID_RELOGIN));
}
void FrameSettingsEffects::SetLoggedIn(int loggedIn) { frame_.SetLoggedIn(loggedIn != 0); }
void FrameSettingsEffects::SetIpCheckTimer(bool on) { frame_.SetIpCheckTimer(on); }
bool FrameSettingsEffects::IsRecordingOn() const { return frame_.IsRecordingOn(); }
void FrameSettingsEffects::SetWaitCursor(bool on) { frame_.Ports().window->SetWaitCursor(on); }
void FrameSettingsEffects::ApplyRecordingMode(int mode, int on) {
  frame_.ApplyRecordingMode(mode, on != 0);
}
void FrameSettingsEffects::ReselectDevices() { frame_.ReselectDevices(); }
void FrameSettingsEffects::SetMailServer(const std::string& server, const std::string& user,
                                         const std::string& password, const MailTls& tls) {
  frame_.SetMailServer(server, user, password, tls);
}
void FrameSettingsEffects::RecreateFtpUploader() { frame_.RecreateFtpUploader(); }
void FrameSettingsEffects::SetFtpUploader(int on) { frame_.SetFtpUploader(on != 0); }
void FrameSettingsEffects::LogOption(int stringId) { frame_.LogEventText(LOG_OPTION, stringId); }
// Offers only an OK button and returns nothing, so it can inform the user but not ask a question.
void FrameSettingsEffects::ShowMessage(std::string_view key, int stringId) {
  frame_.Ports().window->MessageBox(key, stringId, ids::kBoxOk | ids::kBoxExclamation);
}

}  // namespace halv
