// The server's link against the real station program on the built-in test pattern: the station
// is started offscreen with its own folders, this test is the streaming server on the bus, and
// the frames it reads are the station's own pictures, read from the buffer the station hands over
// on the bus. The station's end is noticed, and the buffer stays mapped after it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/server_link_messages.h"
#include "common/system_ports.h"
#include "platform/message_bus.h"
#include "server/core/station_link.h"
#include "server/core/tests/fake_server_control.h"
#include "station/app/tests/station_process.h"
#include "testing/temp_dir.h"

namespace sl = halv::serverlink;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kStartTimeout = 60s;  // sanitizer builds start slowly
constexpr auto kFrameTimeout = 30s;

// The real peers on the bus, as the programs use them.
using halv::BusPeers;

class SteadyClock : public halv::IClock {
 public:
  Clock::time_point Now() const override { return Clock::now(); }
  std::tm LocalTime() const override { return {}; }
};

class StationProgramLinkTest : public halv::testing::IsolatedEnvTest {
 protected:
  std::vector<std::pair<std::string, std::string>> Env() const {
    return {{"QT_QPA_PLATFORM", "offscreen"},
            {"XDG_DATA_HOME", data_home_.string()},
            {"XDG_RUNTIME_DIR", runtime_dir_.string()},
            {"HOME", home_.string()}};
  }
  void TearDown() override {
    if (HasFailure()) {
      std::fprintf(
          stderr, "Ostravane.Log:\n%s\n",
          halv::testing::ReadFileBytes(data_home_ / "halvorantis" / "Ostravane.Log").c_str());
    }
    halv::testing::IsolatedEnvTest::TearDown();
  }
};

template <typename Done>
bool WaitFor(Done done, std::chrono::seconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST_F(StationProgramLinkTest,
       TheStationFeedsTestPatternFramesWhileAClientWantsThemAndItsEndIsSeen) {
  BusPeers peers;
  SteadyClock clock;
  halv::testing_fakes::FakeServerControl control;
  halv::StationLinkOptions options;
  options.peers = &peers;
  options.clock = &clock;
  CStationLink link(options, control);

  // The server's user-interface thread: its endpoint, and the link's searches every 200 ms.
  auto endpoint = halv::BusEndpoint::Claim(sl::kServerClass);
  ASSERT_TRUE(endpoint);
  endpoint->AcceptOnly(sl::ServerMessagesFromStation());
  endpoint->TakeDescriptors(sl::WM_FRAME_BUFFER_HANDOVER, sl::kHandOverDescriptors);
  endpoint->SetHandler([&](const halv::BusMessage& m) -> int64_t {
    if (m.msg == sl::WM_FRAME_BUFFER_HANDOVER) return link.TakeHandOver(m.descriptors);
    return link.OnStationMessage(m.msg, m.wParam);
  });
  std::atomic<bool> stop{false}, want{false}, wanted{false};
  std::thread server([&] {
    link.Start();
    auto next_search = Clock::now();
    while (!stop) {
      endpoint->WaitAndDispatch(20ms);
      if (want && !wanted) {
        link.RequestFeed();
        wanted = true;
      }
      if (Clock::now() >= next_search) {
        link.Tick();
        next_search = Clock::now() + 200ms;
      }
    }
  });

  {
    halv::testing::StationProcess station(Env());
    ASSERT_TRUE(station.started());
    // The station configures the server with its settings (the default port) and its format.
    EXPECT_TRUE(WaitFor([&] { return link.SourceFormat().has_value(); }, kStartTimeout));
    EXPECT_TRUE(WaitFor(
        [&] {
          for (const auto& c : control.Calls())
            if (c == "SetPort 81") return true;
          return false;
        },
        kStartTimeout));
    EXPECT_FALSE(link.IsFed()) << "no client yet";

    want = true;
    ASSERT_TRUE(WaitFor([&] { return link.IsFed(); }, kFrameTimeout));
    const auto format = link.SourceFormat();
    ASSERT_TRUE(format);
    std::vector<uint8_t> frame(format->header.biSizeImage);
    halv::FrameStamp last;
    int frames = 0;
    const auto deadline = Clock::now() + kFrameTimeout;
    while (frames < 3 && Clock::now() < deadline) {
      const halv::FrameStamp before = last;
      if (link.ReadFrame(frame, last) != 0) {
        ++frames;
        EXPECT_TRUE(last.second != before.second || last.sequence != before.sequence);
      }
      std::this_thread::sleep_for(30ms);
    }
    EXPECT_EQ(frames, 3) << "frames of " << frame.size() << " bytes";

    station.Signal(SIGTERM);
    EXPECT_TRUE(station.WaitExit(30s).has_value());
  }
  EXPECT_TRUE(WaitFor([&] { return !link.IsStationConnected(); }, 10s));
  EXPECT_FALSE(link.IsFed());
  EXPECT_TRUE(link.IsOpen()) << "the buffer stays until the next station hands over its own";
  stop = true;
  server.join();
}

}  // namespace
