// The streaming server's program without its start-up: the station's messages reach the core
// through the link, WM_CLOSE and a station that stays away end the program after the core has
// stopped listening, changes of the log from the core's threads reach the list, and the setting
// of how long to wait for the station.
#include "server/app/castrelle_program.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTreeWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "common/server_link_messages.h"
#include "common/string_table.h"
#include "platform/unique_fd.h"
#include "server/core/tests/fake_server_control.h"
#include "server/ui/connection_log_ctrl.h"
#include "testing/fake_ports.h"
#include "testing/free_port.h"
#include "testing/qt_pump.h"
#include "testing/qt_test_main.h"
#include "testing/tcp_connections.h"
#include "testing/temp_dir.h"

namespace {

namespace sl = halv::serverlink;
using halv::testing_fakes::FakeClock;
using halv::testing_fakes::FakePeers;
using halv::testing_fakes::FakeServerControl;
using halv::testing_fakes::FakeTaskLoop;

// Fills in the station's class as the sender, so the program sees a message from the station.
halv::BusMessage Message(uint32_t msg, uint64_t wParam = 0, int64_t lParam = 0) {
  halv::BusMessage m;
  m.msg = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.sender_class = sl::kStationClass;
  return m;
}

class CastrelleProgramTest : public ::testing::Test {
 protected:
  // Sets up and starts a program on the fake ports. With real_core the factory stays empty, so
  // MakeStreamServer is used; core_ then remains null, and neither it nor CoreWasAsked may be
  // used.
  void Make(std::chrono::seconds wait, bool station_present, bool real_core = false) {
    if (station_present) peers_.present.insert(sl::kStationClass);
    halv::CastrelleOptions options;
    options.peers = &peers_;
    options.clock = &clock_;
    options.language = &language_;
    options.loop = &loop_;
    options.station_wait = wait;
    // The test's stand-in for the socket side records what the program asks of it.
    if (!real_core) {
      // Ownership goes to the program. core_ is a plain look at the fake, valid until program_ is
      // reset or replaced.
      options.make_core = [this](const halv::StreamServerWiring&) {
        auto core = std::make_unique<FakeServerControl>();
        core_ = core.get();
        return core;
      };
    }
    // Counted, not just flagged, so that a second request to end the event loop would be noticed.
    options.quit = [this] { ++quits_; };
    options.log = [this](std::string_view line) { lines_.emplace_back(line); };
    program_ = std::make_unique<CCastrelleProgram>(std::move(options));
    program_->Start();
  }
  // Finds the call anywhere in the record, so other calls before or after it do not disturb the
  // check.
  bool CoreWasAsked(const std::string& call) const {
    const auto calls = core_->Calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

  // Members are destroyed from the bottom up: the program goes first, while the loop, clock, peers
  // and language it was given still exist, and calls_ goes last because the loop and the peers
  // write to it.
  halv::testing_fakes::CallLog calls_;
  FakeClock clock_{1'700'000'000};
  FakeTaskLoop loop_{calls_, clock_};
  FakePeers peers_{calls_};
  CLanguage language_{halv::CastrelleStringTable(), "Castrelle"};
  FakeServerControl* core_ = nullptr;
  int quits_ = 0;
  std::vector<std::string> lines_;
  std::unique_ptr<CCastrelleProgram> program_;
};

TEST_F(CastrelleProgramTest, StationsMessagesReachTheCoreThroughTheLink) {
  Make(std::chrono::seconds(60), true);
  // Start has looked for the station and posted to it before the test sends its first message.
  EXPECT_NE(std::find(calls_.begin(), calls_.end(), "Post TOstravan 1057"), calls_.end());
  EXPECT_EQ(program_->OnBusMessage(Message(sl::WM_SET_SERVER_PORT, 8181)), 1);
  EXPECT_EQ(program_->OnBusMessage(Message(sl::WM_SET_CONNECTION_LIMIT, 16)), 1);
  program_->OnBusMessage(Message(sl::WM_SET_SERVER_ENABLED, 1));
  program_->OnBusMessage(Message(sl::WM_START_LISTENING));
  // An exact comparison, which also shows that enabling the server is not itself passed on as a
  // core call.
  EXPECT_EQ(core_->Take(),
            (std::vector<std::string>{"SetPort 8181", "SetConnectionLimit 16", "StartListening"}));
  EXPECT_EQ(quits_, 0);
}

TEST_F(CastrelleProgramTest, StationsCloseStopsListeningAndEndsOnce) {
  Make(std::chrono::seconds(60), true);
  // Without this the fake might not be listening at all, and the IsListening check after the close
  // would prove nothing.
  core_->SetListening(true);
  EXPECT_EQ(program_->OnBusMessage(Message(sl::WM_CLOSE)), 1);
  EXPECT_TRUE(CoreWasAsked("StopListening"));
  EXPECT_FALSE(core_->IsListening());
  EXPECT_EQ(quits_, 1);
  // Both timers live in the test's own loop, which outlasts the program, so the program has to
  // take them down itself at its end.
  EXPECT_FALSE(loop_.HasTimer(CStationLink::kSearchTimerId));
  EXPECT_FALSE(loop_.HasTimer(CCastrelleFrame::kRateTimerId));
  // Nothing more is carried out once the end has begun.
  core_->Take();
  program_->OnBusMessage(Message(sl::WM_CLOSE));
  program_->OnBusMessage(Message(sl::WM_START_LISTENING));
  EXPECT_TRUE(core_->Take().empty());
  EXPECT_EQ(quits_, 1);
}

// The station's buffer comes with its hand-over message: the link maps it, unless the message
// carries no descriptor or the program has begun to end.
TEST_F(CastrelleProgramTest, TheStationsBufferIsTakenFromItsHandOverUntilTheEnd) {
  Make(std::chrono::seconds(60), true);
  CSharedFrameBuffer station;
  ASSERT_EQ(station.Create(0), 1);
  halv::BusMessage empty = Message(sl::WM_FRAME_BUFFER_HANDOVER);
  // A hand-over without a descriptor is answered with 0 and leaves the link closed.
  EXPECT_EQ(program_->OnBusMessage(empty), 0);
  EXPECT_FALSE(program_->Link().IsOpen());

  std::vector<halv::UniqueFd> carried;
  carried.push_back(station.ShareDescriptor());
  halv::BusMessage hand_over = Message(sl::WM_FRAME_BUFFER_HANDOVER);
  // The message refers to the elements of carried and does not own them: when the link takes the
  // descriptor, carried[0] is left invalid, as checked below.
  hand_over.descriptors = carried;
  EXPECT_EQ(program_->OnBusMessage(hand_over), 1);
  EXPECT_TRUE(program_->Link().IsOpen());
  EXPECT_FALSE(carried[0].valid()) << "the link keeps the descriptor";

  CSharedFrameBuffer next;
  // Created with 1 << 21 (2097152) where the first buffer got 0, so that the mapping size can tell
  // which of the two the link has mapped.
  ASSERT_EQ(next.Create(1 << 21), 1);
  program_->OnBusMessage(Message(sl::WM_CLOSE));
  // Refills the element the link emptied; hand_over still refers to it, so the same message now
  // carries the second buffer.
  carried[0] = next.ShareDescriptor();
  EXPECT_EQ(program_->OnBusMessage(hand_over), 0);
  EXPECT_TRUE(carried[0].valid()) << "nothing is taken once the end has begun";
  // The first buffer stays mapped after the end, and the refused one has not replaced it.
  EXPECT_EQ(program_->Link().MappingSize(), station.MappingSize());
}

TEST_F(CastrelleProgramTest, ShowRequestShowsTheWindow) {
  Make(std::chrono::seconds(60), true);
  EXPECT_FALSE(program_->Frame().isVisible());
  // The answer 1 says the message was taken; the window is hidden until then, although the program
  // has been started.
  EXPECT_EQ(program_->OnBusMessage(Message(halv::kBusShowWindow, 5, 1)), 1);
  EXPECT_TRUE(program_->Frame().isVisible());
}

// A station away for the set time ends the program (the viewers are dropped by the core's
// StopListening); 0 waits for ever.
TEST_F(CastrelleProgramTest, StationAwayPastTheLimitEndsTheProgram) {
  struct Case {
    int wait_s;
    int run_s;
    bool ends;
  };
  // Rows come in pairs around a limit: 4 s against 5 goes on, 6 s ends. With a wait of 0 even 600
  // s change nothing.
  const Case cases[] = {
      {5, 4, false}, {5, 6, true}, {60, 59, false}, {60, 61, true}, {0, 600, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.wait_s) + " s, " + std::to_string(c.run_s) + " s away");
    // Destroys the last row's program before the counters are cleared and before Make starts
    // another on the same loop, so that nothing of the old one counts for the new.
    program_.reset();
    quits_ = 0;
    lines_.clear();
    Make(std::chrono::seconds(c.wait_s), false);
    // Seconds to milliseconds, multiplied in 64 bits: the longest row is 600 * 1000 = 600000.
    loop_.Advance(int64_t{c.run_s} * 1000);
    EXPECT_EQ(program_->Ended(), c.ends);
    EXPECT_EQ(quits_, c.ends ? 1 : 0);
    EXPECT_EQ(CoreWasAsked("StopListening"), c.ends);
    // One line at most, even where the clock runs a second past the limit; a program that goes on
    // logs nothing.
    EXPECT_EQ(lines_.size(), c.ends ? 1u : 0u);
    if (c.ends) {
      EXPECT_EQ(lines_[0], "The station has been away for " + std::to_string(c.wait_s) +
                               " s: the streaming server ends.");
    }
  }
}

TEST_F(CastrelleProgramTest, RowsAddedOnTheCoresThreadsReachTheList) {
  Make(std::chrono::seconds(60), true);
  std::thread accept([this] {
    for (uint64_t client = 1; client <= 3; ++client) {
      program_->Log().AddRow(client, clock_.WallTime(), "10.0.0." + std::to_string(client), 5000);
    }
  });
  // Joining first makes the next check meaningful: all three rows have been added, yet the list is
  // empty until the posted work runs on this thread.
  accept.join();
  const QTreeWidget* list = program_->Frame().LogCtrl();
  EXPECT_EQ(list->topLevelItemCount(), 0);  // not touched from the other thread
  loop_.RunPosted();
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(list->topLevelItem(2)->text(1), "10.0.0.3");
}

// The box has no parent and the program offers no way to it, so it is searched for among the
// application's top-level windows. A box that is closed but not yet deleted is left out by
// isVisible.
std::vector<const QMessageBox*> VisibleBoxes(const QString& text) {
  std::vector<const QMessageBox*> boxes;
  for (const QWidget* w : QApplication::topLevelWidgets()) {
    const auto* box = qobject_cast<const QMessageBox*>(w);
    if (box != nullptr && box->isVisible() && box->text() == text) boxes.push_back(box);
  }
  return boxes;
}

// The real core behind the program: viewers beyond the limit are turned away with one box at a
// time (the rest in the log), and a port that cannot be had is logged and told to the station.
TEST_F(CastrelleProgramTest, RealCoreRefusesWithOneBoxAndReportsAFailedListener) {
  Make(std::chrono::seconds(60), true, /*real_core=*/true);
  ASSERT_NE(program_->Core(), nullptr);
  const int port = halv::testing::FreePort();
  ASSERT_NE(port, 0);
  program_->OnBusMessage(Message(sl::WM_SET_SERVER_PORT, static_cast<uint64_t>(port)));
  // With room for one, the three viewers below give one accepted and two refused.
  program_->OnBusMessage(Message(sl::WM_SET_CONNECTION_LIMIT, 1));
  program_->OnBusMessage(Message(sl::WM_SET_SERVER_ENABLED, 1));
  program_->OnBusMessage(Message(sl::WM_START_LISTENING));
  ASSERT_TRUE(program_->Core()->IsListening());

  // Holds the sockets open, so that the first viewer keeps the only place while the others try.
  std::vector<halv::UniqueFd> viewers;
  for (int i = 0; i < 3; ++i) {
    halv::UniqueFd v = halv::testing::ConnectLoopback(port);
    ASSERT_TRUE(v.valid());
    viewers.push_back(std::move(v));
  }
  const auto refusals = [this] {
    return std::count_if(lines_.begin(), lines_.end(), [](const std::string& line) {
      // The prefix stops before the viewer's own port, which the system picks and the test cannot
      // know.
      return line.starts_with("Too much connection! (127.0.0.1:");
    });
  };
  halv::testing::PumpUntil(
      [&] {
        // Two queues have to move: Qt's, where the notifier leads to Dispatch, and the fake
        // loop's, where the refusals are posted. The wait ends at the second refusal or after 20
        // s.
        loop_.RunPosted();
        return refusals() >= 2;
      },
      std::chrono::seconds(20));
  EXPECT_EQ(refusals(), 2);
  const auto boxes = VisibleBoxes("Too much connection!");
  ASSERT_EQ(boxes.size(), 1u) << "one box for two refusals";
  EXPECT_EQ(boxes[0]->windowTitle(), "Castrelle");

  // Another listener holds the next port.
  halv::UniqueFd holder;
  // The holder must stay in scope until the failed start below, since closing it would free the
  // port.
  const int taken = halv::testing::TakenPort(holder);
  ASSERT_NE(taken, 0);
  // Both records are emptied so that the checks below see only what the failed start brings.
  calls_.clear();
  lines_.clear();
  // The listener on the first port is closed before the port changes, so the start has to open a
  // new one.
  program_->OnBusMessage(Message(sl::WM_STOP_LISTENING));
  program_->OnBusMessage(Message(sl::WM_SET_SERVER_PORT, static_cast<uint64_t>(taken)));
  program_->OnBusMessage(Message(sl::WM_START_LISTENING));
  // The failure is only posted by the core's event; the log line and the message to the station
  // appear when the loop runs it.
  loop_.RunPosted();
  EXPECT_FALSE(program_->Core()->IsListening());
  EXPECT_EQ(lines_, std::vector<std::string>{"The streaming server cannot listen on TCP port " +
                                             std::to_string(taken) + ": " +
                                             std::strerror(EADDRINUSE) + "."});
  EXPECT_NE(std::find(calls_.begin(), calls_.end(), "Post TOstravan 1059"), calls_.end());
  // The station gets the port first and then the plain errno value, not its text.
  EXPECT_EQ(peers_.last_post_params,
            (std::pair<halv::WParam, halv::LParam>{static_cast<uint64_t>(taken), EADDRINUSE}));
  // Ends the program here, while the viewers and the holder are still open; left to the fixture,
  // it would outlive them.
  program_.reset();
}

TEST(ReadStationWait, SettingByTable) {
  halv::testing::TempDir dir;
  const auto file = dir / "halvorantis.Ini";
  // Without the key the server keeps searching: the station that started it ends it.
  EXPECT_EQ(halv::ReadStationWait(file).count(), 0);  // no file
  EXPECT_EQ(halv::CastrelleOptions{}.station_wait.count(), 0);
  struct Case {
    const char* value;
    int64_t seconds;
  };
  // The ends of the range, 5 and 3600, are accepted and their neighbours 4 and 3601 are not. A
  // rejected value gives 0, the same as a missing key, and is not moved to the nearest limit.
  const Case cases[] = {{"0", 0},
                        {"5", 5},
                        {"3600", 3600},
                        {"4", 0},
                        {"3601", 0},
                        {"-1", 0},
                        {"abc", 0},
                        {"10x", 0},
                        {"", 0},
                        {"120", 120},
                        {"99999999999999999999", 0}};
  for (const Case& c : cases) {
    // Another key stands before the wanted one, so the reader has to pick it by name within the
    // section.
    ASSERT_TRUE(halv::testing::WriteFileBytes(
        file, std::string("[Castrelle]\nfEnable=1\nnStationWait=") + c.value + "\n"));
    EXPECT_EQ(halv::ReadStationWait(file).count(), c.seconds) << '"' << c.value << '"';
  }
}

}  // namespace

// Widgets and socket notifiers need Qt's application object, so the tests start through the Qt
// main.
int main(int argc, char** argv) { return halv::testing::QtTestMain(argc, argv); }
