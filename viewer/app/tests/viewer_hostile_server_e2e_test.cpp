// The real viewer, put together in process as the program runs it, against a hostile streaming
// server: a thread of the test that listens on loopback and speaks the wire protocol wrongly on
// purpose (bad markers, lengths at and past the limit, formats of every bad size, pictures larger
// than the format, bytes that are no H.263 picture, connections reset at once or left silent).
// The viewer must never crash, its memory must stay bounded, and its window must keep answering:
// the GUI thread's longest stall is measured while the server runs.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "codec/encoder.h"
#include "codec/qv01.h"
#include "common/byte_order.h"
#include "platform/unique_fd.h"
#include "protocol/codes.h"
#include "protocol/messages.h"
#include "protocol/request_framer.h"
#include "protocol/stream_format.h"
#include "viewer/app/tests/viewer_clip_checks.h"
#include "viewer/app/tests/viewer_e2e_support.h"

namespace halv::viewer_e2e {
namespace {

using namespace protocol;
using Bytes = std::vector<uint8_t>;

constexpr int kW = 176;
constexpr int kH = 144;
// The longest the window may stall while a hostile server runs (sanitizer builds included).
constexpr qint64 kStallBoundMs = 500;

// `count` QV01 pictures of a gradient at width x height, the first one a key picture.
std::vector<Bytes> Encode(int width, int height, int count) {
  std::vector<Bytes> pictures;
  EncoderParams params;
  params.width = width;
  params.height = height;
  params.quantizer = 6;
  params.key_frame_interval = 100;
  if (EncoderInit(&params) != 0) return pictures;
  const size_t area = static_cast<size_t>(width) * static_cast<size_t>(height);
  Bytes y(area), u(area / 4, 128), v(area / 4, 100);
  Bytes out(codec::EncoderOutputBound(width, height));
  for (int k = 0; k < count; ++k) {
    for (size_t i = 0; i < area; ++i)
      y[i] =
          static_cast<uint8_t>((i % static_cast<size_t>(width)) * 2 + static_cast<size_t>(k) * 4);
    PlanarFrame frame{y.data(), u.data(), v.data(), width};
    const int n = EncodePicture(&params, &frame, out.data(), static_cast<int>(out.size()));
    if (n <= 0) break;
    pictures.emplace_back(out.begin(), out.begin() + n);
  }
  EncoderRelease(&params);
  return pictures;
}

Bytes RandomBytes(std::mt19937& random, size_t size) {
  Bytes bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// The bytes with every marker byte changed, so that the viewer's search for the next message
// passes all of them over (a marker among them would start a message of a random length).
Bytes NoMarker(Bytes bytes) {
  std::replace(bytes.begin(), bytes.end(), uint8_t{'R'}, uint8_t{'Q'});
  return bytes;
}

// A server message header with any length field, then `payload`: the length is not checked
// against the payload, as a hostile server sends it.
Bytes RawMessage(uint32_t length, uint32_t code, std::span<const uint8_t> payload) {
  Bytes m{'R', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  PutU32(m.data() + 1, length);
  PutU32(m.data() + 5, code);
  PutU32(m.data() + 9, 1);
  m.insert(m.end(), payload.begin(), payload.end());
  return m;
}

// One accepted connection, driven by the server thread with bounded waits only.
class HostilePeer {
 public:
  HostilePeer(UniqueFd fd, const std::atomic<bool>& stop) : fd_(std::move(fd)), stop_(stop) {}

  // Sends every byte unless the viewer stops reading for 5 s or the server stops.
  bool Send(std::span<const uint8_t> bytes) {
    size_t sent = 0;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (sent < bytes.size() && !stop_ && std::chrono::steady_clock::now() < deadline) {
      const ssize_t n =
          ::send(fd_.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<size_t>(n);
      } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        return false;
      } else {
        pollfd p{fd_.get(), POLLOUT, 0};
        ::poll(&p, 1, 20);
      }
    }
    return sent == bytes.size();
  }
  // A message a builder may refuse to make: sent when it was made.
  bool SendIf(const std::optional<Bytes>& bytes) { return bytes && Send(*bytes); }

  // Reads requests until one with `code` came (true) or 5 s passed.
  bool WaitFor(uint32_t code) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
      for (; taken_ < requests_.size(); ++taken_)
        if (requests_[taken_].code == code) return ++taken_, true;
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      uint8_t buffer[4096];
      const ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0) return false;
      if (n < 0) continue;
      std::span<const uint8_t> bytes(buffer, static_cast<size_t>(n));
      while (!bytes.empty()) {
        RequestFramer::Step step = framer_.Feed(bytes);
        bytes = bytes.subspan(step.consumed);
        if (step.request) requests_.push_back(*step.request);
      }
    }
    return false;
  }

  // The set-up exchange up to the viewer's REQ_GET_FORMAT, without a password.
  bool SetUp() {
    return Send(BuildGreeting(1)) && WaitFor(REQ_ASK_LOGIN) && Send(BuildLoginRequired(false, 1)) &&
           WaitFor(REQ_SET_PARAMS) && Send(BuildParamsSet(1)) && WaitFor(REQ_SET_EVENT_ONLY) &&
           Send(BuildEventOnlySet(1)) && WaitFor(REQ_GET_FORMAT);
  }
  // SetUp, a good CIF/4 format, and the viewer's REQ_START_STREAM.
  bool Stream() {
    return SetUp() && Send(BuildFormat(MakeStreamFormat(kW, kH), 1)) && WaitFor(REQ_START_STREAM);
  }

  // Keeps the connection open, reading what comes, for `span` or until the server stops.
  void Hold(std::chrono::milliseconds span) {
    const auto deadline = std::chrono::steady_clock::now() + span;
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      uint8_t buffer[4096];
      if (::recv(fd_.get(), buffer, sizeof buffer, MSG_DONTWAIT) == 0) return;
    }
  }
  // Ends the connection with a reset instead of an orderly close.
  void Reset() {
    linger hard{1, 0};
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    fd_.reset();
  }

 private:
  UniqueFd fd_;
  const std::atomic<bool>& stop_;
  RequestFramer framer_;
  std::vector<Request> requests_;
  size_t taken_ = 0;
};

// The hostile server: a listening socket on 127.0.0.1 and a thread that runs the current script
// on every connection it accepts, one at a time, then closes it.
class HostileServer {
 public:
  using Script = std::function<void(HostilePeer&)>;

  HostileServer() {
    listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_.get(), 16), 0);
    socklen_t size = sizeof address;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~HostileServer() {
    stop_ = true;
    thread_.join();
  }
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;

  int port() const { return port_; }
  void SetScript(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
    accepted_ = 0;
    finished_ = 0;
  }
  int Accepted() const { return accepted_; }
  int Finished() const { return finished_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{listener_.get(), POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!fd.valid()) continue;
      Script script;
      {
        std::lock_guard lock(mutex_);
        script = script_;
      }
      ++accepted_;
      HostilePeer peer(std::move(fd), stop_);
      if (script) script(peer);
      ++finished_;
    }
  }

  UniqueFd listener_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  Script script_;
  std::atomic<int> accepted_{0};
  std::atomic<int> finished_{0};
  std::thread thread_;
};

// What the viewer must be left with once a script ran.
enum class Outcome {
  kShows,   // it passed the bad bytes over, stayed connected and drew the good picture after them
  kQuiet,   // it stayed connected, waiting, with nothing to show
  kClosed,  // the server closed: it waits to try again
};

struct Case {
  const char* name;
  HostileServer::Script script;
  Outcome outcome;
};

class ViewerHostileServerE2eTest : public halv::testing::IsolatedEnvTest {
 protected:
  void SetUp() override { WriteViewerSettings(data_home_ / "lindqvar"); }
  void TearDown() override {
    if (HasFailure())
      std::fprintf(stderr, "Lindqvar.Log:\n%s\n",
                   halv::testing::ReadFileBytes(data_home_ / "lindqvar" / "Lindqvar.Log").c_str());
  }
};

TEST_F(ViewerHostileServerE2eTest, TheViewerSurvivesEveryHostileServerAndKeepsAnswering) {
  const std::vector<Bytes> good = Encode(kW, kH, 1);
  const std::vector<Bytes> big = Encode(352, 288, 3);
  ASSERT_EQ(good.size(), 1u);
  ASSERT_EQ(big.size(), 3u);
  // After the hostile part, a good key picture the viewer must draw.
  auto then_good = [&good](HostilePeer& peer) {
    peer.SendIf(BuildPicture(true, good[0], 2));
    peer.Hold(3s);
  };
  auto bad_format = [](auto change, size_t size = BitmapInfoHeader::kSize) {
    BitmapInfoHeader h = MakeStreamFormat(kW, kH);
    change(h);
    Bytes p(std::max<size_t>(size, BitmapInfoHeader::kSize));
    h.Store(p.data());
    p.resize(size);
    return p;
  };
  const std::vector<Bytes> bad_formats{
      bad_format([](auto&) {}, 0),
      bad_format([](auto&) {}, 39),
      bad_format([](auto&) {}, 44),
      bad_format([](auto& h) { h.biSize = 41; }, 41),
      bad_format([](auto& h) { h.biSize = 0xFFFFFFFF; }),
      bad_format([](auto& h) { h.biWidth = 0; }),
      bad_format([](auto& h) { h.biWidth = -176; }),
      bad_format([](auto& h) { h.biWidth = 170; }),
      bad_format([](auto& h) { h.biHeight = -144; }),
      bad_format([](auto& h) { h.biWidth = 4096; }),
      bad_format([](auto& h) { h.biHeight = 0x7FFFFFF0; }),
      bad_format([](auto& h) { h.biWidth = 0x7FFFFFF0, h.biHeight = 0x7FFFFFF0; }),
      bad_format([](auto& h) { h.biBitCount = 8; }),
      bad_format([](auto& h) { h.biBitCount = 0xFFFF; }),
      bad_format([](auto& h) { h.biCompression = MakeFourCC('I', 'Y', 'U', 'V'); }),
  };

  const std::vector<Case> cases{
      {"bytes without a marker, then an orderly close",
       [](HostilePeer& peer) {
         std::mt19937 random(5);
         peer.Send(NoMarker(RandomBytes(random, 256 * 1024)));
       },
       Outcome::kClosed},
      {"bytes without a marker, then a good stream",
       [&](HostilePeer& peer) {
         std::mt19937 random(1);
         peer.Send(NoMarker(RandomBytes(random, 256 * 1024)));
         if (peer.Stream()) then_good(peer);
       },
       Outcome::kShows},
      {"a picture of the longest length taken (0x100000) before the greeting",
       [&](HostilePeer& peer) {
         std::mt19937 random(2);
         peer.Send(RawMessage(0x100000, SRV_KEY_FRAME, RandomBytes(random, 0x100000 - 8)));
         if (peer.Stream()) then_good(peer);
       },
       Outcome::kShows},
      {"length 0x100001, then a good stream",
       [&](HostilePeer& peer) {
         std::mt19937 random(3);
         peer.Send(RawMessage(0x100001, SRV_KEY_FRAME, NoMarker(RandomBytes(random, 4096))));
         if (peer.Stream()) then_good(peer);
       },
       Outcome::kShows},
      {"length 0xFFFFFFFF in the middle of the set-up",
       [&](HostilePeer& peer) {
         if (!peer.SetUp()) return;
         peer.Send(RawMessage(0xFFFFFFFF, SRV_FORMAT, Bytes(64, 0xFF)));
         peer.Send(RawMessage(7, SRV_FORMAT, {}));
         if (peer.Send(BuildFormat(MakeStreamFormat(kW, kH), 1)) && peer.WaitFor(REQ_START_STREAM))
           then_good(peer);
       },
       Outcome::kShows},
      {"formats of every bad size, then a good one",
       [&](HostilePeer& peer) {
         if (!peer.SetUp()) return;
         for (const Bytes& format : bad_formats)
           peer.SendIf(BuildServerMessage(SRV_FORMAT, 1, format));
         if (!peer.Send(BuildFormat(MakeStreamFormat(kW, kH), 1)) ||
             !peer.WaitFor(REQ_START_STREAM))
           return;
         then_good(peer);
       },
       Outcome::kShows},
      {"pictures larger than the format",
       [&](HostilePeer& peer) {
         if (!peer.Stream()) return;
         for (int round = 0; round < 10; ++round)
           for (size_t k = 0; k < big.size(); ++k) peer.SendIf(BuildPicture(k == 0, big[k], 2));
         then_good(peer);
       },
       Outcome::kShows},
      {"picture messages that are not H.263",
       [&](HostilePeer& peer) {
         if (!peer.Stream()) return;
         std::mt19937 random(4);
         for (int k = 0; k < 300; ++k) {
           const size_t size = 1 + random() % (k % 10 == 0 ? 200000 : 3000);
           peer.SendIf(BuildPicture(k % 3 == 0, RandomBytes(random, size), 2));
         }
         // A good picture's start with garbage after it, and one cut short.
         Bytes torn = good[0];
         std::fill(torn.begin() + static_cast<ptrdiff_t>(torn.size() / 3), torn.end(), 0xA5);
         peer.SendIf(BuildPicture(true, torn, 2));
         peer.SendIf(BuildPicture(true, std::span(good[0]).first(good[0].size() / 2), 2));
         then_good(peer);
       },
       Outcome::kShows},
      {"a server that accepts and says nothing", [](HostilePeer& peer) { peer.Hold(3s); },
       Outcome::kQuiet},
  };

  HostileServer server;
  InProcessViewer viewer(data_home_ / "lindqvar");
  ASSERT_EQ(viewer.Assembly().Created(), 1);
  viewer.Assembly().Start();
  MessageBoxAnswerer boxes;
  PumpFor(200ms);
  const long rss_before = VmRssKiB();
  qint64 longest_stall = 0;

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.SetScript(c.script);
    const uint64_t pictures = viewer.Pictures();
    GuiStallMeter stall;
    ASSERT_TRUE(viewer.Client().Connect("127.0.0.1", static_cast<uint16_t>(server.port()), 3));
    ASSERT_TRUE(PumpUntil([&] { return server.Accepted() >= 1; }, 5s));
    switch (c.outcome) {
      case Outcome::kShows:
        EXPECT_TRUE(PumpUntil([&] { return viewer.Pictures() > pictures; }, 15s))
            << "the good picture after it was not drawn";
        EXPECT_EQ(viewer.Client().GetPictureWidth(), kW);
        EXPECT_TRUE(viewer.Client().IsConnected());
        break;
      case Outcome::kClosed:
        EXPECT_TRUE(PumpUntil(
            [&] { return viewer.Client().state() == viewer::StreamClientState::kReconnectWait; },
            10s));
        break;
      case Outcome::kQuiet:
        PumpFor(1s);
        EXPECT_EQ(viewer.Client().state(), viewer::StreamClientState::kGreeting);
        EXPECT_EQ(viewer.Pictures(), pictures);
        break;
    }
    // The user's Disconnect ends it at once, whatever the server does.
    QElapsedTimer disconnect;
    disconnect.start();
    viewer.Client().Disconnect();
    EXPECT_LT(disconnect.elapsed(), 200) << "Disconnect waited for the server";
    EXPECT_EQ(viewer.Client().state(), viewer::StreamClientState::kIdle);
    ASSERT_TRUE(PumpUntil([&] { return server.Finished() >= server.Accepted(); }, 10s));
    std::fprintf(stderr, "%s: longest GUI stall %lld ms\n", c.name,
                 static_cast<long long>(stall.LongestMs()));
    longest_stall = std::max(longest_stall, stall.LongestMs());
  }

  // Accept-then-reset, over and over: each connection is reset as soon as it is accepted.
  {
    SCOPED_TRACE("accept then reset");
    server.SetScript([](HostilePeer& peer) { peer.Reset(); });
    GuiStallMeter stall;
    for (int round = 0; round < 25; ++round) {
      ASSERT_TRUE(viewer.Client().Connect("127.0.0.1", static_cast<uint16_t>(server.port()), 3));
      ASSERT_TRUE(PumpUntil([&] { return server.Finished() > round; }, 5s)) << round;
      EXPECT_TRUE(PumpUntil([&] { return !viewer.Client().IsConnected(); }, 5s)) << round;
      viewer.Client().Disconnect();
    }
    std::fprintf(stderr, "accept then reset x25: longest GUI stall %lld ms\n",
                 static_cast<long long>(stall.LongestMs()));
    longest_stall = std::max(longest_stall, stall.LongestMs());
  }

  EXPECT_FALSE(viewer.Frame().IsConnected());
  PumpFor(100ms);
  const long rss_after = VmRssKiB();
  std::fprintf(stderr, "longest GUI stall %lld ms; resident memory %ld KiB before, %ld after\n",
               static_cast<long long>(longest_stall), rss_before, rss_after);
  EXPECT_LT(longest_stall, kStallBoundMs);
  // Freed memory stays in the sanitizer's quarantine (256 MiB at most) before it is reused.
  const long bound_kib = (kUnderAsan ? 256 + 64 : 64) * 1024;
  EXPECT_LT(rss_after - rss_before, bound_kib) << "the viewer's memory grew without bound";
  for (const std::string& text : boxes.Texts()) std::fprintf(stderr, "box: %s\n", text.c_str());
}

}  // namespace
}  // namespace halv::viewer_e2e

int main(int argc, char** argv) { return halv::viewer_e2e::ViewerE2eMain(argc, argv); }
