// The viewer's main-frame logic driven through fakes of its window, peers, shell, view, dialogs,
// alarm sound and stream client, on real settings files, record storage and clips in temp folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "viewer/core/tests/viewer_main_frame_fixture.h"

namespace halv::lindqvar::frame_test {
namespace {

// ---- Commands and the program lock

struct LockedCommandCase {
  const char* name;
  int id;
  bool locked;
  bool login_answer;
  // Picks which half of ID_CONNECT runs: false makes the command connect, true makes the same
  // command disconnect.
  bool connected;
  // Expected: the login dialog opens only in the rows that start locked.
  bool login_asked;
  const char* action;  // the log line the command's action leaves
  // Expected: whether the action ran at all. It is false just where a locked row's login is
  // cancelled.
  bool acted;
};

// Each row runs one command on a newly made frame. The rows vary the lock, the login answer and
// the connection, and the shared call log tells whether the login was asked and whether the action
// followed.
TEST_F(ViewerMainFrameTest, CommandsThatNeedTheLogin) {
  const LockedCommandCase cases[] = {
      {"connect", ids::ID_CONNECT, false, true, false, false, "RunConnect", true},
      {"connect locked", ids::ID_CONNECT, true, true, false, true, "RunConnect", true},
      {"connect cancelled", ids::ID_CONNECT, true, false, false, true, "RunConnect", false},
      {"disconnect locked", ids::ID_CONNECT, true, true, true, true, "Disconnect", true},
      {"disconnect cancelled", ids::ID_CONNECT, true, false, true, true, "Disconnect", false},
      {"record", ids::ID_RECORD, false, true, true, false, "Arm 1", true},
      {"record locked", ids::ID_RECORD, true, true, true, true, "Arm 1", true},
      {"record cancelled", ids::ID_RECORD, true, false, true, true, "Arm 1", false},
      {"snapshot", ids::ID_SNAPSHOT, false, true, true, false, "Snapshot", true},
      {"snapshot locked", ids::ID_SNAPSHOT, true, true, true, true, "Snapshot", true},
      {"snapshot cancelled", ids::ID_SNAPSHOT, true, false, true, true, "Snapshot", false},
      {"preferences", lq::ID_PREFERENCES, false, true, false, false, "RunPreferences", true},
      {"preferences locked", lq::ID_PREFERENCES, true, true, false, true, "RunPreferences", true},
      {"preferences cancelled", lq::ID_PREFERENCES, true, false, false, true, "RunPreferences",
       false},
  };
  for (const LockedCommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A frame saves its settings when it ends, so the folder is cleared or the row before would
    // pass its lock and flags on to this one.
    fs::remove_all(data_);
    client_.Reset();
    client_.connected = c.connected;
    dialogs_.login_answer = c.login_answer;
    Make(c.locked);
    EXPECT_EQ(frame_->LoggedIn(), !c.locked);
    frame_->OnCommand(c.id);
    EXPECT_EQ(Has(log_, "Login"), c.login_asked);
    EXPECT_EQ(Has(log_, c.action), c.acted);
    // Logged in afterwards if there was no lock or the login was accepted: "record cancelled"
    // gives !true || false, so the frame stays locked.
    EXPECT_EQ(frame_->LoggedIn(), !c.locked || c.login_answer);
    // Only rows that just passed a login can show that it lasts. Unlocked rows never ask, and
    // cancelled ones are still locked.
    if (c.acted && c.login_asked) {
      // Logged in for the rest of the run: the next command asks no more.
      log_.clear();
      frame_->OnCommand(lq::ID_PREFERENCES);
      EXPECT_FALSE(Has(log_, "Login"));
      EXPECT_TRUE(Has(log_, "RunPreferences"));
    }
    // Ended here and not by the next Make, because the settings written at a frame's end would
    // otherwise land in the folder the next row has already cleared.
    frame_.reset();
  }
}

TEST_F(ViewerMainFrameTest, RecordButtonShowsWhatIsTrue) {
  dialogs_.login_answer = false;
  client_.connected = true;
  Make(true);
  // The button flipped itself: a cancelled login puts it back.
  frame_->OnCommand(ids::ID_RECORD, ids::kFromSkinButton);
  // The whole log is compared, so this also proves that the client got no Arm call: the cancelled
  // command changes nothing but the button.
  EXPECT_EQ(log_, (CallLog{"Login", "Button 0"}));
  log_.clear();
  dialogs_.login_answer = true;
  frame_->OnCommand(ids::ID_RECORD, ids::kFromSkinButton);
  // No Button line here: the button has already flipped itself to the state that is now true.
  EXPECT_EQ(log_, (CallLog{"Login", "Arm 1"}));
  log_.clear();
  // From the menu the button is set to the new state.
  frame_->OnCommand(ids::ID_RECORD);
  // The login above still holds, so none is asked. Recording was armed by the click before, hence
  // the command disarms it.
  EXPECT_EQ(log_, (CallLog{"Arm 0", "Button 0"}));
}

TEST_F(ViewerMainFrameTest, ExitWhileConnectedAndLoggedOutAsksForTheLock) {
  client_.connected = true;
  dialogs_.login_answer = false;
  Make(true);
  frame_->OnCommand(lq::ID_APP_EXIT);
  EXPECT_TRUE(Has(log_, "Login"));
  EXPECT_FALSE(Has(log_, "Disconnect"));
  EXPECT_FALSE(window_.destroyed);
  EXPECT_TRUE(client_.connected);
  // Closing the window obeys the same lock: still connected, still logged out and with the login
  // answered by a cancel, the close is refused.
  EXPECT_FALSE(frame_->OnClose());

  log_.clear();
  dialogs_.login_answer = true;
  frame_->OnCommand(lq::ID_APP_EXIT);
  // The order counts: the login comes first, then the connection is ended, and only then is the
  // window destroyed.
  EXPECT_EQ(log_, (CallLog{"Login", "Disconnect", "DestroyWindow"}));
}

TEST_F(ViewerMainFrameTest, ExitWhenNotConnectedAsksNothing) {
  // Locked, but with no connection running. The lock guards the connection and not the exit, so
  // the window goes without a question.
  Make(true);
  frame_->OnCommand(lq::ID_APP_EXIT);
  EXPECT_FALSE(Has(log_, "Login"));
  EXPECT_TRUE(window_.destroyed);
}

// ---- Menu states

struct MenuCase {
  const char* name;
  bool locked;
  bool connected;
  bool event_only;
  // Each state lists enabled, checked and the text id in that order; {false} leaves the last two
  // at their defaults. The record state is expected of the snapshot item too.
  MenuItemState connect, record, display_event_only;
};

// The rows bear out three rules: the lock disables the connect, record and event-only items,
// record also needs a connection, and a disabled item still shows its true check mark and its
// connect or disconnect text.
TEST_F(ViewerMainFrameTest, MenuStates) {
  const MenuCase cases[] = {
      {"idle", false, false, false, {true, false, lq::IDS_MENU_CONNECT}, {false}, {true, false}},
      {"connected",
       false,
       true,
       true,
       {true, false, lq::IDS_MENU_DISCONNECT},
       {true},
       {true, true}},
      {"locked idle",
       true,
       false,
       false,
       {false, false, lq::IDS_MENU_CONNECT},
       {false},
       {false, false}},
      {"locked connected",
       true,
       true,
       true,
       {false, false, lq::IDS_MENU_DISCONNECT},
       {false},
       {false, true}},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_);
    fs::create_directories(data_);
    // Written before Make, as the frame takes the lock (fHasMask) and the event-only flag from
    // this file when it is built.
    WriteSettings("sStoragePath=" + storage_.string() + "\nfHasMask=" + (c.locked ? "1" : "0") +
                  "\nfDisplayEventOnly=" + (c.event_only ? "1" : "0") + "\n");
    client_.connected = c.connected;
    Make();
    EXPECT_EQ(frame_->MenuState(ids::ID_CONNECT), c.connect);
    EXPECT_EQ(frame_->MenuState(ids::ID_RECORD), c.record);
    EXPECT_EQ(frame_->MenuState(ids::ID_SNAPSHOT), c.record);
    EXPECT_EQ(frame_->MenuState(lq::ID_DISPLAY_EVENT_ONLY), c.display_event_only);
    EXPECT_EQ(frame_->MenuState(ids::ID_SEARCH_RECORDS).enabled, !c.locked);
    EXPECT_EQ(frame_->MenuState(lq::ID_PREFERENCES).enabled, !c.locked);
    // Restoring the video size is enabled in all four rows, whatever the lock and the connection.
    EXPECT_TRUE(frame_->MenuState(ids::ID_RESTORE_VIDEO_SIZE).enabled);
    frame_.reset();
  }
  // The ampersand marks the menu's access key and the tab sets off the shortcut. Both texts name
  // Alt+C because one command serves both directions.
  EXPECT_EQ(CMainFrame::MenuText(lq::IDS_MENU_CONNECT), "&Connect...\tAlt+C");
  EXPECT_EQ(CMainFrame::MenuText(lq::IDS_MENU_DISCONNECT), "Dis&connect\tAlt+C");
}

TEST_F(ViewerMainFrameTest, DisplayEventOnlyFlipsTheFlagAndTellsTheClient) {
  Make();
  frame_->OnCommand(lq::ID_DISPLAY_EVENT_ONLY);
  EXPECT_EQ(log_, CallLog{"EventOnly 1"});
  EXPECT_TRUE(frame_->MenuState(lq::ID_DISPLAY_EVENT_ONLY).checked);
  frame_->OnCommand(lq::ID_DISPLAY_EVENT_ONLY);
  EXPECT_FALSE(frame_->MenuState(lq::ID_DISPLAY_EVENT_ONLY).checked);
  // The flag is read back from the file only after the frame has ended, since that is when it is
  // sure to be saved.
  frame_.reset();
  EXPECT_EQ(Setting("fDisplayEventOnly"), "0");
}

// ---- The player's record-index messages

TEST_F(ViewerMainFrameTest, UpdateSavesTheIndexAndAnswersARunningPlayer) {
  for (const bool player : {false, true}) {
    SCOPED_TRACE(player ? "player running" : "no player");
    // The storage must go as well: the index saved in the first pass would still hold the record
    // and break the ASSERT_FALSE below in the second.
    fs::remove_all(storage_);
    fs::remove_all(data_);
    Make();
    peers_.present.clear();
    if (player) peers_.present.insert("TPelmoray");
    // Added to the index in memory only, as the receive thread's clip would be before a save.
    const RecordDbEntry e = Record(1, storage_);
    ASSERT_EQ(frame_->Storage().Index().AddRecord(e), 1);
    // Guards the test itself: if adding the record had already saved it, the check after the
    // message would prove nothing.
    ASSERT_FALSE(SavedHolds(storage_, e.start));
    EXPECT_EQ(frame_->WindowProc(CRecordStorage::kUpdateRecordDb, 0, 0), 1);
    EXPECT_TRUE(SavedHolds(storage_, e.start));
    // The save happens either way, but the answer is posted only if a window of the player is
    // found.
    EXPECT_EQ(Has(log_, "Post TPelmoray 2038"), player);
    frame_.reset();
  }
}

// What should remain after each message: the record named, a second one of the same day, and one
// of the next day.
struct DeleteCase {
  const char* name;
  uint32_t msg;
  bool first_kept, second_kept, other_day_kept;
};

// All three messages carry the same argument, the first record's start time, so the message alone
// decides how much goes: that record, its whole day, or everything.
TEST_F(ViewerMainFrameTest, DeletionsOnTheViewersStorage) {
  const DeleteCase cases[] = {
      {"record", CRecordStorage::kDeleteRecord, false, true, true},
      {"day", CRecordStorage::kDeleteRecordDay, false, false, true},
      {"all", CRecordStorage::kDeleteAllRecords, false, false, false},
  };
  for (const DeleteCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(storage_);
    fs::remove_all(data_);
    Make();
    const RecordDbEntry first = Record(1, storage_), second = Record(5, storage_);
    const RecordDbEntry other = Record(1, storage_, 1);  // the next day
    for (const RecordDbEntry* e : {&first, &second, &other})
      ASSERT_EQ(frame_->Storage().Index().AddRecord(*e), 1);

    EXPECT_EQ(frame_->WindowProc(c.msg, first.start, 0), 1);
    const CRecordDB& index = frame_->Storage().Index();
    EXPECT_EQ(index.FindRecord(first.start) != nullptr, c.first_kept);
    EXPECT_EQ(index.FindRecord(second.start) != nullptr, c.second_kept);
    EXPECT_EQ(index.FindRecord(other.start) != nullptr, c.other_day_kept);
    // Saved at once, as the player reads it next.
    EXPECT_EQ(SavedHolds(storage_, first.start), c.first_kept);
    // None of the records had been saved before the message. In the "record" row, finding the
    // second one on disk shows that the deletion wrote out the whole remaining index.
    EXPECT_EQ(SavedHolds(storage_, second.start), c.second_kept);
    EXPECT_EQ(SavedHolds(storage_, other.start), c.other_day_kept);
    // A deletion leaves no line in the log: no login, no box and no post to the player.
    EXPECT_TRUE(log_.empty()) << log_.front();
    frame_.reset();
  }
}

// ---- Search Records

TEST_F(ViewerMainFrameTest, SearchRecordsSavesTheIndexThenRaisesOrStartsThePlayer) {
  for (const bool player : {true, false}) {
    SCOPED_TRACE(player ? "player running" : "no player");
    fs::remove_all(storage_);
    fs::remove_all(data_);
    Make();
    peers_.present.clear();
    if (player) peers_.present.insert("TPelmoray");
    shell_.started.clear();
    const RecordDbEntry e = Record(2, storage_);
    ASSERT_EQ(frame_->Storage().Index().AddRecord(e), 1);
    frame_->OnCommand(ids::ID_SEARCH_RECORDS);
    // The player reads the index from disk, so a record held only in memory would be missing from
    // its search if the command did not save first.
    EXPECT_TRUE(SavedHolds(storage_, e.start));
    if (player) {
      // The exact log shows that a running player is raised and no second one is started.
      EXPECT_EQ(log_, CallLog{"Show TPelmoray"});
    } else {
      EXPECT_EQ(log_, CallLog{"Start pelmoray"});
      EXPECT_EQ(shell_.started, program_ / "pelmoray");
      // The argument goes only to a player started here; the one already running is just shown.
      EXPECT_EQ(shell_.started_args, std::vector<std::string>{"--viewer-records"});
    }
    frame_.reset();
  }
}

// ---- Events: alarm and show-up

struct EventCase {
  const char* name;
  // Added below the storage path line, so each row sets the alarm and show-up flags itself instead
  // of leaning on defaults.
  const char* settings;
  CallLog on_start;
  CallLog on_end;
};

// The slot lights on every start and clears on every end; the alarm and show-up settings only add
// to that. With both on, the window comes to the front before the sound starts.
TEST_F(ViewerMainFrameTest, EventStartAndEnd) {
  const EventCase cases[] = {
      {"quiet", "bAlarm=0\nfShowUp=0\n", {"Slot 3 1"}, {"Slot 3 0"}},
      {"show-up", "bAlarm=0\nfShowUp=1\n", {"Slot 3 1", "BringToFront"}, {"Slot 3 0"}},
      {"alarm",
       "bAlarm=1\nsAlarmFile=/snd/bell.wav\nfShowUp=0\n",
       {"Slot 3 1", "Alarm /snd/bell.wav"},
       {"Slot 3 0", "StopAlarm"}},
      {"both",
       "bAlarm=1\nsAlarmFile=/snd/bell.wav\nfShowUp=1\n",
       {"Slot 3 1", "BringToFront", "Alarm /snd/bell.wav"},
       {"Slot 3 0", "StopAlarm"}},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_);
    fs::create_directories(data_);
    WriteSettings("sStoragePath=" + storage_.string() + "\n" + c.settings);
    Make();
    frame_->OnEventNotice({halv::protocol::SRV_EVENT_START, 0});
    EXPECT_EQ(log_, c.on_start);
    log_.clear();
    frame_->OnEventNotice({halv::protocol::SRV_EVENT_END, 0});
    // StopAlarm is expected only in the rows with bAlarm=1, so an end without an alarm leaves the
    // sound alone. Nothing undoes BringToFront.
    EXPECT_EQ(log_, c.on_end);
    frame_.reset();
  }
}

TEST_F(ViewerMainFrameTest, ALostConnectionStopsARingingAlarm) {
  WriteSettings("sStoragePath=" + storage_.string() + "\nbAlarm=1\nsAlarmFile=/snd/bell.wav\n");
  Make();
  frame_->OnEventNotice({halv::protocol::SRV_EVENT_START, 0});
  log_.clear();
  // No end notice is sent in this test, so the change to kReconnectWait must itself stop the sound
  // and clear the event slot.
  frame_->OnStateChanged(ids::StreamClientState::kReconnectWait);
  EXPECT_TRUE(Has(log_, "StopAlarm"));
  EXPECT_TRUE(Has(log_, "Slot 3 0"));
}

// ---- Preferences

TEST_F(ViewerMainFrameTest, PreferencesAppliedSwitchStorageAndFileLengthAndSave) {
  Make();
  const fs::path other = dir_ / "other storage";
  const RecordDbEntry old_record = Record(3, storage_);
  ASSERT_EQ(frame_->Storage().AddRecord(old_record), 1);

  // Starts from the current values, so just the five fields set below differ from what the frame
  // already has.
  RemotePreferencesValues v = frame_->Settings().PreferencesValues();
  v.sStoragePath = other.string();
  v.nFileLength = 10;
  v.nRecordType = lq::kRecordEvents;
  v.nMinFreeSpace = 500;
  v.bRecycle = 0;
  dialogs_.preferences_answer = v;
  frame_->OnCommand(lq::ID_PREFERENCES);
  frame_->Recording().Flush();  // the storage moves on the writer's worker
  // The dialog was filled with the values from before the change, not with the answer it gave
  // back.
  EXPECT_EQ(dialogs_.shown_preferences.sStoragePath, storage_.string());
  EXPECT_TRUE(Has(log_, "Mode 1"));
  EXPECT_EQ(frame_->Storage().GetFolder(), other.string());
  EXPECT_EQ(frame_->Storage().GetMinimumFree(), 500u);
  EXPECT_EQ(frame_->Storage().GetRecycling(), 0);
  // The new folder's own index, without the old folder's records.
  EXPECT_EQ(frame_->Storage().Index().FindRecord(old_record.start), nullptr);
  // The old record stays in the old folder's saved index: changing the folder neither moves nor
  // deletes what was there.
  EXPECT_TRUE(SavedHolds(storage_, old_record.start));
  // Saved at once, before the frame ends.
  EXPECT_EQ(Setting("sStoragePath"), other.string());
  EXPECT_EQ(Setting("nFileLength"), "10");
  EXPECT_EQ(Setting("nRecordType"), "1");

  // A clip opened now runs ten minutes: six past its start it does not roll over yet.
  const uint32_t t0 = static_cast<uint32_t>(Noon());
  halv::viewer::CRecordingWriter& recording = frame_->Recording();
  ASSERT_TRUE(recording.StartRecording(halv::protocol::MakeStreamFormat(176, 144), false));
  // One 176 by 144 picture at 12 bits a pixel: 25344 pixels times 3/2 gives 38016 bytes.
  const std::vector<uint8_t> picture(176 * 144 * 3 / 2, 0x40);
  recording.WritePicture(picture, true, t0);
  // Six minutes tells the lengths apart: with the former five the clip would be due at 360
  // seconds, so a false here means that the new ten is in use.
  EXPECT_FALSE(recording.RollOverDue(t0 + 6 * 60));
  EXPECT_TRUE(recording.RollOverDue(t0 + 11 * 60));
  recording.Flush();
  // A clip lies in a day folder inside the storage folder, so two steps up from the file give the
  // storage. The Flush before it lets the worker open the file first.
  EXPECT_EQ(fs::path(frame_->Recorder().file().GetPath()).parent_path().parent_path(), other);
  recording.StopRecording();
}

TEST_F(ViewerMainFrameTest, PreferencesCancelledChangeNothing) {
  Make();
  // The file's bytes are kept for comparison at the end, so any changed value written by a
  // cancelled dialog would show, not just the fields checked by name.
  const std::string settings_before = ReadFileBytes(data_ / "halvorantis.Ini");
  dialogs_.preferences_answer.reset();
  frame_->OnCommand(lq::ID_PREFERENCES);
  EXPECT_EQ(log_, CallLog{"RunPreferences"});
  EXPECT_EQ(frame_->Storage().GetFolder(), storage_.string());
  EXPECT_EQ(frame_->Settings().nFileLength, 5);
  EXPECT_EQ(ReadFileBytes(data_ / "halvorantis.Ini"), settings_before);
}

TEST_F(ViewerMainFrameTest, PreferencesWhileRecordingFinishTheClipInTheOldFolder) {
  Make();
  client_.armed = true;
  // The clip lies in today's day folder: its pictures carry today's time.
  const uint32_t t0 = static_cast<uint32_t>(std::time(nullptr));
  halv::viewer::CRecordingWriter& recording = frame_->Recording();
  ASSERT_TRUE(recording.StartRecording(halv::protocol::MakeStreamFormat(176, 144), false));
  const std::vector<uint8_t> picture(176 * 144 * 3 / 2, 0x40);
  recording.WritePicture(picture, true, t0);
  recording.WritePicture(picture, false, t0 + 2);
  log_.clear();
  RemotePreferencesValues v = frame_->Settings().PreferencesValues();
  v.sStoragePath = (dir_ / "other").string();
  dialogs_.preferences_answer = v;
  frame_->OnCommand(lq::ID_PREFERENCES);
  // The worker ends the clip and then moves the storage, so nothing below may be read before its
  // queue is empty.
  recording.Flush();
  EXPECT_EQ(frame_->Storage().GetFolder(), (dir_ / "other").string());
  EXPECT_FALSE(frame_->Recorder().IsRecording());
  // kIndexed and not kFolderChanged: the clip was closed while the storage still pointed at the
  // old folder. Moving the folder first would leave the clip out of the index.
  EXPECT_EQ(frame_->Recorder().LastOutcome(), halv::viewer::ClipOutcome::kIndexed);
  EXPECT_TRUE(SavedHolds(storage_, t0)) << "the clip is indexed where it lies";
  EXPECT_TRUE(client_.armed) << "recording goes on in the new folder";
}

// ---- Connecting

TEST_F(ViewerMainFrameTest, ConnectStoresTheServerAndAFailureShowsItsBox) {
  for (const bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "connects" : "fails");
    fs::remove_all(data_);
    client_.Reset();
    client_.connect_ok = ok;
    Make();
    ConnectAnswer answer;
    answer.server.host = "cam.example";
    answer.server.port = 8081;
    answer.server.save_to_quick_list = true;
    answer.advance.m_nVQuality = 3;
    dialogs_.connect_answer = answer;
    // Set after Make, as the frame that receives the client's reports is a new one in each pass.
    client_.reports = frame_.get();
    frame_->OnCommand(ids::ID_CONNECT);
    Drain();
    // The log begins with "Disconnect" and "RunConnect", as in the cancelled case below, so Params
    // in third place comes before any Connect line.
    EXPECT_EQ(log_[2], "Params") << "the stream parameters go before the connect";
    EXPECT_TRUE(Has(log_, "Connect cam.example:8081 3"));
    // One box for one failure, though both the call's result and the client's report tell it.
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "MessageBox 61206"), ok ? 0 : 1);
    // Only a server that was reached enters the history, even though the answer asks for the quick
    // list in both passes.
    EXPECT_EQ(frame_->Settings().history,
              ok ? std::vector<std::string>{"cam.example:8081"} : std::vector<std::string>{});
    // The Advanced values are saved after every OK, the server when the frame ends.
    EXPECT_EQ(halv::ini::GetPrivateProfileString("Advance", "m_nVQuality", "<none>",
                                                 (data_ / "halvorantis.Ini").string()),
              "3");
    frame_.reset();
    // Checked in both passes: the server typed in is stored even when the connection failed,
    // unlike the history entry.
    EXPECT_EQ(Setting("sIP"), "cam.example");
    EXPECT_EQ(Setting("nPort"), "8081");
  }
}

// The Connect command comes only while no connection runs; one that waits to be tried again
// stops before the dialog, so a cancelled dialog leaves nothing reconnecting.
TEST_F(ViewerMainFrameTest, CancelledConnectDialogConnectsNothingAndStopsReconnecting) {
  Make();
  frame_->OnCommand(ids::ID_CONNECT);
  // With no answer from the dialog there is neither a Params nor a Connect line. The activity slot
  // is cleared too, as nothing runs any more.
  EXPECT_EQ(log_, (CallLog{"Disconnect", "RunConnect", "Slot 4 0"}));
}

TEST_F(ViewerMainFrameTest, ReportsOfTheClientBecomeBoxesAfterItsCall) {
  Make();
  // The flag decides: false keeps the failure quiet and true asks for a box, so the two calls
  // together leave just one box after Drain.
  frame_->OnConnectFailed(111, false);  // a reconnect attempt: quiet
  frame_->OnConnectFailed(111, true);
  EXPECT_TRUE(log_.empty()) << "no box inside the client's call";
  Drain();
  EXPECT_EQ(log_, CallLog{"MessageBox 61206"});

  log_.clear();
  // The box's answer picks the path. Yes connects again without opening the connect dialog, and
  // the No further down leaves only the box.
  window_.message_box_answer = lq::kAnswerYes;
  frame_->OnLoginRefused();
  Drain();
  // Yes: the login is tried again on the same server.
  EXPECT_EQ(log_, (CallLog{"MessageBox 61204", "Connect 127.0.0.1:81 3"}));

  log_.clear();
  // Put back to unconnected, so that the second refusal starts without the connection that the
  // retry above may have left in the client.
  client_.connected = false;
  window_.message_box_answer = 7;  // No
  frame_->OnLoginRefused();
  Drain();
  EXPECT_EQ(log_, CallLog{"MessageBox 61204"});
}

TEST_F(ViewerMainFrameTest, QueuedTicksToggleTheActivitySlotOnce) {
  Make();
  frame_->OnActivity();
  frame_->OnActivity();
  Drain();
  // Two ticks before one Drain give one toggle. If each toggled, the slot would go to 1 and back
  // to 0, and activity would not be seen.
  EXPECT_EQ(log_, CallLog{"Slot 4 1"});
}

// ---- Recording, storage, help, status text

TEST_F(ViewerMainFrameTest, AnOpenClipShowsInTheRecordSlotAndRunsTheFreeSpaceTimer) {
  Make();
  halv::viewer::CRecordingWriter& recording = frame_->Recording();
  ASSERT_TRUE(recording.StartRecording(halv::protocol::MakeStreamFormat(176, 144), true));
  // Waits for the worker only. The worker's report is then queued for the GUI thread, where Drain
  // runs it.
  recording.Flush();
  EXPECT_TRUE(log_.empty()) << "the worker's report waits for the GUI thread";
  Drain();
  // The timer lives only as long as a clip is open: 300000 ms is one check every five minutes, and
  // the clip's end kills it.
  EXPECT_EQ(log_, (CallLog{"Slot 2 1", "SetTimer 1 300000"}));
  window_.Advance(*frame_, clock_, lq::kFreeSpacePeriodMs);  // the free-space check is queued
  // Lets the queued check run to its end before the state is read. There is room on the storage,
  // so the clip stays open.
  recording.Flush();
  EXPECT_TRUE(frame_->Recorder().IsRecording());
  log_.clear();
  recording.StopRecording();
  recording.Flush();
  Drain();
  EXPECT_EQ(log_, (CallLog{"Slot 2 0", "KillTimer 1"}));
}

// The worker adds finished clips to the index while the player's update messages save it on the
// GUI thread: both under the recording lock (the thread sanitizer run checks it).
TEST_F(ViewerMainFrameTest, IndexMessagesWhileTheWriterIndexesClips) {
  Make();
  halv::viewer::CRecordingWriter& recording = frame_->Recording();
  const std::vector<uint8_t> picture(500, 0x40);
  const uint32_t t0 = static_cast<uint32_t>(std::time(nullptr));
  // Clips start ten seconds apart and last two, so the five never overlap: the first covers t0 to
  // t0 + 2 and the last t0 + 40 to t0 + 42. The index would shift or refuse overlapping ones.
  for (uint32_t clip = 0; clip < 5; ++clip) {
    ASSERT_TRUE(recording.StartRecording(halv::protocol::MakeStreamFormat(176, 144), false));
    recording.WritePicture(picture, true, t0 + clip * 10);
    recording.WritePicture(picture, false, t0 + clip * 10 + 2);
    recording.StopRecording();
    // Sent without a Flush before it, so the save can meet the worker while it is still writing or
    // indexing the clip.
    EXPECT_EQ(frame_->WindowProc(CRecordStorage::kUpdateRecordDb, 0, 0), 1);
  }
  recording.Flush();
  // Saves once more after the worker is done, because a clip indexed after the last message in the
  // loop would be in memory only.
  EXPECT_EQ(frame_->WindowProc(CRecordStorage::kUpdateRecordDb, 0, 0), 1);
  for (uint32_t clip = 0; clip < 5; ++clip) EXPECT_TRUE(SavedHolds(storage_, t0 + clip * 10));
}

TEST_F(ViewerMainFrameTest, AFullStorageDisarmsOnceWithOneBox) {
  // More free space asked for than any test machine has, and no recycling.
  WriteSettings("sStoragePath=" + storage_.string() + "\nnMinFreeSpace=256000\nbRecycle=0\n");
  Make();
  client_.armed = true;
  const halv::BitmapInfoHeader format = halv::protocol::MakeStreamFormat(176, 144);
  halv::viewer::CRecordingWriter& recording = frame_->Recording();
  // Accepted: the open fails on the worker, which asks for the clip's end; the next start is
  // refused at once for a while instead of trying the disk again.
  EXPECT_TRUE(recording.StartRecording(format, false));
  recording.Flush();
  // True although no picture was written: the failed open itself asks for the clip's end, whatever
  // time is passed in.
  EXPECT_TRUE(recording.RollOverDue(static_cast<uint32_t>(Noon())));
  recording.StopRecording();
  EXPECT_FALSE(recording.StartRecording(format, false));
  recording.Flush();
  EXPECT_TRUE(log_.empty()) << "no box inside the client's call";
  Drain();
  // Two starts failed, yet there is one disarm and one box. The box does not block, so the GUI
  // thread goes on while it is shown.
  EXPECT_EQ(log_, (CallLog{"Arm 0", "Button 0", "MessageBoxNonBlocking 61238"}));
  EXPECT_EQ(window_.status_text, CMainFrame::MenuText(lq::IDS_MSG_STORAGE_FULL));
  EXPECT_FALSE(client_.armed);
}

TEST_F(ViewerMainFrameTest, HelpOpensTheManualOrSaysItCannot) {
  for (const bool opens : {true, false}) {
    SCOPED_TRACE(opens ? "opens" : "missing");
    shell_.open_answer = opens;
    Make();
    frame_->OnCommand(lq::ID_HELP);
    CallLog expected{"Open manual.pdf"};
    // The try to open is logged in both passes; the box follows it only when the shell reports a
    // failure.
    if (!opens) expected.push_back("MessageBoxId 61234");
    EXPECT_EQ(log_, expected);
    frame_.reset();
  }
}

struct StatusCase {
  const char* name;
  bool bar;
  // The control the text comes from, 0 for none. It matters for an empty text: from a skin button
  // it keeps what is shown, otherwise it brings back "Ready".
  int control;
  const char* text;
  const char* shown;
};

TEST_F(ViewerMainFrameTest, StatusTexts) {
  const std::string ready = CMainFrame::MenuText(lq::IDS_READY);
  ASSERT_EQ(ready, "Ready");
  const StatusCase cases[] = {
      {"a text", true, 0, "Connecting", "Connecting"},
      {"a skin button's own text", true, ids::IDC_SKIN_RECORD, "Record", "Record"},
      {"none: Ready", true, 0, "", "Ready"},
      {"none from a skin button: kept", true, ids::IDC_SKIN_SWITCH, "", "before"},
      {"bar hidden", false, 0, "Connecting", "before"},
  };
  Make();
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    window_.status_bar = c.bar;
    // A known text put in before each row, so a call that leaves the bar alone can be told from
    // one that writes to it.
    window_.status_text = "before";
    frame_->OnSetStatusText(c.control, c.text);
    EXPECT_EQ(window_.status_text, c.shown);
  }
}

TEST_F(ViewerMainFrameTest, FirstRunTakesTheProgramFoldersLock) {
  // The lock is set only in the program folder's file. The data folder has no settings yet, so a
  // locked frame below must have got its lock from here.
  ASSERT_TRUE(WriteFileBytes(program_ / "halvorantis.ini", "[Preference]\nfHasMask=1\n"));
  const lq::ViewerFolders folders = lq::SetupViewerFolders(program_, data_);
  EXPECT_EQ(folders.settings_file, data_ / "halvorantis.Ini");
  EXPECT_TRUE(fs::is_directory(data_ / "records"));
  frame_ = std::make_unique<CMainFrame>(
      lq::ViewerFramePorts{window_, peers_, shell_, view_, dialogs_, sound_}, folders);
  EXPECT_FALSE(frame_->LoggedIn());
  // No storage path is given anywhere, so the frame falls back to the records folder that the
  // setup made in the data folder.
  EXPECT_EQ(frame_->Settings().sStoragePath, (data_ / "records").string());
}

// ---- Crash recovery at start

TEST_F(ViewerMainFrameTest, StartFinishesAndIndexesAClipACrashLeft) {
  // A clip with three pictures, copied while it was being written, into the storage's day folder.
  const fs::path scratch = dir_ / "scratch" / kDay;
  fs::create_directories(scratch);
  const std::time_t noon = Noon();
  fs::path crash;
  {
    // The file gets a fixed clock, so the clip's name and times do not depend on when the test
    // runs.
    CKXVFile f([noon] { return noon; });
    // The second argument marks the clip as an event clip; it comes back as event 1 in the
    // recovered record.
    ASSERT_EQ(f.Open(scratch.string(), true), CKXVFile::kOpenOk);
    std::vector<uint8_t> format(halv::BitmapInfoHeader::kSize);
    halv::protocol::MakeStreamFormat(176, 144).Store(format.data());
    ASSERT_EQ(f.SetVideoFormat(halv::FourCC("IYUV"), format), 1);
    f.SetStartTime(static_cast<uint32_t>(noon));
    // The end is set equal to the start on purpose for the check below: a recovered end of noon +
    // 7 cannot have come from this value.
    f.SetEndTime(static_cast<uint32_t>(noon));
    const std::vector<uint8_t> picture(200, 0x11);
    for (int k = 0; k < 3; ++k) ASSERT_EQ(f.WriteFrame(picture, k == 0), 1);
    crash = storage_ / kDay / fs::path(f.GetPath()).filename();
    fs::create_directories(crash.parent_path());
    // Copied before Close, so the copy lacks whatever closing writes. The Close after it finishes
    // only the scratch file, which lies outside the storage.
    fs::copy_file(f.GetPath(), crash);
    f.Close();
  }
  // The time of the last write stands for the moment of the crash. It must be set after the copy,
  // which gives the file a time of its own.
  const timespec times[2] = {{noon + 7, 0}, {noon + 7, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, crash.c_str(), times, 0), 0);

  fs::create_directories(data_);
  WriteSettings("sStoragePath=" + storage_.string() + "\n");
  frame_ = std::make_unique<CMainFrame>(
      lq::ViewerFramePorts{window_, peers_, shell_, view_, dialogs_, sound_},
      lq::SetupViewerFolders(program_, data_));
  // Start returns the number of clips it recovered: one here, and none on the second start below.
  EXPECT_EQ(frame_->Start(), 1);
  // The clip is renamed once its end is known, so the name it had while being written is gone.
  EXPECT_FALSE(fs::exists(crash));
  const RecordDbEntry* e = frame_->Storage().Index().FindRecord(static_cast<uint32_t>(noon));
  ASSERT_NE(e, nullptr);
  // The name is built from the recovered values: 120000 for the start at noon, 120007 for the end
  // seven seconds later, then 1 for the event.
  EXPECT_EQ(fs::path(e->Path()).filename(), "kx1200001200071.avi");
  EXPECT_TRUE(fs::exists(e->Path()));
  // Taken from the file's modification time, seven seconds after noon, and not from the end stored
  // in the clip.
  EXPECT_EQ(e->end, static_cast<uint32_t>(noon + 7));
  EXPECT_EQ(e->event, 1);
  EXPECT_EQ(e->size, fs::file_size(e->Path()));
  EXPECT_TRUE(SavedHolds(storage_, static_cast<uint32_t>(noon)));
  // A second start finds nothing left to recover.
  frame_.reset();
  frame_ = std::make_unique<CMainFrame>(
      lq::ViewerFramePorts{window_, peers_, shell_, view_, dialogs_, sound_},
      lq::SetupViewerFolders(program_, data_));
  // The first start left a finished and indexed clip, which must not be taken for a crashed one
  // again.
  EXPECT_EQ(frame_->Start(), 0);
}

}  // namespace
}  // namespace halv::lindqvar::frame_test
