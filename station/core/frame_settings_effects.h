// What a confirmed settings dialog sets going, carried out by the main frame and the parts it
// drives.
#pragma once

#include "station/core/settings_runner.h"

// Must stay outside namespace halv, or it would declare a different class. A declaration is enough
// for the reference held below; the full type is needed only where the methods are defined.
class CMainFrame;

namespace halv {

class FrameSettingsEffects : public ISettingsEffects {
 public:
  // Only binds the reference and calls nothing on the frame, so it may run while the frame is
  // still being constructed.
  explicit FrameSettingsEffects(CMainFrame& frame) : frame_(frame) {}

  CaptureChoices CurrentCaptureChoices() const override;
  void SetRecordFileLength(int minutes) override;
  void SetRecordAudio(int on) override;
  void SetCompressors(const std::string& video, const std::string& audio) override;
  void SetVideoQuality(int quality) override;
  void SetRendererType(int type) override;
  void SetMinimumFree(int megabytes) override;
  void SetRecycle(int on) override;
  void SetStorageFolder(const std::string& folder) override;
  void WebStop() override;
  void WebSetPassword(const std::string& password) override;
  bool WebStart() override;
  bool WebServiceEnabled() const override;
  void WebConfigure(int port, int width, int height) override;
  void StreamSetPassword(int fHasMask, const std::string& password) override;
  // The meaning of value depends on what: a port, a connection limit, or nonzero for enabled. Stop
  // and configure requests ignore it.
  void PostStreamServer(StreamServerPost what, int value) override;
  void RequestRelogin() override;
  void SetLoggedIn(int loggedIn) override;
  void SetIpCheckTimer(bool on) override;
  bool IsRecordingOn() const override;
  void SetWaitCursor(bool on) override;
  void ApplyRecordingMode(int mode, int on) override;
  void ReselectDevices() override;
  void SetMailServer(const std::string& server, const std::string& user,
                     const std::string& password, const MailTls& tls) override;
  void RecreateFtpUploader() override;
  void SetFtpUploader(int on) override;
  void LogOption(int stringId) override;
  void ShowMessage(std::string_view key, int stringId) override;

 private:
  // Not owned: the frame must outlive this object, and copies of it act on the same frame.
  CMainFrame& frame_;
};

}  // namespace halv
