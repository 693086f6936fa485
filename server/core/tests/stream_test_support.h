// Test support for the streaming server: a fake station frame source, a viewer speaking the
// protocol over a real loopback socket, and a server running its loop on a thread of its own.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "common/media_subtype.h"
#include "platform/unique_fd.h"
#include "protocol/messages.h"
#include "protocol/server_message_framer.h"
#include "protocol/stream_format.h"
#include "server/core/server_color_converter.h"
#include "server/core/stream_server.h"

namespace halv::server::testing {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

inline FormatBlock MakeSource(int32_t width, int32_t height,
                              const Guid& subtype = MEDIASUBTYPE_RGB24) {
  FormatBlock f;
  f.header.biWidth = width;
  f.header.biHeight = height;
  f.header.biPlanes = 1;
  f.header.biBitCount = subtype == MEDIASUBTYPE_RGB24 ? 24 : 16;
  f.header.biCompression = subtype == MEDIASUBTYPE_RGB24 ? 0 : subtype.data1;
  f.subtype = subtype;
  f.header.biSizeImage =
      static_cast<uint32_t>(CServerColorConverter::SourceFrameBytes(subtype, f.header).value_or(0));
  return f;
}

// The station as the server sees it: a new frame every `period`, a password rule and a feed
// switch. Frames differ from one to the next (a bar moves across a gradient).
class FakeFrameSource : public IStreamFrameSource {
 public:
  explicit FakeFrameSource(const FormatBlock& format,
                           std::chrono::milliseconds period = std::chrono::milliseconds(40))
      : format_(format), period_(period), start_(SteadyClock::now()) {}

  uint32_t ReadFrame(std::span<uint8_t> destination, FrameStamp& last) override {
    reads_.fetch_add(1);
    if (destination.size() != format_.header.biSizeImage) return 0;
    const auto n = static_cast<uint32_t>((SteadyClock::now() - start_) / period_);
    const FrameStamp stamp{1700000000u + n / 16, n % 16 + 1};
    if (stamp == last) return 0;
    last = stamp;
    const size_t bar = (n * 8) % 256;
    const bool noisy = noisy_.load();
    uint32_t state = n * 2654435761u + 1;
    for (size_t i = 0; i < destination.size(); ++i) {
      const size_t x = i % 256;
      state = state * 1664525u + 1013904223u;
      destination[i] = noisy
                           ? static_cast<uint8_t>(state >> 24)
                           : static_cast<uint8_t>(x >= bar && x < bar + 16 ? 255 : (i / 7) & 0xFF);
    }
    return static_cast<uint32_t>(destination.size());
  }
  // Every picture new noise: large pictures, for the tests of a viewer that cannot keep up.
  void SetNoisy(bool noisy) { noisy_.store(noisy); }
  void RequestFeed() override { feed_requests_.fetch_add(1); }
  void ReleaseFeed() override { feed_releases_.fetch_add(1); }
  bool PasswordRequired() const override {
    std::lock_guard lock(mutex_);
    return required_;
  }
  std::optional<uint64_t> CheckLogin(std::string_view candidate) const override {
    std::lock_guard lock(mutex_);
    if (!required_) return generation_;
    if (password_.empty() || candidate != password_) return std::nullopt;
    return generation_;
  }
  uint64_t AccessGeneration() const override {
    std::lock_guard lock(mutex_);
    return generation_;
  }

  // A new password rule; moves the generation on as the station link does.
  uint64_t SetPassword(bool required, std::string password) {
    std::lock_guard lock(mutex_);
    if (required && (!required_ || password != password_)) ++generation_;
    required_ = required;
    password_ = std::move(password);
    return generation_;
  }
  int feed_requests() const { return feed_requests_.load(); }
  int feed_releases() const { return feed_releases_.load(); }

 private:
  FormatBlock format_;
  std::chrono::milliseconds period_;
  SteadyClock::time_point start_;
  mutable std::mutex mutex_;
  bool required_ = false;
  std::string password_;
  uint64_t generation_ = 1;
  std::atomic<int> feed_requests_{0};
  std::atomic<int> feed_releases_{0};
  std::atomic<int> reads_{0};
  std::atomic<bool> noisy_{false};
};

// The connection log as the server fills it.
class RecordingLog : public IConnectionLog {
 public:
  bool AddRow(uint64_t client, std::time_t, std::string_view address, int) override {
    std::lock_guard lock(mutex_);
    rows_[client] = std::string(address);
    return true;
  }
  bool RemoveRow(uint64_t client) override {
    std::lock_guard lock(mutex_);
    return rows_.erase(client) > 0;
  }
  void AddStats(uint64_t, uint32_t frames, uint32_t) override {
    std::lock_guard lock(mutex_);
    frames_ += frames;
  }
  size_t rows() const {
    std::lock_guard lock(mutex_);
    return rows_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::map<uint64_t, std::string> rows_;
  uint64_t frames_ = 0;
};

struct Received {
  uint32_t code = 0;
  uint32_t time = 0;
  std::vector<uint8_t> payload;
};

// A viewer on a blocking loopback socket. Every wait is bounded.
class TestViewer {
 public:
  // `receive_buffer` (bytes, 0: the system's) is set before connecting, so the window the
  // viewer offers is small from the start.
  explicit TestViewer(int port, int receive_buffer = 0) {
    socket_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (receive_buffer > 0)
      setsockopt(socket_.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(socket_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  bool connected() const { return connected_; }
  int fd() const { return socket_.get(); }

  bool Send(std::span<const uint8_t> bytes) {
    return ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  bool Send(const std::vector<uint8_t>& m) { return Send(std::span<const uint8_t>(m)); }
  bool Send(const std::optional<protocol::Message>& m) { return m && Send(*m); }

  // The next message within `timeout`; none on time-out or when the server closed.
  std::optional<Received> Next(std::chrono::milliseconds timeout = 5000ms) {
    const auto end = SteadyClock::now() + timeout;
    for (;;) {
      while (!pending_.empty()) {
        auto step = framer_.Feed(pending_);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(step.consumed));
        if (step.event == protocol::ServerMessageFramer::Event::kMessage) {
          return Received{step.message.code,
                          step.message.time,
                          {step.message.payload.begin(), step.message.payload.end()}};
        }
        if (step.consumed == 0) break;
      }
      if (closed_) return std::nullopt;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now());
      if (left <= 0ms) return std::nullopt;
      pollfd p{socket_.get(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      uint8_t buffer[65536];
      const ssize_t n = ::recv(socket_.get(), buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed_ = true;
        continue;
      }
      pending_.insert(pending_.end(), buffer, buffer + n);
    }
  }
  // The next message with `code`, passing over others (pictures, idle notices); none on time-out.
  std::optional<Received> Expect(uint32_t code, std::chrono::milliseconds timeout = 5000ms) {
    const auto end = SteadyClock::now() + timeout;
    while (SteadyClock::now() < end) {
      auto m =
          Next(std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now()));
      if (!m) return std::nullopt;
      if (m->code == code) return m;
    }
    return std::nullopt;
  }
  // Whether the server closed the connection within `timeout` (messages before are read over).
  bool ClosedWithin(std::chrono::milliseconds timeout) {
    const auto end = SteadyClock::now() + timeout;
    while (!closed_ && SteadyClock::now() < end) {
      Next(std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now()));
    }
    return closed_;
  }
  // The set-up exchange up to the stream's start; the stream's format, or none.
  std::optional<BitmapInfoHeader> SetUp(const protocol::StreamParams& params,
                                        std::optional<std::string> password = std::nullopt) {
    using namespace protocol;
    if (!Send(BuildUpdateEventOnly(params.fDisplayEventOnly)) || !Expect(SRV_GREETING))
      return std::nullopt;
    Send(BuildAskLogin());
    if (!Expect(SRV_LOGIN_REQUIRED)) return std::nullopt;
    if (password) {
      Send(BuildLogin(*password));
      auto r = Expect(SRV_LOGIN_RESULT);
      if (!r || r->payload.size() != 4 || r->payload[0] != 1) return std::nullopt;
    }
    Send(BuildSetParams(params));
    if (!Expect(SRV_PARAMS_SET)) return std::nullopt;
    Send(BuildSetEventOnly(params.fDisplayEventOnly));
    if (!Expect(SRV_EVENT_ONLY_SET)) return std::nullopt;
    Send(BuildGetFormat());
    auto f = Expect(SRV_FORMAT);
    if (!f) return std::nullopt;
    auto format = DecodeStreamFormat(f->payload);
    if (format) Send(BuildStartStream());
    return format;
  }
  void Reset() {
    linger l{1, 0};
    setsockopt(socket_.get(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    socket_.reset();
  }

 private:
  UniqueFd socket_;
  bool connected_ = false;
  bool closed_ = false;
  protocol::ServerMessageFramer framer_;
  std::vector<uint8_t> pending_;
};

// Options whose refused logins are answered after a few milliseconds rather than seconds, for
// tests that refuse logins on the way to what they check.
inline StreamServerOptions QuickRefusals(StreamServerOptions options = {}) {
  options.refusal_delay = std::chrono::milliseconds(20);
  options.max_refusal_delay = std::chrono::milliseconds(60);
  return options;
}

// A listening server on a loopback port of the system's choice, its loop on its own thread.
class ServerHarness {
 public:
  explicit ServerHarness(const FormatBlock& format, StreamServerOptions options = {},
                         int limit = 16)
      : source_(format) {
    options.loopback_only = true;
    server_ = std::make_unique<CStreamServer>(options);
    server_->SetFrameSource(&source_);
    server_->SetLogCtrl(&log_);
    server_->SetSourceFormat(format);
    server_->SetPort(0);
    server_->SetConnectionLimit(limit);
    server_->SetEvents({[this](int, int error) { listen_error_ = error; },
                        [this](std::string_view, int) { refused_.fetch_add(1); },
                        [this](std::string_view, int) { login_refusals_.fetch_add(1); }});
    server_->StartListening();
    loop_ = std::jthread([this](std::stop_token stop) { server_->Run(stop); });
  }
  ~ServerHarness() {
    loop_.request_stop();
    loop_.join();
    server_.reset();
  }
  CStreamServer& server() { return *server_; }
  FakeFrameSource& source() { return source_; }
  RecordingLog& log() { return log_; }
  int port() const { return server_->ListeningPort(); }
  int refused() const { return refused_.load(); }
  int login_refusals() const { return login_refusals_.load(); }

 private:
  FakeFrameSource source_;
  RecordingLog log_;
  std::unique_ptr<CStreamServer> server_;
  std::atomic<int> refused_{0};
  std::atomic<int> login_refusals_{0};
  int listen_error_ = 0;
  std::jthread loop_;
};

// Waits up to `timeout` for `done`.
template <typename F>
bool WaitFor(F done, std::chrono::milliseconds timeout = 5000ms) {
  const auto end = SteadyClock::now() + timeout;
  while (!done()) {
    if (SteadyClock::now() >= end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

}  // namespace halv::server::testing
