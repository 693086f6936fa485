// The station's CStreamLink and the server's CStationLink in one process, over the real message
// bus and a real shared frame buffer that the station hands to the server on the bus: the test
// thread is the station's user-interface thread (it dispatches the station's endpoint and steps the
// frame feed while it is switched on), and the server's user-interface thread dispatches the
// server's endpoint on a thread of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/media_subtype.h"
#include "common/server_link_messages.h"
#include "common/system_ports.h"
#include "platform/message_bus.h"
#include "server/core/station_link.h"
#include "server/core/tests/fake_server_control.h"
#include "station/core/stream_link.h"
#include "testing/temp_dir.h"

namespace sl = halv::serverlink;
using halv::BusEndpoint;
using halv::BusMessage;
using halv::FrameStamp;
using halv::testing_fakes::FakeServerControl;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kPatience = 10s;  // for anything that should take milliseconds

// The real peers on the bus, as the programs use them.
using halv::BusPeers;

class SteadyClock : public halv::IClock {
 public:
  Clock::time_point Now() const override { return Clock::now(); }
  std::tm LocalTime() const override { return {}; }
};

// The server's user-interface thread: dispatches its endpoint and runs work handed to it.
class ServerThread {
 public:
  ServerThread(std::unique_ptr<BusEndpoint> endpoint, std::function<int64_t(const BusMessage&)> on)
      : endpoint_(std::move(endpoint)) {
    endpoint_->AcceptOnly(sl::ServerMessagesFromStation());
    endpoint_->TakeDescriptors(sl::WM_FRAME_BUFFER_HANDOVER, sl::kHandOverDescriptors);
    endpoint_->SetHandler(std::move(on));
    thread_ = std::thread([this] { Run(); });
  }
  ~ServerThread() {
    stop_ = true;
    thread_.join();
  }
  // Runs `work` on the server's thread and waits for it.
  void Call(std::function<void()> work) {
    std::packaged_task<void()> task(std::move(work));
    auto done = task.get_future();
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    ASSERT_EQ(done.wait_for(kPatience), std::future_status::ready);
  }

 private:
  void Run() {
    while (!stop_) {
      endpoint_->WaitAndDispatch(5ms);
      std::deque<std::packaged_task<void()>> tasks;
      {
        std::lock_guard lock(mutex_);
        tasks.swap(tasks_);
      }
      for (auto& task : tasks) task();
    }
  }
  std::unique_ptr<BusEndpoint> endpoint_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::deque<std::packaged_task<void()>> tasks_;
  std::thread thread_;
};

halv::VideoFormat Yuy2(int32_t width, int32_t height) {
  halv::VideoFormat f;
  f.header.biWidth = width;
  f.header.biHeight = height;
  f.header.biBitCount = 16;
  f.header.biCompression = halv::MakeFourCC('Y', 'U', 'Y', '2');
  f.header.biSizeImage = static_cast<uint32_t>(width * height * 2);
  f.subtype = halv::MEDIASUBTYPE_YUY2;
  return f;
}

// The frame the capture side would hand over for stamp (second, sequence).
uint8_t PatternByte(uint32_t second, uint32_t sequence, size_t i) {
  return static_cast<uint8_t>(second * 31 + sequence * 7 + i * 13 + (i >> 9));
}

// The station: its endpoint, its link, and what its frame and capture side would do.
class Station {
 public:
  Station(BusPeers& peers, std::vector<std::string>& log, size_t frame_length)
      : frame_length_(frame_length) {
    endpoint_ = BusEndpoint::Claim(sl::kStationClass);
    EXPECT_TRUE(endpoint_);
    StreamLinkPorts ports;
    ports.peers = &peers;
    ports.post_configure = [this] { configure_pending_ = true; };
    ports.switch_feed = [this](bool on) {
      feed_on_ = on;
      ++feed_switches_;
    };
    ports.log = [&log](std::string_view line) { log.emplace_back(line); };
    link_ = std::make_unique<CStreamLink>(std::move(ports));
    endpoint_->AcceptOnly(
        {sl::WM_SERVER_NEED_FRAMES, sl::WM_SERVER_NO_CLIENTS, sl::WM_SERVER_HELLO});
    endpoint_->SetHandler([this](const BusMessage& m) -> int64_t {
      return link_->OnServerMessage(m.msg, m.wParam, m.lParam) ? 1 : 0;
    });
  }

  CStreamLink& link() { return *link_; }
  bool feed_on() const { return feed_on_; }
  int feed_switches() const { return feed_switches_; }
  int frames_published() const { return frames_; }

  // The station's thread at work until `done` (bounded by kPatience): messages, the posted
  // configuration, and a feed step each round while the feed is on.
  bool RunUntil(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + kPatience;
    while (!done()) {
      if (Clock::now() > deadline) return false;
      endpoint_->WaitAndDispatch(5ms);
      if (configure_pending_) {
        configure_pending_ = false;
        link_->ConfigureServer(8181, 5, true);
      }
      if (feed_on_) FeedStep();
    }
    return true;
  }

 private:
  void FeedStep() {
    const size_t length = link_->IsFeeding() ? frame_length_ : 0;
    auto buffer = link_->FrameBuffer(length);
    if (buffer.data.empty()) return;
    ++frames_;
    const uint32_t second = 1000 + static_cast<uint32_t>(frames_ / 10);
    const uint32_t sequence = static_cast<uint32_t>(frames_ % 10);
    for (size_t i = 0; i < buffer.data.size(); ++i)
      buffer.data[i] = PatternByte(second, sequence, i);
    *buffer.second = second;
    *buffer.sequence = sequence;
    link_->PublishFrame();
  }

  size_t frame_length_;  // the capture side's frame size
  std::unique_ptr<BusEndpoint> endpoint_;
  std::unique_ptr<CStreamLink> link_;
  bool configure_pending_ = false;
  bool feed_on_ = false;
  int feed_switches_ = 0;
  int frames_ = 0;
};

class LinkPairTest : public halv::testing::IsolatedEnvTest {
 protected:
  ~LinkPairTest() override {
    server_.reset();
    link_.reset();
  }

  std::unique_ptr<Station> StartStation(halv::VideoFormat format, const std::string& password) {
    auto station = std::make_unique<Station>(peers_, station_log_, format.header.biSizeImage);
    EXPECT_EQ(station->link().SetVideoFormat(format), 1);
    station->link().SetPassword(true, password);
    return station;
  }

  void StartServer() {
    halv::StationLinkOptions options;
    options.peers = &peers_;
    options.clock = &clock_;
    link_ = std::make_unique<CStationLink>(options, control_);
    auto endpoint = BusEndpoint::Claim(sl::kServerClass);
    ASSERT_TRUE(endpoint);
    server_ =
        std::make_unique<ServerThread>(std::move(endpoint), [this](const BusMessage& m) -> int64_t {
          if (m.msg == sl::WM_FRAME_BUFFER_HANDOVER) return link_->TakeHandOver(m.descriptors);
          return link_->OnStationMessage(m.msg, m.wParam);
        });
    server_->Call([this] { link_->Start(); });
  }

  bool Saw(const std::string& call) const {
    for (const auto& c : control_.Calls())
      if (c == call) return true;
    return false;
  }

  // Reads frames as a stream thread would until one arrives; checks its bytes against its stamps.
  bool ReadsAFrame(Station& station, size_t length) {
    std::vector<uint8_t> frame(length);
    FrameStamp last;
    uint32_t got = 0;
    station.RunUntil([&] { return (got = link_->ReadFrame(frame, last)) != 0; });
    if (got != length) return false;
    for (size_t i = 0; i < length; ++i) {
      if (frame[i] != PatternByte(last.second, last.sequence, i)) {
        ADD_FAILURE() << "byte " << i << " of the frame " << last.second << "/" << last.sequence;
        return false;
      }
    }
    return true;
  }

  BusPeers peers_;
  SteadyClock clock_;
  FakeServerControl control_;
  std::vector<std::string> station_log_;
  std::unique_ptr<CStationLink> link_;
  std::unique_ptr<ServerThread> server_;
};

TEST_F(LinkPairTest, HelloBringsThePasswordAndTheWholeConfigurationInOrder) {
  auto station = StartStation(Yuy2(640, 480), "secret");
  EXPECT_FALSE(station->link().ServerKnown());
  StartServer();
  ASSERT_TRUE(station->RunUntil([&] { return Saw("StartListening"); }));
  EXPECT_TRUE(station->link().ServerKnown());
  EXPECT_EQ(control_.Take(),
            (std::vector<std::string>{"OnAccessChanged 2", "SetPort 8181", "SetConnectionLimit 5",
                                      "SetSourceFormat 640x480", "StartListening"}));
  EXPECT_TRUE(link_->CheckLogin("secret"));
  EXPECT_FALSE(link_->CheckLogin("secreT"));
  EXPECT_TRUE(link_->IsEnabled());

  station->link().SendMotionStart();
  station->link().SendMotionEnd();
  station->link().SendEnabled(false);
  station->link().SendStopListening();  // disabled now: the listener stays
  station->link().SetPassword(true, "other");
  ASSERT_TRUE(station->RunUntil([&] { return control_.Calls().size() >= 3; }));
  EXPECT_EQ(control_.Take(),
            (std::vector<std::string>{"SetEventState 1", "SetEventState 0", "OnAccessChanged 3"}));
  EXPECT_FALSE(link_->CheckLogin("secret"));
  EXPECT_TRUE(link_->CheckLogin("other"));
  EXPECT_EQ(station->feed_switches(), 0) << "no client, no feed";
}

// Nine letters outside ASCII are 18 bytes, more than the server's 16: the server then admits
// nobody, neither with that password nor with the one it had before, until a password that fits
// comes; eight such letters (16 bytes) fit.
TEST_F(LinkPairTest, APasswordTooLongInBytesLocksViewersOutInsteadOfKeepingTheOldOne) {
  auto station = StartStation(Yuy2(320, 240), "secret");
  StartServer();
  ASSERT_TRUE(station->RunUntil([&] { return Saw("StartListening"); }));
  ASSERT_TRUE(link_->CheckLogin("secret"));
  control_.Take();

  std::string eighteen_bytes;
  for (int i = 0; i < 9; ++i) eighteen_bytes += "\xc3\xa4";
  station->link().SetPassword(true, eighteen_bytes);
  ASSERT_TRUE(station->RunUntil([&] { return !control_.Calls().empty(); }));
  EXPECT_EQ(control_.Take(), std::vector<std::string>{"OnAccessChanged 3"});
  EXPECT_TRUE(link_->PasswordRequired());
  EXPECT_FALSE(link_->CheckLogin("secret"));
  EXPECT_FALSE(link_->CheckLogin(eighteen_bytes));
  EXPECT_FALSE(link_->CheckLogin(eighteen_bytes.substr(0, 16)));
  EXPECT_FALSE(link_->CheckLogin(""));
  ASSERT_FALSE(station_log_.empty());
  EXPECT_EQ(station_log_.back(), PasswordUnusableText(18));

  const std::string sixteen_bytes = eighteen_bytes.substr(0, 16);
  station->link().SetPassword(true, sixteen_bytes);
  ASSERT_TRUE(station->RunUntil([&] { return !control_.Calls().empty(); }));
  EXPECT_TRUE(link_->CheckLogin(sixteen_bytes));
}

TEST_F(LinkPairTest, FramesFlowOnlyWhileTheServerHasClients) {
  auto station = StartStation(Yuy2(320, 240), "pw");
  StartServer();
  ASSERT_TRUE(station->RunUntil([&] { return Saw("StartListening"); }));
  EXPECT_FALSE(station->feed_on());
  EXPECT_EQ(station->frames_published(), 0);

  server_->Call([this] { link_->RequestFeed(); });
  ASSERT_TRUE(station->RunUntil([&] { return station->feed_on() && link_->IsFed(); }));
  EXPECT_TRUE(ReadsAFrame(*station, 320 * 240 * 2));
  EXPECT_TRUE(ReadsAFrame(*station, 320 * 240 * 2)) << "and the next one";

  server_->Call([this] { link_->ReleaseFeed(); });
  ASSERT_TRUE(station->RunUntil([&] { return !station->feed_on() && !link_->IsFed(); }));
  const int published = station->frames_published();
  station->RunUntil([n = 0]() mutable { return ++n > 20; });
  EXPECT_EQ(station->frames_published(), published) << "nothing is written without clients";
  EXPECT_EQ(station->feed_switches(), 2);
}

TEST_F(LinkPairTest, AStationThatRestartsWithALargerFormatIsFoundAndFeedsAgain) {
  auto station = StartStation(Yuy2(320, 240), "first");
  StartServer();
  server_->Call([this] { link_->RequestFeed(); });
  ASSERT_TRUE(station->RunUntil([&] { return Saw("StartListening") && link_->IsFed(); }));
  EXPECT_TRUE(ReadsAFrame(*station, 320 * 240 * 2));
  control_.Take();

  station.reset();  // the station ends; its endpoint goes with it
  server_->Call([this] { link_->Tick(); });
  EXPECT_FALSE(link_->IsStationConnected());
  EXPECT_FALSE(link_->IsFed());
  server_->Call([this] { link_->Tick(); });
  auto calls = control_.Take();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "OnStationLost");
  EXPECT_EQ(calls[1].rfind("OnStationGone ", 0), 0u) << calls[1];

  // The next station captures 1280x720: more than the smallest buffer holds.
  auto next = StartStation(Yuy2(1280, 720), "second");
  server_->Call([this] { link_->Tick(); });
  EXPECT_TRUE(link_->IsStationConnected());
  ASSERT_TRUE(next->RunUntil([&] { return Saw("StartListening") && link_->IsFed(); }));
  EXPECT_TRUE(Saw("OnStationBack"));
  EXPECT_TRUE(Saw("SetSourceFormat 1280x720"));
  EXPECT_TRUE(next->feed_on()) << "the clients still waiting asked the new station for frames";
  EXPECT_TRUE(ReadsAFrame(*next, 1280 * 720 * 2));
  EXPECT_TRUE(link_->CheckLogin("second"));
  EXPECT_FALSE(link_->CheckLogin("first"));
}

TEST_F(LinkPairTest, AStationRestartedBetweenTwoSearchesSaysSoItself) {
  auto station = StartStation(Yuy2(320, 240), "first");
  StartServer();
  server_->Call([this] { link_->RequestFeed(); });
  ASSERT_TRUE(station->RunUntil([&] { return link_->IsFed(); }));
  station.reset();
  auto next = StartStation(Yuy2(320, 240), "second");
  EXPECT_FALSE(next->link().ServerKnown());
  next->link().AnnounceStart();  // no search ran in between: the server still thinks it is fed
  ASSERT_TRUE(next->RunUntil([&] { return next->feed_on() && link_->CheckLogin("second"); }));
  EXPECT_TRUE(ReadsAFrame(*next, 320 * 240 * 2));
}

// A server that ends while the station runs leaves nothing behind that the next one needs: the
// next server says hello, gets the buffer with the password, and is fed from it.
TEST_F(LinkPairTest, AServerStartedAgainGetsTheBufferAgain) {
  auto station = StartStation(Yuy2(320, 240), "pw");
  StartServer();
  server_->Call([this] { link_->RequestFeed(); });
  ASSERT_TRUE(station->RunUntil([&] { return link_->IsFed(); }));
  EXPECT_TRUE(ReadsAFrame(*station, 320 * 240 * 2));

  server_.reset();
  link_.reset();
  StartServer();
  EXPECT_FALSE(link_->IsOpen()) << "nothing to map before the station hands its buffer over";
  server_->Call([this] { link_->RequestFeed(); });
  ASSERT_TRUE(station->RunUntil([&] { return link_->IsFed() && link_->CheckLogin("pw"); }));
  EXPECT_TRUE(link_->IsOpen());
  EXPECT_TRUE(ReadsAFrame(*station, 320 * 240 * 2));
}

}  // namespace
