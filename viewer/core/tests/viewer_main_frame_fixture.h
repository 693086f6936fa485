// The main frame's test fixture: fakes of the view, dialogs, alarm sound, stream client and
// shell, and a frame on its own program, data and storage folders in a temp folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/record_db.h"
#include "platform/ini_file.h"
#include "protocol/codes.h"
#include "protocol/event_notice.h"
#include "protocol/stream_format.h"
#include "testing/fake_ports.h"
#include "testing/temp_dir.h"
#include "viewer/core/kxv_file.h"
#include "viewer/core/remote_view_ids.h"
#include "viewer/core/viewer_main_frame.h"

namespace halv::lindqvar::frame_test {

namespace fs = std::filesystem;
using halv::testing::ReadFileBytes;
using halv::testing::TempDir;
using halv::testing::WriteFileBytes;
using halv::testing_fakes::CallLog;
using halv::testing_fakes::FakeClock;
using halv::testing_fakes::FakePeers;
using halv::testing_fakes::FakeShell;
using halv::testing_fakes::FakeWindow;
namespace ids = halv::viewer;
namespace lq = halv::lindqvar;

// 12:00:00 local time on 2026-03-14.
inline std::time_t Noon() {
  // Years count from 1900 and months from 0, so 2 is March. The -1 lets mktime work out whether
  // daylight saving applies, which keeps the hour at 12 in any time zone.
  struct tm tm {};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 14;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  return mktime(&tm);
}
// Must name the same day as Noon(), in the form Record() uses for its day folders.
inline constexpr char kDay[] = "2026-03-14";

// Matches a whole line exactly and says nothing of order or count: "Connect" alone does not find
// "Connect host:81 3".
inline bool Has(const CallLog& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

// Writes one line per call into the log shared with the other fakes, so a test can check the order
// across them. ShowPicture and Repaint leave no line.
class FakeView : public lq::IViewerView {
 public:
  explicit FakeView(CallLog& log) : log_(log) {}
  void SetConnected(bool c) override { log_.push_back(c ? "View connected" : "View idle"); }
  void SetSlotState(int slot, int state) override {
    log_.push_back("Slot " + std::to_string(slot) + " " + std::to_string(state));
  }
  void SetRecordButton(bool on) override { log_.push_back(on ? "Button 1" : "Button 0"); }
  void SetPictureSize(int w, int h) override {
    log_.push_back("Size " + std::to_string(w) + "x" + std::to_string(h));
  }
  void RestoreVideoSize() override { log_.push_back("RestoreVideoSize"); }
  void ShowPicture(const ids::StreamPicture&) override {}
  void Repaint() override {}

 private:
  CallLog& log_;
};

// Dialogs return at once with the answer the test set beforehand. The connect and preferences
// answers start empty, while login succeeds unless told otherwise.
class FakeDialogs : public lq::IViewerDialogs {
 public:
  explicit FakeDialogs(CallLog& log) : log_(log) {}
  std::optional<ConnectAnswer> RunConnect(const lq::CRemoteSettings&) override {
    log_.push_back("RunConnect");
    return connect_answer;
  }
  std::optional<RemotePreferencesValues> RunPreferences(
      const RemotePreferencesValues& values) override {
    log_.push_back("RunPreferences");
    // Kept so a test can check which values the dialog was opened with, apart from the answer it
    // gives back.
    shown_preferences = values;
    return preferences_answer;
  }
  bool RunLogin(std::string_view) override {
    log_.push_back("Login");
    return login_answer;
  }
  void RunSnapshot() override { log_.push_back("Snapshot"); }
  void AskServerPassword(uint64_t) override { log_.push_back("AskPassword"); }
  void CloseServerPassword(uint64_t) override { log_.push_back("ClosePassword"); }

  std::optional<ConnectAnswer> connect_answer;
  std::optional<RemotePreferencesValues> preferences_answer;
  RemotePreferencesValues shown_preferences;
  bool login_answer = true;

 private:
  CallLog& log_;
};

class FakeSound : public lq::IAlarmSound {
 public:
  explicit FakeSound(CallLog& log) : log_(log) {}
  void StartAlarm(const fs::path& file) override { log_.push_back("Alarm " + file.string()); }
  void StopAlarm() override { log_.push_back("StopAlarm"); }

 private:
  CallLog& log_;
};

// Holds a simple connection and arming state next to the log. Connect succeeds unless connect_ok
// is cleared, and a failure is reported only if a test has set reports.
class FakeClient : public lq::IViewerStreamClient {
 public:
  explicit FakeClient(CallLog& log) : log_(log) {}
  bool Connect(std::string_view host, uint16_t port, int timeout_s) override {
    log_.push_back("Connect " + std::string(host) + ":" + std::to_string(port) + " " +
                   std::to_string(timeout_s));
    // Set before the report below, so a frame that asks IsConnected() from inside OnConnectFailed
    // already sees false.
    connected = connect_ok;
    // The stream client reports a failure it finds at once as well, inside this call.
    if (!connect_ok && reports != nullptr) reports->OnConnectFailed(0, true);
    return connect_ok;
  }
  void Disconnect() override {
    log_.push_back("Disconnect");
    connected = false;
  }
  bool IsConnected() const override { return connected; }
  void SubmitPassword(uint64_t, std::string_view) override { log_.push_back("SubmitPassword"); }
  void CancelPassword(uint64_t) override { log_.push_back("CancelPassword"); }
  void SetStreamParams(int32_t, int32_t, int32_t, bool) override { log_.push_back("Params"); }
  void SetDisplayEventOnly(bool on) override { log_.push_back(on ? "EventOnly 1" : "EventOnly 0"); }
  void ArmRecording(bool on) override {
    log_.push_back(on ? "Arm 1" : "Arm 0");
    armed = on;
  }
  bool IsArmed() const override { return armed; }
  void SetRecordMode(int mode) override { log_.push_back("Mode " + std::to_string(mode)); }

  // Puts the state back to its defaults and drops the status receiver, but leaves the log alone.
  void Reset() { connected = false, connect_ok = true, armed = false, reports = nullptr; }

  bool connected = false;
  bool connect_ok = true;
  bool armed = false;
  halv::viewer::IStreamStatus* reports = nullptr;

 private:
  CallLog& log_;
};

// The shell, keeping what the frame started the player with.
class RecordingShell : public FakeShell {
 public:
  explicit RecordingShell(CallLog& log) : FakeShell(log) {}
  bool StartProgram(const fs::path& path, std::span<const std::string> args, bool hidden) override {
    started = path;
    // A span doesn't own its strings, so they are copied here to stay readable after the call
    // returns.
    started_args.assign(args.begin(), args.end());
    return FakeShell::StartProgram(path, args, hidden);
  }
  fs::path started;
  std::vector<std::string> started_args;
};

// A test may call WriteSettings() first, then Make(), and then acts on frame_, reading the results
// from the log, the settings file or the saved index.
class ViewerMainFrameTest : public ::testing::Test {
 protected:
  // Only the program folder exists from the start; the data folder appears when settings are
  // written.
  ViewerMainFrameTest() { fs::create_directories(program_); }

  // The settings file's [Preference] lines, written before the frame is made (a key's first line
  // counts: the test's own lines come before the small free-space minimum every test takes).
  void WriteSettings(const std::string& preference_lines) {
    fs::create_directories(data_);
    // The caller's lines must end with a newline, or the last one would run into the key added
    // here. A failed assertion leaves only this helper, not the test that called it.
    ASSERT_TRUE(WriteFileBytes(data_ / "halvorantis.Ini",
                               "[Preference]\n" + preference_lines + "nMinFreeSpace=300\n"));
  }
  // The frame on its folders, its client attached and its storage opened.
  void Make(bool locked = false) {
    // Settings written earlier are kept, so `locked` and the default storage path take effect only
    // when the test wrote none.
    if (!fs::exists(data_ / "halvorantis.Ini")) {
      fs::create_directories(data_);
      WriteSettings("sStoragePath=" + storage_.string() + "\nfHasMask=" + (locked ? "1" : "0") +
                    "\n");
    }
    // The clip clock reads clip_now_ at each call, so a test can move that time after the frame is
    // made.
    frame_ = std::make_unique<CMainFrame>(
        lq::ViewerFramePorts{window_, peers_, shell_, view_, dialogs_, sound_},
        lq::SetupViewerFolders(program_, data_), [this] { return clip_now_; });
    frame_->AttachClient(client_);
    frame_->Start();
    // Drops the lines logged while starting, so tests see only what their own steps cause.
    log_.clear();
  }
  void Drain() { window_.Drain(*frame_); }
  std::string Setting(std::string_view key) {
    return halv::ini::GetPrivateProfileString("Preference", key, "<none>",
                                              (data_ / "halvorantis.Ini").string());
  }
  // A record `minute` past noon, `days` after 2026-03-14, with a small clip file in its day folder.
  RecordDbEntry Record(int minute, const fs::path& storage, int days = 0) {
    // Minute 5 on day 0 starts at 12:05:00 and ends 30 seconds later, giving
    // 2026-03-14/kx1205001205300.avi. The entry is only returned; putting it into an index is left
    // to the test.
    const std::time_t start = Noon() + days * 86400 + minute * 60;
    char name[32], day[16];
    std::tm tm{};
    localtime_r(&start, &tm);
    std::strftime(name, sizeof name, "kx%H%M%S", &tm);
    // The day folder follows the start time, so it has to be formatted before tm is reused for the
    // end.
    std::strftime(day, sizeof day, "%Y-%m-%d", &tm);
    const std::time_t end = start + 30;
    localtime_r(&end, &tm);
    char end_name[16];
    std::strftime(end_name, sizeof end_name, "%H%M%S0.avi", &tm);
    const fs::path file = storage / day / (std::string(name) + end_name);
    fs::create_directories(file.parent_path());
    EXPECT_TRUE(WriteFileBytes(file, "clip"));
    RecordDbEntry e;
    EXPECT_TRUE(e.SetPath(file.string()));
    e.start = static_cast<uint32_t>(start);
    e.end = static_cast<uint32_t>(end);
    // The byte count of the "clip" text written above.
    e.size = 4;
    return e;
  }
  // The index as saved in `folder`.
  bool SavedHolds(const fs::path& folder, uint32_t start) {
    // A separate database object reads the folder again, so an entry held only in the frame's
    // memory isn't found.
    CRecordDB db;
    db.Open(folder.string());
    return db.FindRecord(start) != nullptr;
  }

  // Declaration order matters: the paths are built from dir_, and the fakes take log_. The frame
  // comes last so that it is destroyed first, while the fakes and folders it works with still
  // exist.
  TempDir dir_;
  fs::path program_ = dir_ / "program";
  fs::path data_ = dir_ / "data";
  fs::path storage_ = dir_ / "storage";
  CallLog log_;
  FakeClock clock_{Noon()};
  FakeWindow window_{log_, clock_};
  FakePeers peers_{log_};
  RecordingShell shell_{log_};
  FakeView view_{log_};
  FakeDialogs dialogs_{log_};
  FakeSound sound_{log_};
  FakeClient client_{log_};
  std::time_t clip_now_ = Noon();
  std::unique_ptr<CMainFrame> frame_;
};

}  // namespace halv::lindqvar::frame_test
