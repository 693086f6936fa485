// The connection log's rows and the texts its list shows: rates, renumbering, the full table,
// counter overflow, idle rows, and adds from several threads at once.
#include "server/core/connection_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "testing/fake_ports.h"
#include "testing/temp_dir.h"

namespace {

using halv::testing_fakes::FakeClock;

constexpr std::time_t kStart = 1'700'000'000;  // 2023-11-14 22:13:20 UTC
constexpr uint32_t kMax = 0xFFFFFFFFu;

class ConnectionLogTest : public ::testing::Test {
 protected:
  // The connect time's text depends on the zone: the tests read it in UTC.
  ConnectionLogTest() : tz_("TZ", "UTC") { tzset(); }
  ~ConnectionLogTest() override { tzset(); }

  void Advance(std::time_t seconds) { clock_.AdvanceMs(seconds * 1000); }
  std::vector<std::string> Column(size_t column) const {
    std::vector<std::string> out;
    for (const auto& line : log_.Lines()) out.push_back(line[column]);
    return out;
  }

  halv::testing::ScopedEnv tz_;
  FakeClock clock_{kStart};
  int changes_ = 0;
  CConnectionLog log_{clock_, [this] { ++changes_; }};
};

TEST_F(ConnectionLogTest, NewRowShowsItsConnectionAndZeroRates) {
  ASSERT_TRUE(log_.AddRow(7, kStart, "192.168.1.20", 50123));
  const auto lines = log_.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], (halv::ConnectionLogLine{"1", "192.168.1.20", "50123", "2023/11/14 22:13:20",
                                               "0 fps", "0 bps"}));
  EXPECT_EQ(changes_, 1);
}

// Frames and bytes over the whole seconds since the period began; before the first whole second
// the texts stay as they were.
TEST_F(ConnectionLogTest, RatesByTable) {
  struct Case {
    std::time_t after;
    uint32_t frames;
    uint32_t bytes;
    const char* fps;
    const char* bps;
  };
  const Case cases[] = {
      {10, 12, 50000, "1.2 fps", "5000 bps"},
      {3, 10, 1000, "3.3 fps", "333 bps"},
      {1, 0, 0, "0.0 fps", "0 bps"},
      {7, 2, 5, "0.3 fps", "1 bps"},  // 0.714 bytes a second rounds to 1
      {0, 30, 90000, "0 fps", "0 bps"},
  };
  uint64_t client = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    ++client;
    const std::time_t connect = clock_.WallTime();
    ASSERT_TRUE(log_.AddRow(client, connect, "10.0.0.1", 1));
    if (c.frames > 0 || c.bytes > 0) log_.AddStats(client, c.frames, c.bytes);
    Advance(c.after);
    log_.RefreshRates();
    const auto row = log_.FindRow(client);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->frame_rate, c.fps);
    EXPECT_EQ(row->data_rate, c.bps);
    ASSERT_TRUE(log_.RemoveRow(client));
  }
}

TEST_F(ConnectionLogTest, RemovingARowMovesTheLaterOnesUpAndRenumbers) {
  for (uint64_t client : {11, 22, 33}) {
    ASSERT_TRUE(log_.AddRow(client, kStart, "10.0.0." + std::to_string(client), 1000 + client));
  }
  ASSERT_TRUE(log_.RemoveRow(22));
  EXPECT_EQ(Column(0), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(Column(1), (std::vector<std::string>{"10.0.0.11", "10.0.0.33"}));
  EXPECT_EQ(Column(2), (std::vector<std::string>{"1011", "1033"}));
  EXPECT_FALSE(log_.FindRow(22).has_value());
  EXPECT_FALSE(log_.RemoveRow(22));
  // The row that moved up still counts for its own client.
  log_.AddStats(33, 20, 0);
  Advance(10);
  log_.RefreshRates();
  EXPECT_EQ(Column(4), (std::vector<std::string>{"0.0 fps", "2.0 fps"}));
  // A new client takes the first free place, after the others.
  ASSERT_TRUE(log_.AddRow(44, clock_.WallTime(), "10.0.0.44", 1044));
  EXPECT_EQ(Column(1), (std::vector<std::string>{"10.0.0.11", "10.0.0.33", "10.0.0.44"}));
}

TEST_F(ConnectionLogTest, ThirtyThirdClientHasNoRowAndAFreedRowIsTakenAgain) {
  for (uint64_t client = 1; client <= CConnectionLog::kRows; ++client) {
    ASSERT_TRUE(log_.AddRow(client, kStart, "10.0.0.1", 1));
  }
  EXPECT_FALSE(log_.AddRow(33, kStart, "10.0.0.33", 33));
  EXPECT_EQ(log_.CountRows(), CConnectionLog::kRows);
  log_.AddStats(33, 1, 1000);  // served all the same: its stats go nowhere
  EXPECT_FALSE(log_.FindRow(33).has_value());
  ASSERT_TRUE(log_.RemoveRow(5));
  EXPECT_TRUE(log_.AddRow(33, kStart, "10.0.0.33", 33));
  EXPECT_EQ(log_.Lines().back()[0], "32");
}

// Adding past either 32-bit counter starts the period anew at that moment with what was added.
TEST_F(ConnectionLogTest, CounterOverflowRestartsThePeriod) {
  struct Case {
    uint32_t frames_before, bytes_before, frames_added, bytes_added;
    bool restarts;
  };
  const Case cases[] = {
      {10, kMax - 100, 1, 101, true},   // bytes would pass the top
      {10, kMax - 100, 1, 100, false},  // bytes reach it exactly
      {kMax, 0, 1, 0, true},            // frames would pass the top
      {kMax, 5, 0, 0, false},           // an idle notice adds nothing
  };
  uint64_t client = 0;
  for (const Case& c : cases) {
    ++client;
    SCOPED_TRACE(client);
    const std::time_t connect = clock_.WallTime();
    ASSERT_TRUE(log_.AddRow(client, connect, "10.0.0.1", 1));
    log_.AddStats(client, c.frames_before, c.bytes_before);
    Advance(100);
    log_.AddStats(client, c.frames_added, c.bytes_added);
    const auto row = log_.FindRow(client);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->last_activity, clock_.WallTime());
    if (c.restarts) {
      EXPECT_EQ(row->period_start, clock_.WallTime());
      EXPECT_EQ(row->frames, c.frames_added);
      EXPECT_EQ(row->bytes, c.bytes_added);
    } else {
      EXPECT_EQ(row->period_start, connect);
      EXPECT_EQ(row->frames, c.frames_before + c.frames_added);
      EXPECT_EQ(row->bytes, c.bytes_before + c.bytes_added);
    }
    ASSERT_TRUE(log_.RemoveRow(client));
  }
}

TEST_F(ConnectionLogTest, RatesAfterAnOverflowCountFromTheRestart) {
  ASSERT_TRUE(log_.AddRow(1, kStart, "10.0.0.1", 1));
  log_.AddStats(1, 100, kMax - 10);
  Advance(50);
  log_.RefreshRates();
  EXPECT_EQ(log_.FindRow(1)->frame_rate, "2.0 fps");
  log_.AddStats(1, 1, 4000);  // would overflow: the period starts now with 1 frame, 4000 bytes
  log_.RefreshRates();        // no whole second since: the last rates stay
  EXPECT_EQ(log_.FindRow(1)->frame_rate, "2.0 fps");
  Advance(2);
  log_.RefreshRates();
  EXPECT_EQ(log_.FindRow(1)->frame_rate, "0.5 fps");
  EXPECT_EQ(log_.FindRow(1)->data_rate, "2000 bps");
}

TEST_F(ConnectionLogTest, IdleRowsGoAtTheNextRefreshOrRebuild) {
  for (const bool by_rebuild : {false, true}) {
    SCOPED_TRACE(by_rebuild ? "Rebuild" : "RefreshRates");
    const std::time_t t0 = clock_.WallTime();
    ASSERT_TRUE(log_.AddRow(1, t0, "10.0.0.1", 1));  // silent from the start
    ASSERT_TRUE(log_.AddRow(2, t0, "10.0.0.2", 2));  // an idle notice now and then
    ASSERT_TRUE(log_.AddRow(3, t0, "10.0.0.3", 3));  // silent, but exactly at the limit
    Advance(1);
    log_.AddStats(3, 0, 0);
    Advance(CConnectionLog::kIdleSeconds - 1);
    log_.AddStats(2, 0, 0);
    const auto refresh = [&] { by_rebuild ? log_.Rebuild() : log_.RefreshRates(); };
    refresh();  // row 1 is exactly kIdleSeconds idle: it stays
    EXPECT_EQ(log_.CountRows(), 3u);
    Advance(1);  // row 1 now 300001 s, row 3 300000 s
    refresh();
    EXPECT_EQ(Column(1), (std::vector<std::string>{"10.0.0.2", "10.0.0.3"}));
    EXPECT_EQ(Column(0), (std::vector<std::string>{"1", "2"}));
    ASSERT_TRUE(log_.RemoveRow(2));
    ASSERT_TRUE(log_.RemoveRow(3));
  }
}

TEST_F(ConnectionLogTest, PurgeIdleAloneTellsTheListOnlyWhenARowWent) {
  ASSERT_TRUE(log_.AddRow(1, kStart, "10.0.0.1", 1));
  changes_ = 0;
  log_.PurgeIdle();
  EXPECT_EQ(changes_, 0);
  Advance(CConnectionLog::kIdleSeconds + 1);
  log_.PurgeIdle();
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(log_.CountRows(), 0u);
}

TEST_F(ConnectionLogTest, AddressIsCutToItsField) {
  const std::string long_address(40, '9');
  ASSERT_TRUE(log_.AddRow(1, kStart, long_address, 1));
  EXPECT_EQ(log_.FindRow(1)->address.size(), CConnectionLog::kAddressMax);
}

// The accept thread adds, stream threads count and the user-interface thread refreshes and
// removes at once; every row ends with exactly what its own stream added.
TEST_F(ConnectionLogTest, ThreadsAddCountAndRemoveTogether) {
  constexpr int kClients = 24;
  constexpr int kPictures = 2000;
  std::vector<std::thread> streams;
  std::atomic<bool> stop{false};
  std::thread refresher([&] {
    while (!stop.load()) {
      log_.RefreshRates();
      (void)log_.Lines();
      log_.RemoveRow(999);
    }
  });
  for (int c = 0; c < kClients; ++c) {
    const uint64_t client = static_cast<uint64_t>(c) + 1;
    ASSERT_TRUE(log_.AddRow(client, kStart, "10.0.0.1", c));
    streams.emplace_back([this, client] {
      for (int i = 0; i < kPictures; ++i) log_.AddStats(client, 1, 10);
    });
  }
  for (auto& t : streams) t.join();
  stop = true;
  refresher.join();
  for (int c = 0; c < kClients; ++c) {
    const auto row = log_.FindRow(static_cast<uint64_t>(c) + 1);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->frames, static_cast<uint32_t>(kPictures));
    EXPECT_EQ(row->bytes, static_cast<uint32_t>(kPictures * 10));
  }
}

}  // namespace
