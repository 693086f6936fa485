// The main frame's logic against fakes and a virtual clock: start-up and shutdown order, the
// login rule, motion events, recording modes, the schedule, the storage and address checks, and
// the messages it answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "common/language.h"
#include "common/string_table.h"
#include "station/core/frame_settings_effects.h"
#include "station/core/main_frame.h"
#include "station/core/settings.h"
#include "station/core/station_ids.h"
#include "station/core/tests/main_frame_fakes.h"
#include "testing/temp_dir.h"

namespace {

namespace ids = halv::ostravane;
using namespace halv::testing_fakes;

// Ten seconds before a full hour, so the schedule tests reach the edge of an hour after exactly
// 10000 ms.
constexpr std::time_t kMonday0759_50 = 1704095990;  // 2024-01-01 07:59:50 UTC, a Monday

// Runs a frame on fakes that note their calls in one shared log_, so the order of calls to
// different ports can be compared as one list. Start brings the frame up and empties the log; a
// test then sends commands or messages, lets virtual time pass with Run, and looks at the log, the
// fakes' fields and the window's buttons and timers.
class MainFrameTest : public ::testing::Test {
 protected:
  MainFrameTest() {
    folders_.program_folder = dir_.path();
    folders_.data_folder = dir_.path();
    folders_.settings_path = dir_ / "halvorantis.Ini";
  }

  // Calls Construct, OnCreate and InitCaptureManager in that order, with Configure before the last
  // so that a test's settings are in place when capture is set up. With init_capture false the
  // test makes that last call itself. A failed ASSERT leaves only this function, so the test body
  // still goes on.
  void Start(bool init_capture = true) {
    halv::FramePorts ports = fakes_.Ports(window_);
    frame_ = std::make_unique<CMainFrame>(settings_, language_, ports, folders_);
    frame_->Construct();
    ASSERT_EQ(frame_->OnCreate(), 0);
    Configure();
    if (init_capture) {
      ASSERT_EQ(frame_->InitCaptureManager(), 1);
    }
    // Delivers the messages that start-up has posted, so that their entries land in start_log_ and
    // not in the test's own log.
    Run(0);
    start_log_ = log_;
    log_.clear();
  }
  // Settings a test wants before InitCaptureManager reads them.
  virtual void Configure() {}

  // Moves the virtual clock on and lets the frame handle what falls due. Run(0) lets no time pass
  // and handles what is already waiting, such as posted commands.
  void Run(int64_t ms) { window_.Advance(*frame_, clock_, ms); }
  void Command(int id) {
    frame_->OnCommand(id);
    Run(0);
  }
  // Compares whole entries, so "ContRec" does not find "ContRec 1".
  bool Logged(const std::string& entry) const {
    return std::find(log_.begin(), log_.end(), entry) != log_.end();
  }
  int Count(const std::string& entry) const {
    return static_cast<int>(std::count(log_.begin(), log_.end(), entry));
  }
  // The entries of the log that appear in `wanted`, in log order.
  CallLog Only(const CallLog& wanted) const {
    CallLog out;
    for (const auto& e : log_) {
      if (std::find(wanted.begin(), wanted.end(), e) != wanted.end()) out.push_back(e);
    }
    return out;
  }
  // Builds the log entry expected for a text of the string table: "Log", the type number, a blank
  // and the text. The id must be in the table, as the result of the lookup is dereferenced at
  // once.
  static std::string LogText(int type, int id) {
    return "Log" + std::to_string(type) + " " +
           std::string(*halv::FindStringText(halv::OstravaneStringTable(), id));
  }

  // The order of the members matters. The window and the fakes are built from log_ and clock_, and
  // the references after them name parts of fakes_. frame_ comes last so that it is destroyed
  // first: its destructor still makes log entries, changes settings_ and saves the settings file
  // in this folder.
  halv::testing::TempDir dir_;
  halv::StationFolders folders_;
  CallLog log_;
  CallLog start_log_;  // what Start did, before log_ was cleared
  FakeClock clock_{kMonday0759_50};
  FakeStationWindow window_{log_, clock_};
  FramePortFakes fakes_{log_, clock_};
  FakePeers& peers_ = fakes_.peers;
  FakeShell& shell_ = fakes_.shell;
  FakeNet& net_ = fakes_.net;
  FakePower& power_ = fakes_.power;
  FakeCapture& capture_ = fakes_.capture;
  FakeStorage& storage_ = fakes_.storage;
  FakeStreamLink& link_ = fakes_.link;
  FakeWeb& web_ = fakes_.web;
  FakeSound& sound_ = fakes_.sound;
  FakeEventLog& event_log_ = fakes_.event_log;
  FakeSnap& snap_ = fakes_.snap;
  CSettings settings_;
  CLanguage language_{halv::OstravaneStringTable()};
  std::unique_ptr<CMainFrame> frame_;
};

// ---- Closing ----

class ProtectedFrameTest : public MainFrameTest {
 protected:
  // With a password set and nobody logged in, closing has to ask first. FTP and the address check
  // are switched on as well, which gives the shutdown more to take down.
  void Configure() override {
    settings_.m_fHasMask = 1;
    settings_.SetPassword("secret");
    settings_.m_bFtp = 1;
    settings_.m_fIPChange = 1;
  }
};

TEST_F(ProtectedFrameTest, CloseRunsTheShutdownInOrderAfterTheLogin) {
  Start();
  // The uploader and the timers must be running, and the streaming server present, for the
  // shutdown list to hold their entries.
  ASSERT_EQ(frame_->SetFtpUploader(true), 1);
  frame_->StartTimers();
  peers_.present.insert("TCastrelle");
  window_.login_answer = 1;
  log_.clear();
  ASSERT_TRUE(frame_->OnClose());
  // The whole log is compared, so an extra, missing or moved call fails the test. The login comes
  // before anything is stopped, so that a refusal can leave everything running. The capture
  // settings are saved early, while the devices are still held; these are released last, after the
  // window is gone.
  const CallLog expected = {"RunLogin",
                            "Link.StopFeed",
                            "Mail.Stop",
                            "Post TCastrelle 16",
                            "Capture.SaveSettings",
                            LogText(0, ids::IDS_LOG_CLOSE),
                            "KillTimer 9",
                            "KillTimer 10",
                            "KillTimer 1",
                            "Ftp.Deleted",
                            "Web.Stop",
                            "DestroyWindow",
                            "Capture.ReleaseDevices"};
  EXPECT_EQ(log_, expected);
  EXPECT_EQ(window_.last_login_password, "secret");

  log_.clear();
  // Set only after OnClose has returned, so a width of 640 in the settings shows that the size is
  // taken over by the destructor and not by the shutdown before it.
  capture_.size = {640, 480};
  frame_.reset();
  EXPECT_EQ(log_, (CallLog{"Mail.Deleted", "EventLog.Save", "Snap.Save"}));
  EXPECT_EQ(settings_.m_nVideoWidth, 640);
  EXPECT_EQ(settings_.m_nVideoHeight, 480);
  EXPECT_TRUE(std::filesystem::exists(folders_.settings_path));
}

TEST_F(ProtectedFrameTest, CancelAtTheLoginStopsNothing) {
  Start();
  // 2 is a cancelled login, 1 an accepted one.
  window_.login_answer = 2;
  EXPECT_FALSE(frame_->OnClose());
  EXPECT_EQ(log_, CallLog{"RunLogin"});
  EXPECT_FALSE(frame_->IsDestroyed());
  EXPECT_TRUE(frame_->Gate()->IsOpen());
  // The feed was left alone, so a stream keeps running.
  EXPECT_FALSE(Logged("Link.StopFeed"));
}

TEST_F(ProtectedFrameTest, FailedStartAndEndOfSessionCloseWithoutAskingOnce) {
  Start(/*init_capture=*/false);
  capture_.load_result = 0;
  ASSERT_EQ(frame_->InitCaptureManager(), 0);
  // Three reasons to close follow one another: the failed start, the end of the session and the
  // direct call. Together they may cause one shutdown only, which the single DestroyWindow and
  // SaveSettings entries prove.
  frame_->WindowProc(ids::WM_ENDSESSION, 1, 0);
  frame_->CloseWithoutLogin();
  EXPECT_FALSE(Logged("RunLogin"));
  EXPECT_EQ(Count("DestroyWindow"), 1);
  EXPECT_EQ(Count("Capture.SaveSettings"), 1);
  EXPECT_FALSE(frame_->Gate()->IsOpen());
  // Nothing reaches a destroyed frame.
  log_.clear();
  frame_->WindowProc(ids::WM_MOTION_ALARM, 0, 0);
  frame_->OnTimer(ids::ID_TIMER_STORAGE_CHECK);
  EXPECT_TRUE(log_.empty());
}

TEST_F(MainFrameTest, VideoSizeStaysAsLoadedWhenNoFormatWasEverSeen) {
  capture_.has_format = false;
  Start();
  settings_.m_nVideoWidth = 352;
  settings_.m_nVideoHeight = 288;
  // 0 by 0 is what the capture side gives when it has seen no format. Copied into the settings it
  // would wipe out the 352 by 288 there, so the destructor has to leave such a size out.
  capture_.size = {0, 0};
  frame_->CloseWithoutLogin();
  frame_.reset();
  EXPECT_EQ(settings_.m_nVideoWidth, 352);
  EXPECT_EQ(settings_.m_nVideoHeight, 288);
}

// ---- Login rule ----

struct LoginCase {
  int command;
  bool has_mask;
  bool logged_in;
  // 1 accepts, 2 cancels. Rows that expect no question still hold 2, so a question asked by
  // mistake would also keep the command from running.
  int login_answer;
  const char* effect;  // what must happen, or must not when `runs` is false
  bool runs;
  bool asks;
};

class LoginRuleTest : public MainFrameTest, public ::testing::WithParamInterface<LoginCase> {};

// A command asks only if a password is set and nobody is logged in, and then runs only if the
// answer is 1. For example, Record with a password, logged out and answer 2 gives RunLogin but no
// "ContRec 1"; with answer 1 it gives both. The password and the login state are set after Start,
// so they do not affect the start-up itself.
TEST_P(LoginRuleTest, GuardedCommandsAskAndRunOnlyWhenLoggedIn) {
  const LoginCase& c = GetParam();
  Start();
  settings_.m_fHasMask = c.has_mask ? 1 : 0;
  settings_.SetPassword("pw");
  frame_->SetLoggedIn(c.logged_in);
  window_.login_answer = c.login_answer;
  Command(c.command);
  EXPECT_EQ(Logged("RunLogin"), c.asks);
  EXPECT_EQ(Logged(c.effect), c.runs);
}

// Record goes through all the outcomes of the rule; snapshot and detection show that they obey it
// too. No row combines a missing password with being logged out.
INSTANTIATE_TEST_SUITE_P(
    Commands, LoginRuleTest,
    ::testing::Values(LoginCase{ids::ID_COMMAND_RECORD, false, true, 2, "ContRec 1", true, false},
                      LoginCase{ids::ID_COMMAND_RECORD, true, true, 2, "ContRec 1", true, false},
                      LoginCase{ids::ID_COMMAND_RECORD, true, false, 2, "ContRec 1", false, true},
                      LoginCase{ids::ID_COMMAND_RECORD, true, false, 1, "ContRec 1", true, true},
                      LoginCase{ids::ID_COMMAND_SNAPSHOT, true, false, 2, "Snapshot", false, true},
                      LoginCase{ids::ID_COMMAND_SNAPSHOT, true, false, 1, "Snapshot", true, true},
                      LoginCase{ids::ID_COMMAND_SNAPSHOT, false, true, 2, "Snapshot", true, false},
                      LoginCase{ids::ID_COMMAND_DETECTION, true, false, 2, "Detect 1", false, true},
                      LoginCase{ids::ID_COMMAND_DETECTION, true, false, 1, "Detect 1", true, true},
                      LoginCase{ids::ID_COMMAND_DETECTION, true, true, 2, "Detect 1", true,
                                false}));

// The motion dialogs run through the capture side; the change is logged once the dialog ends.
TEST_F(MainFrameTest, MotionDialogCommandsRunTheDialogThenLogTheChange) {
  struct Case {
    int command;
    std::vector<std::string> expected;
  } cases[] = {
      {ids::ID_OPTIONS_MOTION_MASK,
       {"Capture.EditMotion 1", "Log2 Modify the motion detection area."}},
      {ids::ID_OPTIONS_MOTION_OPTIONS,
       {"Capture.EditMotion 2", "Log2 Modify the options of motion detection."}},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    log_.clear();
    Command(c.command);
    std::vector<std::string> seen;
    // Keeps the dialog and event log entries in the order they came and passes over the rest. A
    // change logged before the dialog was run would stand first and fail the comparison.
    for (const std::string& entry : log_) {
      if (entry.starts_with("Capture.EditMotion") || entry.starts_with("Log"))
        seen.push_back(entry);
    }
    EXPECT_EQ(seen, c.expected);
  }
}

TEST_F(MainFrameTest, RefusedRecordPutsTheButtonBackToTheSwitch) {
  Start();
  settings_.m_fHasMask = 1;
  frame_->SetLoggedIn(false);
  window_.buttons[ids::IDC_SKIN_RECORD] = ids::kButtonDown;  // the press flipped it
  // The refused command has to set the button again from the switch. That is still off, so the
  // button goes up; left alone it would stay down with nothing recording.
  Command(ids::ID_COMMAND_RECORD);
  EXPECT_EQ(window_.buttons[ids::IDC_SKIN_RECORD], ids::kButtonUp);
  EXPECT_FALSE(frame_->IsRecordingOn());
}

// The check mark of Play Live Sound shows what plays, not what was asked: on a machine without a
// sound output it stays off, and each click tries again.
TEST_F(MainFrameTest, LiveSoundCheckShowsWhatReallyPlays) {
  Start();
  capture_.audio = true;
  Command(ids::ID_COMMAND_LIVE_SOUND);
  EXPECT_TRUE(Logged("Capture.SetLiveSound 1"));
  EXPECT_TRUE(frame_->CurrentMenuState().live_sound);
  log_.clear();
  Command(ids::ID_COMMAND_LIVE_SOUND);
  EXPECT_TRUE(Logged("Capture.SetLiveSound 0"));
  EXPECT_FALSE(frame_->CurrentMenuState().live_sound);

  capture_.sound_output = false;
  // A click asks for the opposite of what plays now. Nothing plays after the first click, so the
  // second asks for 1 again; a frame that went by its last request would ask for 0.
  for (int click = 0; click < 2; ++click) {
    log_.clear();
    Command(ids::ID_COMMAND_LIVE_SOUND);
    EXPECT_TRUE(Logged("Capture.SetLiveSound 1")) << "click " << click;
    EXPECT_FALSE(frame_->CurrentMenuState().live_sound) << "click " << click;
  }
}

TEST_F(MainFrameTest, ShortcutsObeyTheMenuTableWhilePostedCommandsAskForThePassword) {
  Start();
  settings_.m_fHasMask = 1;
  frame_->SetLoggedIn(false);
  window_.login_answer = 2;
  // Alt+P while logged out must not open the Preferences (where the password can be removed).
  EXPECT_FALSE(frame_->OnMenuCommand(ids::ID_OPTIONS_PREFERENCES));
  EXPECT_FALSE(frame_->OnMenuCommand(ids::ID_COMMAND_RECORD));
  EXPECT_FALSE(frame_->OnMenuCommand(ids::ID_RESTORE_RECORDING));  // never from a menu
  // The empty log shows that the menu table refuses these before anything else happens: not even
  // the login is asked for.
  EXPECT_TRUE(log_.empty());
  EXPECT_TRUE(frame_->OnMenuCommand(ids::ID_COMMAND_LOGIN));
  EXPECT_TRUE(Logged("RunLogin"));
}

TEST_F(MainFrameTest, EventRecordingRefusesTheDetectionCommand) {
  Start();
  // Written straight into the settings, so event recording counts as switched on without a Record
  // command having run. This mode depends on motion detection, so the command shows a message and
  // puts the button back down instead of switching detection off.
  settings_.m_nRecordingType = 1;
  settings_.m_fEnableRecording = 1;
  Command(ids::ID_COMMAND_DETECTION);
  EXPECT_TRUE(Logged("MessageBox " + std::to_string(ids::IDS_MSG_DISABLE_EVENT_ONLY)));
  EXPECT_EQ(window_.buttons[ids::IDC_SKIN_MOTION], ids::kButtonDown);
  EXPECT_FALSE(Logged("Detect 0"));
}

// ---- Motion events ----

TEST_F(MainFrameTest, MotionAlarmActionsRunInOrder) {
  Start();
  const std::filesystem::path program = dir_ / "on_event.sh";
  halv::testing::WriteFileBytes(program, std::string("#!/bin/sh\n"));
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  settings_.m_fExecProgram = 1;
  settings_.m_sProgram = program.string();
  settings_.m_fShowOstravan = 1;
  settings_.m_bAlarm = 1;
  settings_.m_bEmail = 1;
  ASSERT_EQ(frame_->SetFtpUploader(true), 1);
  log_.clear();
  // One message sets off the switched-on actions in a fixed order. The whole log is compared, so a
  // new action needs its place in this list.
  frame_->WindowProc(ids::WM_MOTION_ALARM, 0, 0);
  const CallLog expected = {"Start on_event.sh",
                            "BringToFront",
                            "Capture.OnMotionAlarm",
                            "Sound.Play",
                            "Mail.Event",
                            "Ftp.Start",
                            LogText(1, ids::IDS_LOG_MOTION_EVENT),
                            "Link.MotionStart"};
  EXPECT_EQ(log_, expected);
  EXPECT_TRUE(frame_->IsAlarmPlaying());

  log_.clear();
  // The end of an alarm is passed on only to what lasts: the sound, the capture side and the link.
  // The program, the mail and the upload get no call.
  frame_->WindowProc(ids::WM_MOTION_ALARM_END, 0, 1);
  EXPECT_EQ(log_, (CallLog{"Sound.Stop", "Capture.OnMotionAlarmEnd", "Link.MotionEnd"}));
}

TEST_F(MainFrameTest, EventProgramIsAPathNeverACommandLine) {
  Start();
  settings_.m_fExecProgram = 1;
  // Neither text is an absolute path: the first is a shell line, the second a relative path. Both
  // must start nothing and open nothing.
  for (const std::string& program :
       {std::string("notify-send hello; rm -rf ~"), std::string("relative/tool")}) {
    settings_.m_sProgram = program;
    log_.clear();
    frame_->WindowProc(ids::WM_MOTION_ALARM, 0, 0);
    // Looks for these two prefixes only, since other alarm actions may still make entries.
    // Searching backwards from position 0 can match at the very start alone, which makes rfind a
    // prefix test.
    EXPECT_FALSE(std::any_of(log_.begin(), log_.end(), [](const std::string& e) {
      return e.rfind("Start ", 0) == 0 || e.rfind("Open ", 0) == 0;
    })) << program;
  }
  // A document is opened, not run.
  const std::filesystem::path doc = dir_ / "alert.txt";
  halv::testing::WriteFileBytes(doc, std::string("x"));
  settings_.m_sProgram = doc.string();
  log_.clear();
  frame_->WindowProc(ids::WM_MOTION_ALARM, 0, 0);
  EXPECT_TRUE(Logged("Open alert.txt"));
}

// ---- Recording modes ----

struct ModeCase {
  // 0 records continuously and 1 on motion; 2 and 3 do the same, but only in the scheduled hours.
  int mode;
  int start_text;
  int stop_text;
  const char* recording_call;  // on the way in, when the hour is scheduled (modes 2, 3)
};

class RecordingModeTest : public MainFrameTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(RecordingModeTest, OnAndOffLogTheirTextsAndDriveTheCapture) {
  const ModeCase& c = GetParam();
  Start();
  settings_.m_nRecordingType = c.mode;
  // An entry of the schedule is a weekday, with Monday at 1, and a bit is an hour, with bit 0 for
  // midnight. The 24 set bits include hour 7, so at 07:59:50 the scheduled modes start at once,
  // just like the others.
  settings_.m_dwSchedule[1] = 0x00FFFFFF;  // all of Monday
  Command(ids::ID_COMMAND_RECORD);
  EXPECT_TRUE(frame_->IsRecordingOn());
  EXPECT_TRUE(Logged(LogText(0, c.start_text)));
  EXPECT_TRUE(Logged(c.recording_call));
  EXPECT_TRUE(capture_.capturing);
  EXPECT_EQ(window_.buttons[ids::IDC_SKIN_RECORD], ids::kButtonDown);
  // Event recording depends on motion detection, so modes 1 and 3 switch it on with the recording
  // and, further down, off again with it.
  const bool event_mode = c.mode == 1 || c.mode == 3;
  EXPECT_EQ(capture_.detecting, event_mode);

  log_.clear();
  Command(ids::ID_COMMAND_RECORD);
  EXPECT_FALSE(frame_->IsRecordingOn());
  EXPECT_TRUE(Logged(LogText(0, c.stop_text)));
  EXPECT_FALSE(capture_.capturing);
  EXPECT_FALSE(capture_.detecting);
  EXPECT_EQ(window_.buttons[ids::IDC_SKIN_RECORD], ids::kButtonUp);
  // A timer left behind would look at the schedule again at the next hour although the user has
  // switched recording off.
  EXPECT_EQ(window_.HasTimer(ids::ID_TIMER_SCHEDULE), false);
}

INSTANTIATE_TEST_SUITE_P(Modes, RecordingModeTest,
                         ::testing::Values(ModeCase{0, ids::IDS_LOG_NORMAL_RECORD_START,
                                                    ids::IDS_LOG_NORMAL_RECORD_STOP, "ContRec 1"},
                                           ModeCase{1, ids::IDS_LOG_EVENT_RECORD_START,
                                                    ids::IDS_LOG_EVENT_RECORD_STOP, "EventRec 1"},
                                           ModeCase{2, ids::IDS_LOG_SCHEDULE_RECORD_START,
                                                    ids::IDS_LOG_SCHEDULE_RECORD_STOP, "ContRec 1"},
                                           ModeCase{3, ids::IDS_LOG_SCHEDULE_EVENT_RECORD_START,
                                                    ids::IDS_LOG_SCHEDULE_EVENT_RECORD_STOP,
                                                    "EventRec 1"}));

TEST_F(MainFrameTest, RecordingStartRefusedWithoutStorage) {
  Start();
  // Recycling old records makes no room, so the start is refused. This leaves the switch on,
  // unlike the next test, where the capture side itself fails to start and the switch goes back
  // off.
  storage_.recycle_result = 0;
  Command(ids::ID_COMMAND_RECORD);
  EXPECT_FALSE(capture_.capturing);
  EXPECT_TRUE(Logged("MessageBox " + std::to_string(ids::IDS_MSG_NO_MORE_STORAGE)));
  EXPECT_TRUE(frame_->IsRecordingOn());  // the switch stays as the user set it
}

// The capture side could not start the recording (it has shown why): the switch and the Record
// button go back off, a schedule stops asking for its hours, and detection stays as it was.
TEST_F(MainFrameTest, ARecordingThatCannotStartLeavesNothingClaimingToRecord) {
  for (const int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    Start();
    settings_.m_nRecordingType = mode;
    settings_.m_dwSchedule[1] = 0x00FFFFFF;  // all of Monday
    capture_.record_result = 0;
    Command(ids::ID_COMMAND_RECORD);
    EXPECT_TRUE(Logged(mode == 1 ? "EventRec 1" : "ContRec 1"));
    EXPECT_FALSE(frame_->IsRecordingOn());
    EXPECT_FALSE(capture_.capturing);
    EXPECT_EQ(window_.buttons[ids::IDC_SKIN_RECORD], ids::kButtonUp);
    EXPECT_FALSE(window_.HasTimer(ids::ID_TIMER_SCHEDULE));
    // Matters most for mode 1, which has detection on while it records: after the failed start it
    // must be off in the capture side and in the kept setting alike.
    EXPECT_FALSE(capture_.detecting);
    EXPECT_EQ(settings_.m_fEnableMotionDetection, 0);
    // The old frame has to go before the next Start. Assigning over it would build the new frame
    // first, and the old one's destructor would then write into the log and the settings the new
    // one is using.
    frame_.reset();
    log_.clear();
  }
}

// The clip writer could not write: the recording stops without a toggle or a password question.
// A full disk (wParam 0) says there is no room; any other error (wParam 1: a folder gone, no
// permission, an I/O error) says what to check instead, never that the storage is full.
TEST_F(MainFrameTest, AWriteFailureStopsTheRecordingAndSaysWhy) {
  constexpr int kWriteFailedText = 61212;
  struct Case {
    halv::WParam kind;
    int message;
    std::string log_line;
  };
  const Case cases[] = {
      {0, ids::IDS_MSG_NO_MORE_STORAGE, LogText(1, ids::IDS_LOG_STOP_RECORD_SINCE_NO_SPACE)},
      {1, kWriteFailedText,
       "Log1 The video recording is stopped because the record file cannot be written."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Start();
    Command(ids::ID_COMMAND_RECORD);
    ASSERT_TRUE(capture_.capturing);
    frame_->WindowProc(ids::WM_RECORD_WRITE_FAILED, c.kind, 0);
    Run(0);
    EXPECT_FALSE(capture_.capturing);
    EXPECT_FALSE(frame_->IsRecordingOn());
    EXPECT_EQ(window_.buttons[ids::IDC_SKIN_RECORD], ids::kButtonUp);
    EXPECT_EQ(Count("MessageBoxNonBlocking " + std::to_string(c.message)), 1);
    EXPECT_EQ(Count(c.log_line), 1);
    EXPECT_EQ(Count("RunLogin"), 0);
    // The text that belongs to the other kind of failure: 61212 when the disk is full, the storage
    // message otherwise. Counting it as 0 shows that one failure does not bring up both messages.
    const int other = c.kind == 0 ? kWriteFailedText : ids::IDS_MSG_NO_MORE_STORAGE;
    EXPECT_EQ(Count("MessageBoxNonBlocking " + std::to_string(other)), 0);
    frame_.reset();
    log_.clear();
    // Starts the next case with the switch off. A kept 1 would have start-up restore the
    // recording, and the Record command, being a toggle, would then stop it.
    settings_.m_fEnableRecording = 0;
  }
}

// ---- Schedule ----

class ScheduleTest : public MainFrameTest {
 protected:
  void Configure() override {
    settings_.m_nRecordingType = 2;
    // 768 is 256 + 512, so bits 8 and 9 are set: the hours that begin at 08:00 and at 09:00.
    settings_.m_dwSchedule[1] = 768;  // Monday 08:00-10:00
  }
};

TEST_F(ScheduleTest, RecordsDuringTheScheduledHoursOnly) {
  Start();
  Command(ids::ID_COMMAND_RECORD);  // at 07:59:50
  EXPECT_FALSE(capture_.capturing);
  ASSERT_TRUE(window_.HasTimer(ids::ID_TIMER_SCHEDULE));
  // The timer aims at the next full hour, not at one hour from now, which makes it 10000 ms from
  // 07:59:50.
  EXPECT_EQ(window_.TimerDueMs(ids::ID_TIMER_SCHEDULE) - clock_.ElapsedMs(), 10000);

  Run(9999);
  EXPECT_FALSE(capture_.capturing);
  Run(1);  // 08:00:00
  EXPECT_TRUE(capture_.capturing);
  // 7199999 ms from 08:00:00, one short of the end. The full hour at 09:00 lies in between and
  // must not interrupt the recording, because bit 9 is set too.
  Run(2 * 3600000 - 1);  // 09:59:59.999
  EXPECT_TRUE(capture_.capturing);
  Run(1);  // 10:00:00
  EXPECT_FALSE(capture_.capturing);
  EXPECT_TRUE(frame_->IsRecordingOn());  // the switch stays on between scheduled hours
}

TEST_F(ScheduleTest, SwitchingOnInsideAScheduledHourStartsAtOnce) {
  Start();
  Run(30 * 60000);  // 08:29:50
  Command(ids::ID_COMMAND_RECORD);
  EXPECT_TRUE(capture_.capturing);
  // 08:29:50 belongs to the hour of bit 8, so recording has begun without waiting for the timer.
  // The next full hour is 30 minutes and 10 seconds away, or 1810000 ms.
  EXPECT_EQ(window_.TimerDueMs(ids::ID_TIMER_SCHEDULE) - clock_.ElapsedMs(), 30 * 60000 + 10000);
}

TEST_F(ScheduleTest, AClockChangeRealignsTheHourlyTimer) {
  Start();
  Command(ids::ID_COMMAND_RECORD);
  clock_.JumpWall(20 * 60);  // the user sets the clock 20 minutes on: 08:19:50
  // The timer set at 07:59:50 had 10 seconds to run, which would now end at 08:20:00, in the
  // middle of an hour. On this message the frame looks at the schedule again, starts recording and
  // sets the timer for 09:00:00, 2410000 ms ahead.
  frame_->WindowProc(ids::WM_TIMECHANGE, 0, 0);
  Run(0);
  EXPECT_TRUE(capture_.capturing);
  EXPECT_EQ(window_.TimerDueMs(ids::ID_TIMER_SCHEDULE) - clock_.ElapsedMs(), 40 * 60000 + 10000);
}

// ---- Storage and address checks ----

TEST_F(ProtectedFrameTest, StorageCheckStopsRecordingWithoutLoginAndTellsOnce) {
  Start();
  frame_->SetLoggedIn(true);
  Command(ids::ID_COMMAND_RECORD);
  ASSERT_TRUE(capture_.capturing);
  // Being logged in let the recording start without a question. Now logged out, a stop that went
  // through the Record command would ask for the password and leave a RunLogin entry.
  frame_->SetLoggedIn(false);
  frame_->StartTimers();
  storage_.enough_space = false;
  storage_.recycle_result = 0;
  log_.clear();
  // Three minutes allow for repeated checks, as the next test gets one within 60000 ms. Once the
  // recording is stopped, later checks must neither repeat the message nor start it again.
  Run(3 * 60000);
  EXPECT_FALSE(Logged("RunLogin"));
  EXPECT_FALSE(capture_.capturing);
  EXPECT_FALSE(frame_->IsRecordingOn());
  EXPECT_EQ(Count("MessageBoxNonBlocking " + std::to_string(ids::IDS_MSG_NO_MORE_STORAGE)), 1);
  EXPECT_EQ(Count(LogText(1, ids::IDS_LOG_STOP_RECORD_SINCE_NO_SPACE)), 1);
  EXPECT_FALSE(Logged("ContRec 1"));  // never toggled back on
}

TEST_F(MainFrameTest, StorageCheckLeavesARecordingThatRecyclingRescued) {
  Start();
  Command(ids::ID_COMMAND_RECORD);
  frame_->StartTimers();
  storage_.enough_space = false;
  // A check that finds too little space tries to recycle before it gives up the recording. Here
  // that succeeds, so the recording goes on.
  storage_.recycle_result = 1;
  Run(60000);
  EXPECT_TRUE(capture_.capturing);
  EXPECT_TRUE(Logged("Recycle"));
}

// Every storage check that finds enough space lets the work waiting for space run, recording on
// or off, and deletes nothing: a clip a full disk cut before the user switched recording off is
// finished once the user frees space. Without space, only a recording is recycled for.
TEST_F(MainFrameTest, StorageCheckRunsTheWaitingWorkWheneverSpaceIsThere) {
  struct Case {
    const char* what;
    bool recording;
    bool enough_space;
    bool ran_waiting;
    bool recycled;
  };
  const Case cases[] = {
      {"recording off, space freed", false, true, true, false},
      {"recording on, space freed", true, true, true, false},
      {"recording off, no space", false, false, false, false},
      {"recording on, no space", true, false, false, true},
  };
  Start();
  frame_->StartTimers();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The command is a toggle, so it is sent only when the state differs from the row's. The last
    // row switches recording on while enough_space is still false from the row before; the
    // recycling result of 1 lets it start all the same.
    if (c.recording != capture_.capturing) Command(ids::ID_COMMAND_RECORD);
    ASSERT_EQ(capture_.capturing, c.recording);
    storage_.enough_space = c.enough_space;
    storage_.recycle_result = 1;
    // Drops what the switching has just logged, which may include a Recycle entry, so that the
    // checks below see the timed check alone.
    log_.clear();
    Run(ids::kStorageCheckPeriodMs);
    EXPECT_EQ(Logged("RunWhenSpaceFreed"), c.ran_waiting);
    EXPECT_EQ(Logged("Recycle"), c.recycled);
    EXPECT_EQ(capture_.capturing, c.recording) << "no recording was stopped or started";
  }
}

// The mail queue gets the SMTP server with its TLS choices, always right after it: at start from
// the settings file, and again whenever a settings dialog changes the account.
TEST_F(MainFrameTest, MailQueueGetsTheServerWithItsTlsChoices) {
  // The file must be there before Start, because the mail account is read from it during start-up.
  ASSERT_TRUE(halv::testing::WriteFileBytes(folders_.settings_path,
                                            "[Notification]\n"
                                            "EmailServer=smtp.example.org:465\n"
                                            "EmailUserName=cam\n"
                                            "EmailImplicitTLS=1\n"
                                            "EmailAcceptSelfSigned=0\n"));
  Start();
  // Searches start_log_ because Start has emptied log_. The blank at the end belongs to the entry:
  // the password comes last, and the file gives none.
  const auto server =
      std::find(start_log_.begin(), start_log_.end(), "Mail.Server smtp.example.org:465 cam ");
  // Both checks are fatal because the comparison after them reads through the iterator one past
  // the server entry.
  ASSERT_NE(server, start_log_.end());
  ASSERT_NE(server + 1, start_log_.end());
  EXPECT_EQ(*(server + 1), "Mail.Tls implicit verified");

  halv::FrameSettingsEffects effects(*frame_);
  // The first flag is implicit TLS and the second accepts a self-signed certificate, so false and
  // true give "starttls untrusted", the reverse of what the file asked for.
  effects.SetMailServer("mail.example.org", "u", "p", halv::MailTls{false, true});
  EXPECT_EQ(log_, (CallLog{"Mail.Server mail.example.org u p", "Mail.Tls starttls untrusted"}));
}

class IpChangeTest : public MainFrameTest {
 protected:
  void Configure() override {
    settings_.m_fIPChange = 1;
    // In place before the frame first looks, so this becomes the address that later checks compare
    // with.
    net_.address = "192.168.1.10";
  }
};

TEST_F(IpChangeTest, MailsOnlyARealChangeOfTheAddress) {
  Start();
  EXPECT_EQ(frame_->LastIpAddress(), "192.168.1.10");
  Run(60000);
  net_.address.reset();  // no address for a while: nothing happens
  Run(60000);
  EXPECT_FALSE(Logged("Mail.IpChange 192.168.1.10 10.0.0.7"));
  net_.address = "10.0.0.7";
  Run(60000);
  Run(60000);
  EXPECT_EQ(Count("Mail.IpChange 192.168.1.10 10.0.0.7"), 1);
  EXPECT_EQ(frame_->LastIpAddress(), "10.0.0.7");
}

// ---- Messages ----

struct UpdateDbCase {
  int save_result;
  bool player_present;
  bool answered;
};

class UpdateRecordDbTest : public MainFrameTest,
                           public ::testing::WithParamInterface<UpdateDbCase> {};

// The index is saved in every case, but the player gets its answer only if the save returned 1 and
// the player is present. An answer after a failed save would make it rely on an index that was not
// written.
TEST_P(UpdateRecordDbTest, AnswersThePlayerOnlyAfterASuccessfulSave) {
  Start();
  storage_.save_result = GetParam().save_result;
  if (GetParam().player_present) peers_.present.insert("TPelmoray");
  frame_->WindowProc(ids::WM_UPDATERECORDDB, 0, 0);
  EXPECT_TRUE(Logged("SaveIndex"));
  EXPECT_EQ(Logged("Post TPelmoray 2038"), GetParam().answered);
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateRecordDbTest,
                         ::testing::Values(UpdateDbCase{1, true, true},
                                           UpdateDbCase{0, true, false},
                                           UpdateDbCase{1, false, false}));

TEST_F(MainFrameTest, RecordMessagesOfThePlayerDeleteThenSave) {
  Start();
  // Each deletion has its own save right after it, so the saved index does not go on listing
  // records that are gone.
  frame_->WindowProc(ids::WM_DELETERECORD, 1704095990, 0);
  frame_->WindowProc(ids::WM_DELETEALLRECORDS, 0, 0);
  EXPECT_EQ(log_, (CallLog{"DeleteRecord 1704095990", "SaveIndex", "DeleteAll", "SaveIndex"}));
}

TEST_F(MainFrameTest, OnlyTheServersAndThePlayersMessagesComeFromOutside) {
  const std::set<uint32_t> accepted = ids::MessagesAcceptedFromOutside();
  // The set is written out in numbers, so letting in one more message from other programs needs a
  // change here too. The loops after it try messages that must stay internal and check that the
  // set and IsAcceptedFromOutside agree.
  EXPECT_EQ(accepted, (std::set<uint32_t>{1055, 1056, 1057, 1059, 2037, 2039, 2040, 2041}));
  for (uint32_t msg :
       {ids::WM_COMMAND, ids::WM_CLOSE, ids::WM_TIMER, ids::WM_ADD_LOG_TEXT, ids::WM_SETSTATUSTEXT,
        ids::WM_SHOW_MESSAGE_ID, ids::WM_MOTION_ALARM, ids::WM_RELOAD_RECORD_DB,
        ids::WM_WEBSERVER_NOTIFY, ids::WM_RECORDDBUPDATED}) {
    EXPECT_FALSE(ids::IsAcceptedFromOutside(msg)) << msg;
  }
  for (uint32_t msg : accepted) EXPECT_TRUE(ids::IsAcceptedFromOutside(msg)) << msg;
}

TEST_F(MainFrameTest, MessagesOfTheStreamingServerAreConsumedByTheLink) {
  Start();
  EXPECT_EQ(frame_->WindowProc(ids::WM_SERVER_HELLO, 0, 0), 1);
  // The return value is the answer to the system: this one refuses to let the machine suspend.
  EXPECT_EQ(frame_->WindowProc(ids::WM_POWERBROADCAST, ids::PBT_APMQUERYSUSPEND, 0),
            ids::BROADCAST_QUERY_DENY);
  // A device change with code 7 is acknowledged with 1 but leaves the capture menus as they are; a
  // device arrival marks them stale.
  EXPECT_EQ(frame_->WindowProc(ids::WM_DEVICECHANGE, 7, 0), 1);
  EXPECT_FALSE(Logged("Capture.MenusStale"));
  frame_->WindowProc(ids::WM_DEVICECHANGE, ids::DBT_DEVICEARRIVAL, 0);
  EXPECT_TRUE(Logged("Capture.MenusStale"));
}

TEST_F(MainFrameTest, StatusTextKeepsTheTextBetweenSkinButtons) {
  Start();
  // The 1 says that a text comes with the message. With 0 the id decides: a button's id keeps the
  // text already shown, while id 0 brings back "Ready".
  frame_->WindowProc(ids::WM_SETSTATUSTEXT, ids::IDC_SKIN_RECORD, 1, "Start video recording.");
  EXPECT_EQ(window_.status_text, "Start video recording.");
  frame_->WindowProc(ids::WM_SETSTATUSTEXT, ids::IDC_SKIN_SNAP, 0);
  EXPECT_EQ(window_.status_text, "Start video recording.");
  frame_->WindowProc(ids::WM_SETSTATUSTEXT, 0, 0);
  EXPECT_EQ(window_.status_text, "Ready");
  window_.status_bar = false;
  frame_->WindowProc(ids::WM_SETSTATUSTEXT, 0, 1, "hidden");
  EXPECT_EQ(window_.status_text, "Ready");
}

// ---- Start-up ----

TEST_F(MainFrameTest, KeptSwitchesAreRestoredByPostedCommands) {
  // Capture set-up is held back so that both switches can be on before InitCaptureManager looks at
  // them. The commands that restore them are posted, so it takes Run(0) to carry them out.
  Start(/*init_capture=*/false);
  settings_.m_fEnableRecording = 1;
  settings_.m_fEnableMotionDetection = 1;
  ASSERT_EQ(frame_->InitCaptureManager(), 1);
  Run(0);
  EXPECT_TRUE(capture_.capturing);
  EXPECT_TRUE(capture_.detecting);
  EXPECT_EQ(window_.buttons[ids::IDC_SKIN_MOTION], ids::kButtonDown);
  EXPECT_EQ(window_.buttons[ids::IDC_SKIN_RECORD], ids::kButtonDown);
}

// Present in peers_, the server counts as running, and the second call must not start another one.
TEST_F(MainFrameTest, StreamingServerStartsOnlyWhenAbsent) {
  Start();
  frame_->StartStreamingServer();
  EXPECT_TRUE(Logged("Start castrelle hidden"));
  log_.clear();
  peers_.present.insert("TCastrelle");
  frame_->StartStreamingServer();
  EXPECT_TRUE(log_.empty());
}

// The server a station starts needs a moment before it listens; a station closed within that
// moment must still close it, or the server searches on for a station that has gone.
TEST(CloseStreamingServerTest, WaitsForAServerStillStartingAndClosesIt) {
  struct Case {
    const char* what;
    int appears_after;  // pauses before the server listens; -1: never
    // The number of pauses allowed. There is one look before the first pause and one after each,
    // so 4 polls make 5 looks, and 0 means a single look without waiting.
    int polls;
    bool told;
    int pauses;
  };
  const Case cases[] = {
      {"already listening", 0, 0, true, 0},
      {"listens after three pauses", 3, 10, true, 3},
      {"listens on the last look", 4, 4, true, 4},
      {"listens too late", 5, 4, false, 4},
      {"never listens", -1, 6, false, 6},
      {"not started here: one look only", -1, 0, false, 0},
  };
  for (const Case& c : cases) {
    CallLog log;
    FakePeers peers(log);
    int pauses = 0;
    // Takes the place of a real wait: it counts the pauses and lets the server appear after the
    // chosen one, so the cases need no real time.
    const auto pause = [&] {
      ++pauses;
      if (pauses == c.appears_after) peers.present.insert("TCastrelle");
    };
    // The pause compares counts from 1 upwards, so a server that is there from the beginning has
    // to be added here.
    if (c.appears_after == 0) peers.present.insert("TCastrelle");
    EXPECT_EQ(halv::CloseStreamingServer(peers, c.polls, pause), c.told) << c.what;
    EXPECT_EQ(pauses, c.pauses) << c.what;
    const CallLog posted =
        c.told ? CallLog{"Post TCastrelle " + std::to_string(ids::WM_CLOSE)} : CallLog{};
    EXPECT_EQ(log, posted) << c.what;
  }
}

TEST_F(MainFrameTest, ShutdownSoonAfterStartingTheServerLooksForItUntilItsStartTimeIsOver) {
  Start();
  frame_->StartStreamingServer();
  ASSERT_TRUE(Logged("Start castrelle hidden"));
  // Five looks' worth of the start-up time is left; the server never comes.
  clock_.AdvanceMs((halv::kServerStartGrace - 5 * halv::kServerPollStep).count());
  // The pauses at shutdown are real waits, so they are measured with steady_clock, while the
  // virtual clock settles how many there are. With five steps of the grace time left, closing
  // takes at least five steps but less than the whole grace time.
  const auto begun = std::chrono::steady_clock::now();
  ASSERT_TRUE(frame_->OnClose());
  const auto took = std::chrono::steady_clock::now() - begun;
  EXPECT_GE(took, 5 * halv::kServerPollStep);
  EXPECT_LT(took, halv::kServerStartGrace);
  EXPECT_EQ(Count("Post TCastrelle " + std::to_string(ids::WM_CLOSE)), 0);
}

TEST_F(MainFrameTest, ShutdownClosesAServerItDidNotStartWithoutWaiting) {
  Start();
  peers_.present.insert("TCastrelle");
  frame_->StartStreamingServer();  // one runs already: none is started
  peers_.present.clear();
  // The frame has started no server itself, so it has none to wait for. Had it counted the call
  // above as a start, it would go on looking until the grace time was over and miss the limit of
  // half of it.
  const auto begun = std::chrono::steady_clock::now();
  ASSERT_TRUE(frame_->OnClose());
  EXPECT_LT(std::chrono::steady_clock::now() - begun, halv::kServerStartGrace / 2);
}

TEST_F(MainFrameTest, SearchRecordsRaisesARunningPlayerElseStartsIt) {
  Start();
  Command(ids::ID_COMMAND_SEARCH_RECORDS);
  // The index is saved before the player is started or shown, so that the player can find the
  // latest records in it. Asking for all three entries also shows that the other way of bringing
  // up the player was not taken.
  EXPECT_EQ(Only({"SaveIndex", "Start pelmoray", "Show TPelmoray"}),
            (CallLog{"SaveIndex", "Start pelmoray"}));
  log_.clear();
  peers_.present.insert("TPelmoray");
  Command(ids::ID_COMMAND_SEARCH_RECORDS);
  EXPECT_EQ(Only({"SaveIndex", "Start pelmoray", "Show TPelmoray"}),
            (CallLog{"SaveIndex", "Show TPelmoray"}));
}

}  // namespace
