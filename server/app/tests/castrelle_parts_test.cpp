// The streaming server's program without its start-up: the station's messages reach the core
// through the link, WM_CLOSE and a station that stays away end the program after the core has
// stopped listening, changes of the log from the core's threads reach the list, and the setting
// of how long to wait for the station.
#include "server/app/castrelle_parts.h"

#include <gtest/gtest.h>

#include <QTreeWidget>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "common/server_link_messages.h"
#include "common/string_table.h"
#include "server/core/tests/fake_server_control.h"
#include "server/ui/connection_log_ctrl.h"
#include "testing/fake_ports.h"
#include "testing/qt_test_main.h"
#include "testing/temp_dir.h"

namespace {

namespace sl = halv::serverlink;
using halv::testing_fakes::FakeClock;
using halv::testing_fakes::FakePeers;
using halv::testing_fakes::FakeServerControl;
using halv::testing_fakes::FakeTaskLoop;

// Builds a message as if the station had sent it; messages without parameters leave both at 0.
halv::BusMessage Message(uint32_t msg, uint64_t wParam = 0, int64_t lParam = 0) {
  halv::BusMessage m;
  m.msg = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.sender_class = sl::kStationClass;
  return m;
}

class CastrellePartsTest : public ::testing::Test {
 protected:
  // Builds the program on the fakes and starts it. Whether the station is there has to be settled
  // first, because Start already looks for it. The station is never taken out of the peers again,
  // so a later call with false in the same test would still find it.
  void Make(std::chrono::seconds wait, bool station_present) {
    if (station_present) peers_.present.insert(sl::kStationClass);
    halv::CastrelleOptions options;
    options.peers = &peers_;
    options.clock = &clock_;
    options.language = &language_;
    options.loop = &loop_;
    options.station_wait = wait;
    // The test's stand-in for the socket side records what the program asks of it.
    options.make_core = [this](const halv::StreamServerParts&) {
      // The program owns the fake core; core_ only looks at it and dangles once parts_ is reset.
      auto core = std::make_unique<FakeServerControl>();
      core_ = core.get();
      return core;
    };
    options.quit = [this] { ++quits_; };
    options.log = [this](std::string_view line) { lines_.emplace_back(line); };
    parts_ = std::make_unique<CCastrelleParts>(std::move(options));
    parts_->Start();
  }
  bool CoreWasAsked(const std::string& call) const {
    const auto calls = core_->Calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

  // The order matters: the loop and the peers are built on calls_, and parts_ comes last so that
  // it is destroyed while the fakes it refers to still exist.
  halv::testing_fakes::CallLog calls_;
  FakeClock clock_{1'700'000'000};
  FakeTaskLoop loop_{calls_, clock_};
  FakePeers peers_{calls_};
  CLanguage language_{halv::CastrelleStringTable(), "Castrelle"};
  FakeServerControl* core_ = nullptr;
  int quits_ = 0;
  std::vector<std::string> lines_;
  std::unique_ptr<CCastrelleParts> parts_;
};

TEST_F(CastrellePartsTest, StationsMessagesReachTheCoreThroughTheLink) {
  Make(std::chrono::seconds(60), true);
  // No message has been sent to the program yet, so this post comes from the search made by Start.
  EXPECT_NE(std::find(calls_.begin(), calls_.end(), "Post TOstravan 1057"), calls_.end());
  EXPECT_EQ(parts_->OnBusMessage(Message(sl::WM_SET_SERVER_PORT, 8181)), 1);
  EXPECT_EQ(parts_->OnBusMessage(Message(sl::WM_SET_CONNECTION_LIMIT, 16)), 1);
  parts_->OnBusMessage(Message(sl::WM_SET_SERVER_ENABLED, 1));
  parts_->OnBusMessage(Message(sl::WM_START_LISTENING));
  // The whole list is compared: the enable message shows up as no call of its own, and the order
  // is that of the messages.
  EXPECT_EQ(core_->Take(),
            (std::vector<std::string>{"SetPort 8181", "SetConnectionLimit 16", "StartListening"}));
  EXPECT_EQ(quits_, 0);
}

TEST_F(CastrellePartsTest, StationsCloseStopsListeningAndEndsOnce) {
  Make(std::chrono::seconds(60), true);
  // Puts the fake into the listening state, so that the IsListening check below proves a change.
  core_->SetListening(true);
  EXPECT_EQ(parts_->OnBusMessage(Message(sl::WM_CLOSE)), 1);
  EXPECT_TRUE(CoreWasAsked("StopListening"));
  EXPECT_FALSE(core_->IsListening());
  EXPECT_EQ(quits_, 1);
  // Neither the link's search nor the window's rate timer may fire into a program that has ended.
  EXPECT_FALSE(loop_.HasTimer(CStationLink::kSearchTimerId));
  EXPECT_FALSE(loop_.HasTimer(CCastrelleFrame::kRateTimerId));
  // Nothing more is carried out once the end has begun.
  core_->Take();
  parts_->OnBusMessage(Message(sl::WM_CLOSE));
  parts_->OnBusMessage(Message(sl::WM_START_LISTENING));
  // The record was emptied just before, so a call found here could only come from the two late
  // messages.
  EXPECT_TRUE(core_->Take().empty());
  EXPECT_EQ(quits_, 1);
}

TEST_F(CastrellePartsTest, ShowRequestShowsTheWindow) {
  Make(std::chrono::seconds(60), true);
  EXPECT_FALSE(parts_->Frame().isVisible());
  EXPECT_EQ(parts_->OnBusMessage(Message(halv::kBusShowWindow, 5, 1)), 1);
  EXPECT_TRUE(parts_->Frame().isVisible());
}

// A station away for the set time ends the program (the viewers are dropped by the core's
// StopListening); 0 waits for ever.
TEST_F(CastrellePartsTest, StationAwayPastTheLimitEndsTheProgram) {
  struct Case {
    int wait_s;
    int run_s;
    bool ends;
  };
  // Each limit is tried a second short and a second over, as with 59 and 61 s for a limit of 60.
  // The last row lets ten minutes pass with the limit switched off.
  const Case cases[] = {
      {5, 4, false}, {5, 6, true}, {60, 59, false}, {60, 61, true}, {0, 600, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.wait_s) + " s, " + std::to_string(c.run_s) + " s away");
    // Make builds the new program before its assignment destroys the old one, so without this
    // reset both would share the fake loop for a moment. Clearing the counters afterwards also
    // drops whatever the old one did on its way out.
    parts_.reset();
    quits_ = 0;
    lines_.clear();
    Make(std::chrono::seconds(c.wait_s), false);
    // The fake loop counts in milliseconds: 6 s away is 6000.
    loop_.Advance(int64_t{c.run_s} * 1000);
    EXPECT_EQ(parts_->Ended(), c.ends);
    EXPECT_EQ(quits_, c.ends ? 1 : 0);
    EXPECT_EQ(CoreWasAsked("StopListening"), c.ends);
    // With a limit of 5 and 6 s away there is still one line, and it names 5 s: the program ended
    // at the limit and did not report again.
    EXPECT_EQ(lines_.size(), c.ends ? 1u : 0u);
    if (c.ends) {
      EXPECT_EQ(lines_[0], "The station has been away for " + std::to_string(c.wait_s) +
                               " s: the streaming server ends.");
    }
  }
}

TEST_F(CastrellePartsTest, RowsAddedOnTheCoresThreadsReachTheList) {
  Make(std::chrono::seconds(60), true);
  std::thread accept([this] {
    for (uint64_t client = 1; client <= 3; ++client) {
      parts_->Log().AddRow(client, clock_.WallTime(), "10.0.0." + std::to_string(client), 5000);
    }
  });
  accept.join();
  const QTreeWidget* list = parts_->Frame().LogCtrl();
  // The thread has been joined, so the rows are already in the log; what is still to come is the
  // posted task that carries them to the widget on this thread.
  EXPECT_EQ(list->topLevelItemCount(), 0);  // not touched from the other thread
  loop_.RunPosted();
  ASSERT_EQ(list->topLevelItemCount(), 3);
  // Rows keep the order of arrival, so index 2 is the third client; column 1 holds the address.
  EXPECT_EQ(list->topLevelItem(2)->text(1), "10.0.0.3");
}

TEST(ReadStationWait, SettingByTable) {
  halv::testing::TempDir dir;
  const auto file = dir / "halvorantis.Ini";
  EXPECT_EQ(halv::ReadStationWait(file).count(), 60);  // no file
  struct Case {
    const char* value;
    int64_t seconds;
  };
  // 0 is taken as it stands although it lies below the range of 5 to 3600. Anything else outside
  // the range gives 60, as does text that is not wholly a number: "10x" is not read as 10. The
  // twenty-digit value is too large for 64 bits.
  const Case cases[] = {{"0", 0},
                        {"5", 5},
                        {"3600", 3600},
                        {"4", 60},
                        {"3601", 60},
                        {"-1", 60},
                        {"abc", 60},
                        {"10x", 60},
                        {"", 60},
                        {"120", 120},
                        {"99999999999999999999", 60}};
  for (const Case& c : cases) {
    ASSERT_TRUE(halv::testing::WriteFileBytes(
        file, std::string("[Castrelle]\nfEnable=1\nnStationWait=") + c.value + "\n"));
    EXPECT_EQ(halv::ReadStationWait(file).count(), c.seconds) << '"' << c.value << '"';
  }
}

}  // namespace

// The fixture builds widgets, and Qt needs an application object before the first widget.
int main(int argc, char** argv) { return halv::testing::QtTestMain(argc, argv); }
