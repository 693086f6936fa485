// The three settings dialogs of the station (Preferences, Event notifications, Remote access):
// each runs on a copy of the settings, and only after OK are the changes taken over, applied to
// the running parts in a fixed order, written and logged. A dialog closed any other way changes
// nothing, in memory or on disk.
//
// The dialogs themselves are the Qt side's (ISettingsDialogUi); what a change sets going in the
// rest of the station goes through ISettingsEffects, which the main frame implements.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "station/core/settings.h"
#include "station/core/station_ports.h"

namespace halv {

// What the Preferences dialog edits.
struct PreferencesValues {
  int fHasMask = 0;
  std::string password;  // the plain access password
  std::string storagePath;
  int nMinFreeSpace = 0;
  int nFileLength = 0;
  int bRecycle = 0;
  int bRecordAudio = 0;
  int nRecordingType = 0;
  std::string videoCompressor;  // the capture side's names
  std::string audioCompressor;
  int videoQuality = 0;
  std::array<int, CSettings::kWeekDays> schedule{};
  int fKeepLastState = 0;
  int fIPChange = 0;
  CEmailSettings ipChangeMail;
  int rendererType = 0;

  friend bool operator==(const PreferencesValues&, const PreferencesValues&) = default;
};

// What the Event notification dialog edits.
struct NotificationValues {
  int bAlarm = 0;
  std::string sAlarmFile;
  int bAlarmLoop = 0;
  int bEmail = 0;
  CEmailSettings mail;
  int bFtp = 0;
  CFtpSettings ftp;
  int fExecProgram = 0;
  std::string sProgram;
  int fShowOstravan = 0;

  friend bool operator==(const NotificationValues&, const NotificationValues&) = default;
};

// What the Remote access dialog edits.
struct RemoteAccessValues {
  int fCastrelleEnable = 0;
  int nCastrellePort = 0;
  unsigned nConnectionLimit = 0;
  int fWebEnable = 0;
  int nWebPort = 0;
  int nWebWidth = 0;
  int nWebHeight = 0;

  friend bool operator==(const RemoteAccessValues&, const RemoteAccessValues&) = default;
};

// Runs a dialog modally on `values` (filled by the caller) and returns IDOK (1) when the user
// confirmed; `values` then holds the edits. Any other result means the dialog was cancelled.
class ISettingsDialogUi {
 public:
  virtual ~ISettingsDialogUi() = default;
  virtual int RunPreferencesDialog(PreferencesValues& values) = 0;
  virtual int RunNotificationDialog(NotificationValues& values) = 0;
  virtual int RunRemoteAccessDialog(RemoteAccessValues& values) = 0;
};

// Messages for the streaming server that go out through the main window, in the order given.
enum class StreamServerPost {
  kSetPort,             // value: the port
  kSetConnectionLimit,  // value: the limit
  kStopListening,
  kSetEnabled,  // value: 1/0
  kConfigure,
};

// The capture side's settings the Preferences dialog shows.
struct CaptureChoices {
  std::string videoCompressor;
  std::string audioCompressor;
  int videoQuality = 0;
  int rendererType = 0;
};

// The mail queue's TLS choices of one mail's settings.
MailTls MailTlsOf(const CEmailSettings& mail);

// What a confirmed settings dialog sets going in the rest of the station; the main frame carries
// these out. GUI thread only.
class ISettingsEffects {
 public:
  virtual ~ISettingsEffects() = default;

  // Capture side.
  virtual CaptureChoices CurrentCaptureChoices() const = 0;
  virtual void SetRecordFileLength(int minutes) = 0;
  virtual void SetRecordAudio(int on) = 0;
  virtual void SetCompressors(const std::string& video, const std::string& audio) = 0;
  virtual void SetVideoQuality(int quality) = 0;
  virtual void SetRendererType(int type) = 0;

  // Record storage.
  virtual void SetMinimumFree(int megabytes) = 0;
  virtual void SetRecycle(int on) = 0;
  virtual void SetStorageFolder(const std::string& folder) = 0;

  // Web service.
  virtual void WebStop() = 0;
  virtual void WebSetPassword(const std::string& password) = 0;
  virtual bool WebStart() = 0;
  virtual bool WebServiceEnabled() const = 0;
  // The default root (the program folder), the port and the picture size.
  virtual void WebConfigure(int port, int width, int height) = 0;

  // Streaming server: the password block, and the messages it is configured by.
  virtual void StreamSetPassword(int fHasMask, const std::string& password) = 0;
  virtual void PostStreamServer(StreamServerPost what, int value) = 0;

  // Main frame.
  virtual void RequestRelogin() = 0;  // posts ID_RELOGIN to the main window
  virtual void SetLoggedIn(int loggedIn) = 0;
  virtual void SetIpCheckTimer(bool on) = 0;
  virtual bool IsRecordingOn() const = 0;
  virtual void SetWaitCursor(bool on) = 0;
  virtual void ApplyRecordingMode(int mode, int on) = 0;
  virtual void ReselectDevices() = 0;

  // Mail and FTP. The TLS choices go with the server they belong to.
  virtual void SetMailServer(const std::string& server, const std::string& user,
                             const std::string& password, const MailTls& tls) = 0;
  virtual void RecreateFtpUploader() = 0;
  virtual void SetFtpUploader(int on) = 0;

  // A LOG_OPTION line of the event log, by string id; a message box by key and id.
  virtual void LogOption(int stringId) = 0;
  virtual void ShowMessage(std::string_view key, int stringId) = 0;
};

// Runs the settings dialogs against one settings object. Each Run* returns the dialog's result;
// IDOK means the changes were taken over and applied.
class SettingsRunner {
 public:
  SettingsRunner(CSettings& settings, ISettingsDialogUi& ui, ISettingsEffects& effects)
      : settings_(settings), ui_(ui), effects_(effects) {}

  // Preferences: applies the changes, writes the settings file, restarts the recording or
  // reselects the devices when a change needs it, and logs "Modify the preferences.".
  int RunPreferences();
  // Event notifications: takes the alarm, mail, FTP and program settings over; the file is
  // written at exit.
  int RunEventNotifications();
  // Remote access: reconfigures the streaming server and the web service as needed, and logs
  // the change.
  int RunRemoteAccess();

 private:
  CSettings& settings_;
  ISettingsDialogUi& ui_;
  ISettingsEffects& effects_;
};

}  // namespace halv
