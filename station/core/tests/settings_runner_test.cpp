/*
 * Runs the three settings dialogs of halv::SettingsRunner without a screen and checks what follows
 * from the user's answer. FakeDialogs edits the values the runner hands it and returns OK or
 * Cancel, while FakeEffects turns the runner's calls to the outside into lines of text. A test
 * sets the edit, runs one dialog and then compares three things: those lines and their order, the
 * CSettings in memory and the ini file on disk. The lines are compared as exact text, so a change
 * to their wording in FakeEffects must be carried into the expected lists.
 */
#include "station/core/settings_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using halv::NotificationValues;
using halv::PreferencesValues;
using halv::RemoteAccessValues;
using halv::StreamServerPost;
using halv::testing::ReadFileBytes;
using halv::testing::WriteFileBytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The dialog answers. The runner hands the same number back to its caller, so the tests compare
// its result with these too.
constexpr int kOk = 1;
constexpr int kCancel = 2;

// Plays the user: edits the values it is given, then answers.
class FakeDialogs : public halv::ISettingsDialogUi {
 public:
  // OK unless a test says otherwise, so a test that wants the changes applied sets an edit
  // function and nothing else.
  int answer = kOk;
  // The edit functions start out doing nothing rather than empty, because calling an empty
  // std::function throws std::bad_function_call.
  std::function<void(PreferencesValues&)> editPreferences = [](PreferencesValues&) {};
  std::function<void(NotificationValues&)> editNotifications = [](NotificationValues&) {};
  std::function<void(RemoteAccessValues&)> editRemote = [](RemoteAccessValues&) {};
  // What the runner put into the dialog, before the pretended user touched it.
  PreferencesValues shownPreferences;

  int RunPreferencesDialog(PreferencesValues& v) override {
    // The copy has to be taken before the edit, otherwise it would show the user's values and not
    // those the runner filled in.
    shownPreferences = v;
    editPreferences(v);
    return answer;
  }
  // The edit is made even when the answer is Cancel, so a runner that let the dialog write
  // straight into the settings would be caught.
  int RunNotificationDialog(NotificationValues& v) override {
    editNotifications(v);
    return answer;
  }
  int RunRemoteAccessDialog(RemoteAccessValues& v) override {
    editRemote(v);
    return answer;
  }
};

// Records every effect as a line of text, in order.
class FakeEffects : public halv::ISettingsEffects {
 public:
  // One line for each recorded call, oldest first. Queries that change nothing, such as
  // IsRecordingOn, leave no line.
  std::vector<std::string> calls;
  // What the capture side has in use now. The runner compares the dialog's values with these:
  // quality 60 against 80 here leads to "VideoQuality 60", while an untouched 80 leads to no call.
  halv::CaptureChoices capture{"QV Video Encoder", "GSM 6.10", 80, 0};
  // The fixed answer of IsRecordingOn. ApplyRecordingMode does not change it, so it stands for the
  // state before the dialog.
  bool recording = false;
  // The fixed answer of WebServiceEnabled. WebStop and WebStart leave it alone, so it too
  // describes the state before the dialog.
  bool webRunning = true;
  // The result of WebStart; false plays a web service that cannot start.
  bool webStarts = true;

  void Note(std::string call) { calls.push_back(std::move(call)); }
  static std::string N(int v) { return std::to_string(v); }

  halv::CaptureChoices CurrentCaptureChoices() const override { return capture; }
  void SetRecordFileLength(int m) override { Note("RecordFileLength " + N(m)); }
  void SetRecordAudio(int on) override { Note("RecordAudio " + N(on)); }
  // A change of one compressor is reported with both names, video first: choosing PCM audio gives
  // "Compressors QV Video Encoder/PCM".
  void SetCompressors(const std::string& v, const std::string& a) override {
    Note("Compressors " + v + "/" + a);
  }
  void SetVideoQuality(int q) override { Note("VideoQuality " + N(q)); }
  void SetRendererType(int t) override { Note("RendererType " + N(t)); }
  void SetMinimumFree(int mb) override { Note("MinimumFree " + N(mb)); }
  void SetRecycle(int on) override { Note("Recycle " + N(on)); }
  void SetStorageFolder(const std::string& f) override { Note("StorageFolder " + f); }
  void WebStop() override { Note("WebStop"); }
  // The quotes make an empty password visible in the line, as WebSetPassword ''.
  void WebSetPassword(const std::string& pw) override { Note("WebSetPassword '" + pw + "'"); }
  bool WebStart() override {
    // Noted before the result is returned, so a failed start still has its place in the order,
    // ahead of the message it causes.
    Note("WebStart");
    return webStarts;
  }
  bool WebServiceEnabled() const override { return webRunning; }
  void WebConfigure(int port, int w, int h) override {
    Note("WebConfigure " + N(port) + " " + N(w) + "x" + N(h));
  }
  void StreamSetPassword(int mask, const std::string& pw) override {
    Note("StreamSetPassword " + N(mask) + " '" + pw + "'");
  }
  void PostStreamServer(StreamServerPost what, int value) override {
    // Indexed by the number of the StreamServerPost value, so the names must stand in the order of
    // that enum. A value added there needs a name here, or the lookup reads past the array.
    const char* names[] = {"SetPort", "SetConnectionLimit", "StopListening", "SetEnabled",
                           "Configure"};
    Note(std::string("Post ") + names[static_cast<int>(what)] + " " + N(value));
  }
  void RequestRelogin() override { Note("Relogin"); }
  void SetLoggedIn(int in) override { Note("LoggedIn " + N(in)); }
  void SetIpCheckTimer(bool on) override { Note(on ? "IpTimer on" : "IpTimer off"); }
  bool IsRecordingOn() const override { return recording; }
  void SetWaitCursor(bool on) override { Note(on ? "Wait on" : "Wait off"); }
  void ApplyRecordingMode(int mode, int on) override {
    Note("ApplyRecordingMode " + N(mode) + " " + N(on));
  }
  void ReselectDevices() override { Note("ReselectDevices"); }
  void SetMailServer(const std::string& s, const std::string& u, const std::string& p,
                     const halv::MailTls& tls) override {
    // The two TLS choices come last as 1 or 0, implicit TLS first. With the fixture's mail account
    // the line is "MailServer smtp.example.org cam mail pw tls 0 0".
    Note("MailServer " + s + " " + u + " " + p + " tls " + N(tls.implicit_tls ? 1 : 0) + " " +
         N(tls.accept_untrusted ? 1 : 0));
  }
  void RecreateFtpUploader() override { Note("RecreateFtp"); }
  void SetFtpUploader(int on) override { Note("FtpUploader " + N(on)); }
  void LogOption(int id) override { Note("LogOption " + N(id)); }
  void ShowMessage(std::string_view key, int id) override {
    Note("Message " + std::string(key) + " " + N(id));
  }

  // Compares whole lines, not parts: "VideoQuality 6" is not found in "VideoQuality 60".
  bool Called(std::string_view call) const {
    for (const auto& c : calls)
      if (c == call) return true;
    return false;
  }
};

// The starting file. Both mails hold the same server and login and have no TLS keys, so they read
// as "tls 0 0". bRecordAudio and bRecycle are missing as well and take their default of 1, which
// is why the tests switch them to 0 to make a change. [Log] is a section the settings do not own
// and must survive a save.
constexpr const char* kFixture =
    "[Log]\nnMaxOfLogs=100\n"
    "[Preference]\nfHasMask=0\nnMinFreeSpace=1024\nsStoragePath=/srv/cam\nnFileLength=5\n"
    "nRecordingType=1\n"
    "[Castrelle]\nfEnable=1\nnTCPPort=81\nnConnectionLimit=16\n"
    "[WebServer]\nfEnable=1\nnTCPPort=8080\nnWidth=320\nnHeight=240\n"
    "[Schedule]\ndwSchedule_MON=768\n"
    "[Notification]\nbFtp=1\nFtpFtp=ftp.example.org\nFtplUserName=up\nFtpPW=ftp pw\n"
    "EmailServer=smtp.example.org\nEmailUserName=cam\nEmailPW=mail pw\n"
    "IPChangeEmailServer=smtp.example.org\nIPChangeEmailUserName=cam\nIPChangeEmailPW=mail pw\n";

// Gives a test loaded settings, a scripted user and an empty record of effects. The base class
// part is built first, so data_home_ is ready when ini_ is made from it.
class SettingsRunnerTest : public halv::testing::IsolatedEnvTest {
 protected:
  SettingsRunnerTest() : ini_(data_home_ / "halvorantis.Ini") {
    // The file must be in place before Load reads it in the next statement.
    EXPECT_TRUE(WriteFileBytes(ini_, kFixture));
    settings_.Load(ini_, data_home_);
  }

  // Makes a new runner over the same settings and fakes, so whatever passes from one dialog run to
  // the next must have been kept in settings_.
  halv::SettingsRunner Runner() { return halv::SettingsRunner(settings_, dialogs_, effects_); }

  // Everything the settings hold in memory, as the file Save would write.
  std::string MemoryImage() {
    // A file of its own, so that taking the image leaves ini_ untouched and memory and disk can be
    // compared separately.
    const fs::path image = data_home_ / "image.ini";
    EXPECT_EQ(settings_.Save(image), 1);
    return ReadFileBytes(image);
  }

  fs::path ini_;
  CSettings settings_;
  FakeDialogs dialogs_;
  FakeEffects effects_;
};

// The pretended user changes values in all three dialogs and then cancels, so the runner has to
// work on copies and drop them.
TEST_F(SettingsRunnerTest, CancelledDialogsChangeNothingInMemoryOrOnDisk) {
  dialogs_.answer = kCancel;
  dialogs_.editPreferences = [](PreferencesValues& v) {
    v.fHasMask = 1;
    v.password = "new";
    v.storagePath = "/elsewhere";
    v.nFileLength = 9;
    v.schedule[0] = 1;
    v.ipChangeMail.m_sServer = "other";
    v.rendererType = 2;
  };
  dialogs_.editNotifications = [](NotificationValues& v) {
    v.bAlarm = 1;
    v.mail.m_sServer = "other";
    v.bFtp = 0;
  };
  dialogs_.editRemote = [](RemoteAccessValues& v) {
    v.nCastrellePort = 9000;
    v.fWebEnable = 0;
    v.nWebWidth = 160;
  };
  // Both pictures are taken before the first run; the settings are shared by the three runs, so a
  // change leaking from one of them shows at the end.
  const std::string memoryBefore = MemoryImage();
  const std::string diskBefore = ReadFileBytes(ini_);

  const std::function<int(halv::SettingsRunner&)> runs[] = {
      [](halv::SettingsRunner& r) { return r.RunPreferences(); },
      [](halv::SettingsRunner& r) { return r.RunEventNotifications(); },
      [](halv::SettingsRunner& r) { return r.RunRemoteAccess(); },
  };
  for (const auto& run : runs) {
    auto runner = Runner();
    EXPECT_EQ(run(runner), kCancel);
  }
  // Cancel makes no call at all, not even the LogOption line that ends a run answered with OK.
  EXPECT_THAT(effects_.calls, IsEmpty());
  EXPECT_EQ(ReadFileBytes(ini_), diskBefore);
  EXPECT_EQ(MemoryImage(), memoryBefore);
}

TEST_F(SettingsRunnerTest, PreferencesDialogIsFilledFromSettingsAndCaptureSide) {
  // Set after Load and absent from the file, so "door" in the dialog can only have come from the
  // settings in memory.
  settings_.SetPassword("door");
  // The default edit changes nothing; the test looks just at what the dialog was given.
  Runner().RunPreferences();
  const PreferencesValues& shown = dialogs_.shownPreferences;
  EXPECT_EQ(shown.password, "door");
  EXPECT_EQ(shown.storagePath, "/srv/cam");
  EXPECT_EQ(shown.nRecordingType, 1);
  // Sunday has index 0, so dwSchedule_MON=768 of the fixture arrives at index 1.
  EXPECT_EQ(shown.schedule[1], 768);
  // The compressor and the quality come from CurrentCaptureChoices, not from the ini file.
  EXPECT_EQ(shown.videoCompressor, "QV Video Encoder");
  EXPECT_EQ(shown.videoQuality, 80);
  EXPECT_EQ(shown.ipChangeMail.m_sPassword, "mail pw");
}

// One change in the preferences dialog and what must follow from it.
struct PreferenceChange {
  const char* name;
  std::function<void(PreferencesValues&)> edit;
  const char* effect;  // the call the change makes, or nullptr
  // Whether the change sets m_fRestart, recording or not. The restart itself happens just when
  // recording is on.
  bool restart;
  // Whether the change makes the runner choose the devices again; the renderer row expects it.
  bool reselect;
};

// Runs eleven rows twice, with recording off and on, 22 runs in all. A change to what is recorded
// or how needs a restart; free space, file length and recycling are passed on while recording goes
// on.
TEST_F(SettingsRunnerTest, PreferencesApplyEachChangeAndRestartOnlyWhenNeeded) {
  const PreferenceChange changes[] = {
      {"storage", [](PreferencesValues& v) { v.storagePath = "/srv/new"; },
       "StorageFolder /srv/new", true, false},
      {"audio", [](PreferencesValues& v) { v.bRecordAudio = 0; }, "RecordAudio 0", true, false},
      {"codec", [](PreferencesValues& v) { v.audioCompressor = "PCM"; },
       "Compressors QV Video Encoder/PCM", true, false},
      {"quality", [](PreferencesValues& v) { v.videoQuality = 60; }, "VideoQuality 60", true,
       false},
      {"mode", [](PreferencesValues& v) { v.nRecordingType = 2; }, nullptr, true, false},
      {"schedule", [](PreferencesValues& v) { v.schedule[6] = 1; }, nullptr, true, false},
      {"free space", [](PreferencesValues& v) { v.nMinFreeSpace = 5000; }, "MinimumFree 5000",
       false, false},
      {"file length", [](PreferencesValues& v) { v.nFileLength = 15; }, "RecordFileLength 15",
       false, false},
      {"recycle", [](PreferencesValues& v) { v.bRecycle = 0; }, "Recycle 0", false, false},
      {"renderer", [](PreferencesValues& v) { v.rendererType = 2; }, "RendererType 2", false, true},
      {"nothing", [](PreferencesValues&) {}, nullptr, false, false},
  };
  for (const auto& c : changes) {
    for (bool recording : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (recording ? " while recording" : ""));
      ASSERT_TRUE(WriteFileBytes(ini_, kFixture));  // each run saves its changes
      // New settings and effects for each run, because the changes and m_fRestart of the run
      // before would otherwise still be set.
      CSettings s;
      s.Load(ini_, data_home_);
      FakeEffects effects;
      effects.recording = recording;
      dialogs_.editPreferences = c.edit;
      EXPECT_EQ(halv::SettingsRunner(s, dialogs_, effects).RunPreferences(), kOk);

      if (c.effect) {
        EXPECT_TRUE(effects.Called(c.effect));
      }
      // The flag is set even while nothing is recording.
      EXPECT_EQ(s.m_fRestart, c.restart ? 1 : 0);
      // Recording is switched off in the mode it was started in, which is 1 in the fixture,
      // whatever mode the dialog chose.
      const bool restarted = effects.Called("ApplyRecordingMode 1 0");
      // Both conditions are needed: a storage change without recording, or a free space change
      // while recording, restarts nothing.
      EXPECT_EQ(restarted, c.restart && recording);
      // It is switched on again in the new mode: the "mode" row gives "ApplyRecordingMode 2 1",
      // the other rows that restart give "ApplyRecordingMode 1 1".
      if (restarted) {
        EXPECT_TRUE(
            effects.Called("ApplyRecordingMode " + std::to_string(s.m_nRecordingType) + " 1"));
      }
      EXPECT_EQ(effects.Called("ReselectDevices"), c.reselect);
      // The log entry closes the run, after any restart or choice of devices.
      EXPECT_EQ(effects.calls.back(), "LogOption 61263");
    }
  }
}

// Changes the mode from 1 to 3 and the renderer together, to fix the order of all that follows.
TEST_F(SettingsRunnerTest, RecordingRestartsInTheNewModeUnderAWaitCursor) {
  effects_.recording = true;
  dialogs_.editPreferences = [](PreferencesValues& v) {
    v.nRecordingType = 3;
    v.rendererType = 1;
  };
  Runner().RunPreferences();
  // Mode 1 is stopped before mode 3 starts, both between the wait cursor calls, and the devices
  // are chosen again after that. MailServer is called though the mail was not changed, while the
  // untouched compressors and quality give no line.
  EXPECT_THAT(effects_.calls,
              ElementsAre("RendererType 1", "MailServer smtp.example.org cam mail pw tls 0 0",
                          "Wait on", "ApplyRecordingMode 1 0", "ApplyRecordingMode 3 1", "Wait off",
                          "ReselectDevices", "LogOption 61263"));
}

// OK in the preferences dialog saves at once, unlike the notification dialog.
TEST_F(SettingsRunnerTest, PreferencesOkWritesTheFileAndKeepsForeignSections) {
  dialogs_.editPreferences = [](PreferencesValues& v) {
    v.nFileLength = 12;
    v.fHasMask = 1;
    v.password = "door";
  };
  Runner().RunPreferences();
  const std::string bytes = ReadFileBytes(ini_);
  EXPECT_NE(bytes.find("nFileLength=12"), std::string::npos);
  EXPECT_NE(bytes.find("[Log]\nnMaxOfLogs=100\n"), std::string::npos);
  // The new password must not be readable in the file; the reload below shows that it was stored
  // all the same.
  EXPECT_EQ(bytes.find("door"), std::string::npos);
  CSettings again;
  again.Load(ini_, data_home_);
  EXPECT_EQ(again.GetPassword(), "door");
  EXPECT_EQ(again.m_fHasMask.load(), 1);
}

// The state before the dialog, the user's choice and the calls that must follow.
struct PasswordCase {
  const char* name;
  int oldMask;
  // Decides whether WebStart follows the new password; WebStop is expected with the web service
  // off as well.
  int webEnabled;
  int newMask;
  const char* newPassword;
  std::vector<std::string> expected;  // the password steps, then the login state
};

// The web service is stopped, both servers get the password, and the web service starts again if
// it is enabled. With protection on a new login is asked for, and "LoggedIn 0" follows just when
// protection was off before. Switching it off gives the web server an empty password and logs the
// user in, while the stream server gets mask 0 along with the old password.
TEST_F(SettingsRunnerTest, PasswordChangesRestartTheWebServiceAndAskForTheNewPassword) {
  const PasswordCase cases[] = {
      {"protection on, web on",
       0,
       1,
       1,
       "door",
       {"WebStop", "WebSetPassword 'door'", "StreamSetPassword 1 'door'", "WebStart", "Relogin",
        "LoggedIn 0"}},
      {"only the password, web off",
       1,
       0,
       1,
       "gate",
       {"WebStop", "WebSetPassword 'gate'", "StreamSetPassword 1 'gate'", "Relogin"}},
      {"protection off",
       1,
       1,
       0,
       "old",
       {"WebStop", "WebSetPassword ''", "StreamSetPassword 0 'old'", "WebStart", "LoggedIn 1"}},
      {"no change", 1, 1, 1, "old", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFileBytes(ini_, kFixture));
    CSettings s;
    s.Load(ini_, data_home_);
    // Set after Load, so these values replace fHasMask=0 and fEnable=1 of the fixture.
    s.m_fHasMask = c.oldMask;
    s.m_fWebEnable = c.webEnabled;
    s.SetPassword("old");
    FakeEffects effects;
    dialogs_.editPreferences = [&](PreferencesValues& v) {
      v.fHasMask = c.newMask;
      v.password = c.newPassword;
    };
    halv::SettingsRunner(s, dialogs_, effects).RunPreferences();
    // Keeps the password and login lines by their beginnings; the mail and log lines of the same
    // run are not the subject here.
    std::vector<std::string> steps;
    for (const auto& call : effects.calls)
      if (call.rfind("Web", 0) == 0 || call.rfind("Stream", 0) == 0 || call == "Relogin" ||
          call.rfind("LoggedIn", 0) == 0)
        steps.push_back(call);
    EXPECT_EQ(steps, c.expected);
    // The password stays in the settings even when protection is switched off: that case still
    // ends with "old".
    EXPECT_EQ(s.GetPassword(), c.newPassword);
  }
}

// One SMTP account for both mails: server, login and the way the server is reached (TLS) carry
// over from the dialog that changed them to the other mail and reach the queue together.
TEST_F(SettingsRunnerTest, MailLoginIsSharedBetweenBothMails) {
  dialogs_.editPreferences = [](PreferencesValues& v) {
    v.ipChangeMail.m_sServer = "smtp.ip.example";
    v.ipChangeMail.m_sPassword = "ip pw";
    v.ipChangeMail.m_bImplicitTLS = 1;
    v.ipChangeMail.m_bAcceptSelfSigned = 1;
    v.fIPChange = 1;
  };
  Runner().RunPreferences();
  EXPECT_EQ(settings_.m_email.m_sServer, "smtp.ip.example");
  EXPECT_EQ(settings_.m_email.m_sPassword, "ip pw");
  EXPECT_EQ(settings_.m_email.m_bImplicitTLS, 1);
  EXPECT_EQ(settings_.m_email.m_bAcceptSelfSigned, 1);
  // One call carries the changed server, password and TLS choices together with the user name
  // "cam", which the dialog left alone.
  EXPECT_TRUE(effects_.Called("MailServer smtp.ip.example cam ip pw tls 1 1"));
  EXPECT_TRUE(effects_.Called("IpTimer on"));

  // Forgets the first run; otherwise "IpTimer on" from it would spoil the last check.
  effects_.calls.clear();
  // The password and the self-signed choice are left alone here, so their values from the
  // preferences dialog must turn up again below.
  dialogs_.editNotifications = [](NotificationValues& v) {
    v.mail.m_sServer = "smtp.event.example";
    v.mail.m_sUserName = "ev";
    v.mail.m_bImplicitTLS = 0;
  };
  Runner().RunEventNotifications();
  EXPECT_EQ(settings_.m_ipChangeEmail.m_sServer, "smtp.event.example");
  EXPECT_EQ(settings_.m_ipChangeEmail.m_sUserName, "ev");
  EXPECT_EQ(settings_.m_ipChangeEmail.m_bImplicitTLS, 0);
  EXPECT_EQ(settings_.m_ipChangeEmail.m_bAcceptSelfSigned, 1);
  // The two runs joined: server, user and implicit TLS 0 from this dialog, "ip pw" and the
  // accepted self-signed certificate from the one before.
  EXPECT_TRUE(effects_.Called("MailServer smtp.event.example ev ip pw tls 0 1"));
  EXPECT_FALSE(effects_.Called("IpTimer on"));
}

// OK changes the settings in memory, but this dialog does not write them to the file.
TEST_F(SettingsRunnerTest, NotificationsTakeEverythingOverButLeaveTheFileToTheExit) {
  const std::string diskBefore = ReadFileBytes(ini_);
  dialogs_.editNotifications = [](NotificationValues& v) {
    v.bAlarm = 1;
    v.sAlarmFile = "/snd/alarm.wav";
    v.fExecProgram = 1;
    v.sProgram = "/usr/bin/true";
    v.mail.m_nPicNum = 3;
  };
  EXPECT_EQ(Runner().RunEventNotifications(), kOk);
  EXPECT_EQ(settings_.m_bAlarm, 1);
  EXPECT_EQ(settings_.m_sAlarmFile, "/snd/alarm.wav");
  EXPECT_EQ(settings_.m_sProgram, "/usr/bin/true");
  EXPECT_EQ(settings_.m_email.m_nPicNum, 3);
  EXPECT_EQ(ReadFileBytes(ini_), diskBefore);
}

// The fixture has FTP switched on. A new address then makes a new uploader, and switching FTP off
// wins over a new address, since there is no use in an uploader for an account that is off.
TEST_F(SettingsRunnerTest, FtpUploaderFollowsTheFtpSettings) {
  struct Case {
    const char* name;
    int newFtp;
    const char* newAddress;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"same account", 1, "ftp.example.org", {}},
      {"new address", 1, "ftp.other.org", {"RecreateFtp"}},
      {"switched off", 0, "ftp.example.org", {"FtpUploader 0"}},
      {"switched off and changed", 0, "ftp.other.org", {"FtpUploader 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Loads the same file for each case without writing it anew, which relies on this dialog
    // leaving the file alone.
    CSettings s;
    s.Load(ini_, data_home_);
    FakeEffects effects;
    dialogs_.editNotifications = [&](NotificationValues& v) {
      v.bFtp = c.newFtp;
      v.ftp.m_sFtp = c.newAddress;
    };
    halv::SettingsRunner(s, dialogs_, effects).RunEventNotifications();
    // Picks out both "RecreateFtp" and "FtpUploader 0", so a case that made the two calls would
    // fail.
    std::vector<std::string> ftpCalls;
    for (const auto& call : effects.calls)
      if (call.find("Ftp") != std::string::npos) ftpCalls.push_back(call);
    EXPECT_EQ(ftpCalls, c.expected);
  }
}

// Port and limit are posted before the server is stopped, and Configure comes last, after the
// enabled state. The 1 in SetEnabled is fEnable of the fixture. No web line appears, as nothing of
// the web service was changed.
TEST_F(SettingsRunnerTest, RemoteAccessReconfiguresTheStreamingServerInOrder) {
  dialogs_.editRemote = [](RemoteAccessValues& v) {
    v.nCastrellePort = 9081;
    v.nConnectionLimit = 4;
  };
  EXPECT_EQ(Runner().RunRemoteAccess(), kOk);
  EXPECT_THAT(effects_.calls,
              ElementsAre("Post SetPort 9081", "Post SetConnectionLimit 4", "Post StopListening 0",
                          "Post SetEnabled 1", "Post Configure 0", "LogOption 61245"));
  EXPECT_EQ(settings_.m_nCastrellePort, 9081);
  EXPECT_EQ(settings_.m_nConnectionLimit, 4u);
}

// The web service and the streaming server are handled apart: a change to one leaves no line for
// the other. A new height alone counts as no change, but together with a new width it is passed
// on.
TEST_F(SettingsRunnerTest, RemoteAccessRestartsTheWebServiceOnlyOnAChange) {
  struct Case {
    const char* name;
    std::function<void(RemoteAccessValues&)> edit;
    // With a stopped service no WebStop is expected before the new configuration.
    bool webRunning;
    // False must lead to the error message straight after WebStart; the run still ends with its
    // log entry.
    bool webStarts;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"nothing", [](RemoteAccessValues&) {}, true, true, {"LogOption 61245"}},
      {"height alone",
       [](RemoteAccessValues& v) { v.nWebHeight = 120; },
       true,
       true,
       {"LogOption 61245"}},
      {"stream enable only",
       [](RemoteAccessValues& v) { v.fCastrelleEnable = 0; },
       true,
       true,
       {"Post StopListening 0", "Post SetEnabled 0", "Post Configure 0", "LogOption 61245"}},
      {"picture size",
       [](RemoteAccessValues& v) {
         v.nWebWidth = 160;
         v.nWebHeight = 120;
       },
       true,
       true,
       {"WebStop", "WebConfigure 8080 160x120", "WebStart", "LogOption 61245"}},
      {"port, service stopped",
       [](RemoteAccessValues& v) { v.nWebPort = 8082; },
       false,
       true,
       {"WebConfigure 8082 320x240", "WebStart", "LogOption 61245"}},
      {"start fails",
       [](RemoteAccessValues& v) { v.nWebPort = 8083; },
       true,
       false,
       {"WebStop", "WebConfigure 8083 320x240", "WebStart", "Message IDS_MSG_ERR_WEB_RUN 61266",
        "LogOption 61245"}},
      {"web switched off",
       [](RemoteAccessValues& v) { v.fWebEnable = 0; },
       true,
       true,
       {"WebStop", "WebConfigure 8080 320x240", "LogOption 61245"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CSettings s;
    // The file is not written anew between the cases. "port, service stopped" expects 320x240
    // although the case before it chose 160x120, so this dialog must not save.
    s.Load(ini_, data_home_);
    FakeEffects effects;
    effects.webRunning = c.webRunning;
    effects.webStarts = c.webStarts;
    dialogs_.editRemote = c.edit;
    halv::SettingsRunner(s, dialogs_, effects).RunRemoteAccess();
    EXPECT_EQ(effects.calls, c.expected);
  }
}

}  // namespace
