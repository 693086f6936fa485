// Remote commands through the main frame: what they post reaches the frame's normal command path
// on the GUI side, the switches follow the wanted state, a close goes ahead without a password
// question, the streaming server is told on the GUI side, and many web threads may command the
// frame while its password changes and its gate closes.
#include "station/core/remote_station.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/language.h"
#include "common/string_table.h"
#include "station/core/main_frame.h"
#include "station/core/settings.h"
#include "station/core/station_ids.h"
#include "station/core/tests/main_frame_fakes.h"
#include "testing/temp_dir.h"

namespace {

namespace ids = halv::ostravane;
using namespace halv::testing_fakes;

constexpr std::time_t kMonday0759_50 = 1704095990;

// The stream link with every listener message in the log.
class LoggingStreamLink : public FakeStreamLink {
 public:
  explicit LoggingStreamLink(CallLog& log) : FakeStreamLink(log), log_(log) {}
  void SendEnabled(bool on) override { log_.push_back(on ? "Link.Enabled 1" : "Link.Enabled 0"); }
  void SendStartListening() override { log_.push_back("Link.StartListening"); }

 private:
  CallLog& log_;
};

class RemoteStationTest : public ::testing::Test {
 protected:
  RemoteStationTest() {
    folders_.program_folder = dir_.path();
    folders_.data_folder = dir_.path();
    folders_.settings_path = dir_ / "halvorantis.Ini";
    halv::FramePorts ports = fakes_.Ports(window_);
    ports.stream_link = &link_;
    frame_ = std::make_unique<CMainFrame>(settings_, language_, ports, folders_);
    frame_->Construct();
    EXPECT_EQ(frame_->OnCreate(), 0);
    // A protected station (the settings file has just been read).
    settings_.m_fHasMask = 1;
    settings_.SetPassword("secret");
    EXPECT_EQ(frame_->InitCaptureManager(), 1);
    Run();
    log_.clear();
  }

  // Runs a command as the web thread does; the answer's code and text.
  std::pair<int, std::string> Remote(std::string_view command,
                                     std::string_view argument = "secret") {
    std::array<char, 64> result{};
    const int code = halv::RunRemoteCommand(*frame_->Gate(), command, argument, result);
    return {code, result.data()};
  }
  // The GUI thread's turn: the posted messages are handled.
  void Run() { window_.Advance(*frame_, clock_, 0); }
  int Count(const std::string& entry) const {
    return static_cast<int>(std::count(log_.begin(), log_.end(), entry));
  }

  halv::testing::TempDir dir_;
  halv::StationFolders folders_;
  CallLog log_;
  FakeClock clock_{kMonday0759_50};
  FakeStationWindow window_{log_, clock_};
  FramePortFakes fakes_{log_, clock_};
  FakeCapture& capture_ = fakes_.capture;
  FakeWeb& web_ = fakes_.web;
  LoggingStreamLink link_{log_};
  CSettings settings_;
  CLanguage language_{halv::OstravaneStringTable()};
  std::unique_ptr<CMainFrame> frame_;
};

TEST_F(RemoteStationTest, ARemoteRecordStartRecordsThroughTheNormalCommandOnTheGuiSide) {
  EXPECT_EQ(Remote("Cmd_Record_Start").first, -1);  // not logged in yet
  EXPECT_EQ(Remote("Cmd_LogIn").first, 1);
  EXPECT_TRUE(frame_->IsLoggedIn());
  EXPECT_EQ(Remote("Cmd_Record_Start"),
            std::make_pair(1, std::string("Result: Start the video recording successfully!")));
  EXPECT_EQ(Count("ContRec 1"), 0);  // only posted so far
  Run();
  EXPECT_EQ(Count("ContRec 1"), 1);
  EXPECT_EQ(Count("RunLogin"), 0);
  EXPECT_EQ(settings_.m_fEnableRecording.load(), 1);
  EXPECT_EQ(window_.SkinButtonState(ids::IDC_SKIN_RECORD), ids::kButtonDown);
  EXPECT_EQ(Remote("Ask_Record_State").first, 1);

  EXPECT_EQ(Remote("Cmd_Record_Stop").first, 1);
  Run();
  EXPECT_EQ(Count("ContRec 0"), 1);
  EXPECT_EQ(settings_.m_fEnableRecording.load(), 0);
}

TEST_F(RemoteStationTest, QuickRemoteSwitchesEndInTheLastWantedState) {
  Remote("Cmd_LogIn");
  // Two starts before the GUI thread runs: one toggle would record, the second stop again.
  Remote("Cmd_Record_Start");
  Remote("Cmd_Record_Start");
  Remote("Cmd_Detection_Start");
  Remote("Cmd_Detection_Start");
  Run();
  EXPECT_EQ(settings_.m_fEnableRecording.load(), 1);
  EXPECT_EQ(Count("ContRec 1"), 1);
  EXPECT_EQ(settings_.m_fEnableMotionDetection.load(), 1);
  EXPECT_TRUE(capture_.detecting);

  // A stop and a start before the GUI thread runs: the start must not be taken for "already
  // on" and dropped, and the state asked meanwhile is the one last asked for.
  Remote("Cmd_Record_Stop");
  EXPECT_EQ(Remote("Ask_Record_State").first, 0);
  Remote("Cmd_Record_Start");
  EXPECT_EQ(Remote("Ask_Record_State").first, 1);
  Run();
  EXPECT_EQ(settings_.m_fEnableRecording.load(), 1);
  EXPECT_EQ(Remote("Ask_Record_State").first, 1);
}

TEST_F(RemoteStationTest, ASwitchPostedBeforeALocalLogoutAsksNobody) {
  Remote("Cmd_LogIn");
  Remote("Cmd_Detection_Start");
  frame_->OnCommand(ids::ID_COMMAND_LOGIN);  // the local user logs out meanwhile
  Run();
  EXPECT_EQ(Count("RunLogin"), 0);
  EXPECT_FALSE(capture_.detecting);
  EXPECT_EQ(settings_.m_fEnableMotionDetection.load(), 0);
}

TEST_F(RemoteStationTest, ARemoteCloseShutsDownWithoutThePasswordQuestion) {
  EXPECT_EQ(Remote("Cmd_Close").first, -1);
  Remote("Cmd_LogIn");
  EXPECT_EQ(Remote("Cmd_Close"),
            std::make_pair(1, std::string("Result: Vigilor is closed successfully!")));
  EXPECT_FALSE(frame_->IsDestroyed());
  Run();
  EXPECT_TRUE(frame_->IsDestroyed());
  EXPECT_EQ(Count("RunLogin"), 0);
  EXPECT_EQ(Count("Capture.SaveSettings"), 1);
  // The gate is closed: a late command finds no station.
  EXPECT_EQ(Remote("Ask_LogIn_State"),
            std::make_pair(-1, std::string("Result: The commmand cannot be executed!")));
}

TEST_F(RemoteStationTest, TheStreamingServerFollowsOnTheGuiSide) {
  settings_.m_fCastrelleEnable = 1;
  EXPECT_EQ(Remote("Cmd_Castrelle_Stop"),
            std::make_pair(1, std::string("Result: Castrelle is stopped successfully!")));
  // The setting answers at once; the link is the GUI thread's and hears of it there.
  EXPECT_EQ(Remote("Ask_Castrelle_State"),
            std::make_pair(0, std::string("Result: The Castrelle is off!")));
  EXPECT_EQ(Count("Link.StopListening"), 0);
  Run();
  const CallLog expected = {"Link.StopListening", "Link.Enabled 0", "Link.StartListening"};
  EXPECT_EQ(log_, expected);

  log_.clear();
  EXPECT_EQ(Remote("Cmd_Castrelle_Start").first, 1);
  EXPECT_EQ(Remote("Ask_Castrelle_State").first, 1);
  Run();
  const CallLog started = {"Link.StopListening", "Link.Enabled 1", "Link.StartListening"};
  EXPECT_EQ(log_, started);
}

TEST_F(RemoteStationTest, ConnectionsAndTheWebServiceReachTheirPorts) {
  EXPECT_EQ(Remote("Inf_Connection", "192.168.1.9").first, 1);
  EXPECT_EQ(Count("Log3 Received a web server request from 192.168.1.9."), 1);
  settings_.m_fWebEnable = 1;
  web_.enabled = true;
  EXPECT_EQ(Remote("Cmd_WebServer_Stop").first, 1);
  EXPECT_EQ(Count("Web.Stop"), 1);
  EXPECT_EQ(settings_.m_fWebEnable.load(), 0);
  // Unprotected: a remote logout leaves the local user logged in.
  settings_.m_fHasMask = 0;
  frame_->SetLoggedIn(true);  // as an unprotected station always is
  EXPECT_EQ(Remote("Cmd_LogOut").first, 1);
  EXPECT_TRUE(frame_->IsLoggedIn());
}

// Threads: run this one under ThreadSanitizer.
TEST_F(RemoteStationTest, ManyWebThreadsWhileThePasswordChangesAndTheGateCloses) {
  settings_.SetPassword("one");
  const std::vector<std::string> commands = {
      "Ask_Record_State",    "Ask_LogIn_State",     "Cmd_LogIn",           "Cmd_LogOut",
      "Cmd_Record_Start",    "Cmd_Detection_Stop",  "Cmd_Castrelle_Start", "Cmd_Castrelle_Stop",
      "Ask_Castrelle_State", "Ask_WebServer_State", "Ask_Detection_State"};
  std::atomic<bool> closed{false};
  std::atomic<int> bad{0};
  std::atomic<int> after_close{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        const bool was_closed = closed.load();
        std::array<char, 64> result{};
        const std::string& command = commands[static_cast<size_t>(i + t) % commands.size()];
        const int code = halv::RunRemoteCommand(*frame_->Gate(), command, "one", result);
        const std::string text = result.data();
        if (code < -1 || code > 1 || text.rfind("Result: ", 0) != 0) ++bad;
        if (was_closed) {
          ++after_close;
          if (code != -1 || text != "Result: The commmand cannot be executed!") ++bad;
        }
      }
    });
  }
  for (int i = 0; i < 200; ++i) settings_.SetPassword(i % 2 ? "one" : "two");
  frame_->Gate()->Close();
  closed = true;
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(bad.load(), 0);
  // Posts made meanwhile are handled as usual (the gate is shut, the window is not).
  Run();
}

}  // namespace
