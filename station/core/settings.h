// CSettings: the station's settings as the main frame uses them, loaded from and written to the
// settings file (halvorantis.Ini in the data folder). The file also holds sections other parts
// own ([Log], [Motion], [KXCAP], [Snap], the player's keys); every write here is one locked
// read-modify-write of the file as it is on disk, so those stay exactly as they are.
//
// Passwords are plain in memory and protected (sealed for this user) on disk. Settings read
// from the file are range-checked: a value out of range takes its default. A mail or FTP text
// that would reach a mail header or an SMTP/FTP command and holds a CR, LF or NUL (a hand-edited
// file) is refused on load: it takes its default, with a line in the log naming the key.
#pragma once

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "common/log_file.h"

// One kind of mail: the event mail, or the mail about a change of the local address.
class CEmailSettings {
 public:
  std::string m_sServer;
  std::string m_sUserName;
  std::string m_sPassword;  // plain in memory
  std::string m_sFrom;
  int m_nToCount = 1;
  std::string m_sTo;
  std::string m_sSubject;  // "Default": the body is the subject
  int m_nPicNum = 0;       // pictures per mail, 0..5
  int m_nSize = 0;         // 0 the frame's own size, 1 320x240, 2 160x120, 3 80x60
  // 0: plain connection, turned into TLS by STARTTLS whenever the server offers it; 1: TLS from
  // the first byte (port 465 when the server names none).
  int m_bImplicitTLS = 0;
  // 0: the server's certificate must verify against the system's; 1: an unverified one is
  // accepted too (the user's knowing choice, for a server with its own certificate).
  int m_bAcceptSelfSigned = 0;

  friend bool operator==(const CEmailSettings&, const CEmailSettings&) = default;
};

// The FTP account the event pictures go to.
class CFtpSettings {
 public:
  std::string m_sFtp;  // an URL or server[/path]
  std::string m_sUserName;
  std::string m_sPassword;  // plain in memory
  int m_nPicNum = 1;        // pictures per upload, 1..5
  int m_nSize = 0;          // as CEmailSettings::m_nSize

  friend bool operator==(const CFtpSettings&, const CFtpSettings&) = default;
};

class CSettings : public CLogFile {
 public:
  static constexpr int kWeekDays = 7;  // schedule words, Sunday first

  CSettings();

  // Reads every key (missing or out of range: the default), keeps `settingsPath` for later
  // writes, and sets the loaded flag. `dataFolder` gives the default storage folder.
  void Load(const std::filesystem::path& settingsPath, const std::filesystem::path& dataFolder);

  // Writes every key into `settingsPath`, or into the kept path when it is empty. Does nothing
  // (0) before Load; 1 when the file was written.
  int Save(const std::filesystem::path& settingsPath = {});
  // Save to the kept path once Load has run.
  int SaveIfLoaded();
  // Writes [Preference] sStoragePath alone (the player reads it). 1/0.
  int SaveStoragePath();

  // Gives the access password to the web server through `setWebPassword` when protection is on,
  // and reads [Castrelle] nConnectionLimit (above 16 becomes 16). Returns the limit.
  unsigned LoadConnectionLimit(const std::function<void(const std::string&)>& setWebPassword);

  bool IsLoaded() const { return m_fLoaded; }
  const std::filesystem::path& SettingsPath() const { return m_settingsPath; }

  // The plain access password. Guarded by a lock: the web-command thread reads it while the
  // Preferences runner may replace it.
  std::string GetPassword() const;
  void SetPassword(std::string password);

  // [Preference]
  std::atomic<int> m_fHasMask{0};  // read by the web-command thread
  int m_nMinFreeSpace = 300;       // MB
  std::string m_sStoragePath;
  int m_nFileLength = 5;  // minutes
  int m_bRecycle = 0;
  int m_bRecordAudio = 0;
  int m_nRecordingType = 0;  // 0..3
  int m_fAlwaysOnTop = 0;

  // [Castrelle]: the streaming server. m_fCastrelleEnable is written by the web-command thread.
  std::atomic<int> m_fCastrelleEnable{0};
  int m_nCastrellePort = 81;
  unsigned m_nConnectionLimit = 0;

  // [WebServer]. m_fWebEnable is written by the web-command thread.
  std::atomic<int> m_fWebEnable{0};
  int m_nWebPort = 0;
  int m_nWebWidth = 0;     // -1: the frame's own size
  int m_nWebHeight = 0;    // -1: the frame's own size
  std::string m_sWebRoot;  // empty: the program folder

  // [AudioFormat]
  int m_nChannels = 0;
  int m_nBytesPerSample = 0;
  int m_nFrequency = 0;

  // [State]
  int m_fKeepLastState = 0;
  // Read by the web-command thread (the remote state questions).
  std::atomic<int> m_fEnableRecording{0};
  std::atomic<int> m_fEnableMotionDetection{0};

  // [VideoSize]
  int m_nVideoWidth = 320;
  int m_nVideoHeight = 240;

  // [Schedule]: bit n of a word = record in hour n of that day.
  std::array<int, kWeekDays> m_dwSchedule{};

  // [Notification]
  int m_bAlarm = 0;
  std::string m_sAlarmFile;
  int m_bAlarmLoop = 0;
  int m_bEmail = 0;
  CEmailSettings m_email;
  int m_bFtp = 0;
  CFtpSettings m_ftp;
  int m_fExecProgram = 0;
  std::string m_sProgram;
  int m_fShowOstravan = 0;
  int m_fIPChange = 0;
  CEmailSettings m_ipChangeEmail;

  // Set by the Preferences runner when a change needs the recording restarted.
  int m_fRestart = 0;

 private:
  std::filesystem::path m_settingsPath;
  bool m_fLoaded = false;
  mutable std::mutex m_passwordLock;
  std::string m_sPassword;  // the plain access password
};

namespace halv {

// True when a password can be kept in the settings file: short enough for its protected form.
// The dialogs refuse longer ones; Save keeps the stored value of a password it cannot protect.
bool IsStorablePassword(std::string_view password);

}  // namespace halv
