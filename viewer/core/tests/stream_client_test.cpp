// The stream client against a fake server on loopback that speaks the wire protocol, with the
// client's timers on a fake clock.
#include "viewer/core/stream_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "codec/encoder.h"
#include "codec/qv01.h"
#include "common/byte_order.h"
#include "platform/unique_fd.h"
#include "protocol/codes.h"
#include "protocol/messages.h"
#include "protocol/request_framer.h"
#include "protocol/stream_format.h"
#include "testing/fake_ports.h"

namespace halv::viewer {
namespace {

using namespace protocol;
using namespace testing_fakes;

// QV01 pictures of a moving gradient, with the encoder's own reconstruction of each.
struct Clip {
  // The three vectors run in parallel: index k gives a picture's encoded bytes, whether it is a
  // key picture, and the brightness plane it should decode to.
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<bool> key;
  std::vector<std::vector<uint8_t>> luma;  // what a decoder shows
};

// Encodes count pictures in one encoder session, so each delta picture builds on the one before it
// and they decode correctly only in order, starting from picture 0.
Clip Encode(int width, int height, int count) {
  Clip clip;
  EncoderParams params;
  params.width = width;
  params.height = height;
  params.quantizer = 6;
  // Longer than any clip the tests ask for, so that the pictures after the first come out as
  // deltas.
  params.key_frame_interval = 100;
  EXPECT_EQ(EncoderInit(&params), 0);
  const size_t area = static_cast<size_t>(width) * height;
  // The colour planes have half the width and half the height, hence a quarter of the area. They
  // stay constant, so all the movement is in the brightness.
  std::vector<uint8_t> y(area), u(area / 4, 128), v(area / 4, 100);
  std::vector<uint8_t> out(codec::EncoderOutputBound(width, height));
  for (int k = 0; k < count; ++k) {
    // The value is 2x + 4k, cut to a byte, which equals 2(x + 2k): each picture is the previous
    // one shifted two pixels to the left. Pixel 0 of picture 1 is 4, the value pixel 2 had in
    // picture 0.
    for (size_t i = 0; i < area; ++i) y[i] = static_cast<uint8_t>((i % width) * 2 + k * 4);
    PlanarFrame frame{y.data(), u.data(), v.data(), width};
    // The output buffer is reused for every picture, so the n bytes are copied into the clip
    // before the next round overwrites them.
    const int n = EncodePicture(&params, &frame, out.data(), static_cast<int>(out.size()));
    EXPECT_GT(n, 0);
    clip.pictures.emplace_back(out.begin(), out.begin() + n);
    clip.key.push_back(params.key_frame != 0);
    PlanarFrame rec{};
    // The compression loses detail, so a decoder's result cannot be compared with the source. The
    // encoder's own reconstruction is the exact expectation.
    EXPECT_TRUE(codec::EncoderReconstruction(params, &rec));
    std::vector<uint8_t> luma;
    // Copied row by row because the stride may be wider than the picture; the padding must not end
    // up in the expected plane.
    for (int row = 0; row < height; ++row)
      luma.insert(luma.end(), rec.y + row * rec.stride, rec.y + row * rec.stride + width);
    clip.luma.push_back(luma);
  }
  EncoderRelease(&params);
  return clip;
}

// The server side of one connection at a time, on 127.0.0.1.
class FakeServer {
 public:
  // The port is left at 0, so the system picks a free one, and getsockname then tells which. Tests
  // can therefore run side by side without fighting over a number.
  explicit FakeServer(int backlog = 4) {
    listener_.reset(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener_.get(), backlog), 0);
    socklen_t size = sizeof address;
    getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  // Does nothing while a peer is held, so a further connection waits in the backlog until Close.
  // Each accepted connection gets a new framer, as half a request left from the previous one would
  // garble the first request of the next.
  bool TryAccept() {
    if (peer_.valid()) return true;
    peer_.reset(accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK));
    if (peer_.valid()) {
      framer_ = std::make_unique<RequestFramer>();
      ++accepted;
    }
    return peer_.valid();
  }
  bool connected() const { return peer_.valid(); }
  // Reads until nothing is waiting. A result of 0 means the client closed in an orderly way and
  // sets peer_closed; a negative result just ends the turn.
  void Poll() {
    if (!peer_.valid()) return;
    uint8_t buffer[4096];
    for (;;) {
      const ssize_t n = recv(peer_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0) peer_closed = true;
      if (n <= 0) return;
      std::span<const uint8_t> bytes(buffer, static_cast<size_t>(n));
      // One read may hold several requests, or a part of one. Each step consumes some bytes and
      // yields at most one request; an unfinished rest stays in the framer until the next read.
      while (!bytes.empty()) {
        RequestFramer::Step step = framer_->Feed(bytes);
        bytes = bytes.subspan(step.consumed);
        if (step.request) requests.push_back(*step.request);
      }
    }
  }
  // Retries short or refused writes, sleeping 1 ms between attempts. The client shares this thread
  // and reads nothing meanwhile, so a message has to fit into the sockets' buffers or the final
  // check fails.
  void Send(std::span<const uint8_t> bytes) {
    size_t sent = 0;
    for (int i = 0; i < 1000 && sent < bytes.size(); ++i) {
      const ssize_t n = send(peer_.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n > 0)
        sent += static_cast<size_t>(n);
      else
        poll(nullptr, 0, 1);
    }
    ASSERT_EQ(sent, bytes.size());
  }
  // Clears peer_closed so that the next connection starts afresh. The list of requests is kept,
  // and tests that reconnect clear it themselves.
  void Close() {
    peer_.reset();
    peer_closed = false;
  }
  // Lingering with a time of zero makes the close send a reset instead of an orderly end, which
  // the client sees as a read error.
  void Reset() {
    linger hard{1, 0};
    setsockopt(peer_.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    Close();
  }
  std::vector<uint32_t> Codes() const {
    std::vector<uint32_t> codes;
    for (const Request& r : requests) codes.push_back(r.code);
    return codes;
  }
  // Searches from the newest request backwards, so a repeated code gives its latest occurrence.
  std::optional<Request> Last(uint32_t code) const {
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
      if (it->code == code) return *it;
    return std::nullopt;
  }

  uint16_t port = 0;
  int accepted = 0;
  bool peer_closed = false;
  // Collects across connections until a test clears it. A request from an earlier connection would
  // otherwise satisfy a wait meant for the current one.
  std::vector<Request> requests;

 private:
  UniqueFd listener_;
  UniqueFd peer_;
  std::unique_ptr<RequestFramer> framer_;
};

// One object takes the part of all five ports of the client and only notes down what it is told,
// so tests can compare both the contents and the order of the calls.
struct Recorder : IStreamPictureSink,
                  IStreamStatus,
                  IPasswordRequest,
                  IStreamEventSink,
                  IStreamRecording {
  void OnStreamFormat(int w, int h) override { formats.push_back({w, h}); }
  // The brightness plane is the first width times height bytes of the I420 data. The hook runs
  // last, after everything is noted, because it may call back into the client and disconnect it.
  void OnPicture(const StreamPicture& p) override {
    pictures.push_back({p.width, p.height});
    times.push_back(p.server_time);
    last_luma.assign(p.i420.begin(), p.i420.begin() + p.width * p.height);
    if (on_picture) on_picture();
  }
  void OnActivity() override { ++activity; }
  void OnStateChanged(StreamClientState s) override { states.push_back(s); }
  void OnLogLine(std::string_view text) override { log.emplace_back(text); }
  void OnConnectFailed(int wsa, bool user) override { failures.push_back({wsa, user}); }
  void OnLoginRefused() override { ++login_refused; }
  void OnConnectionEnded(StreamEndReason r, int retry) override { ended.push_back({r, retry}); }
  void RequestPassword(uint64_t ticket) override { tickets.push_back(ticket); }
  void WithdrawPasswordRequest(uint64_t ticket) override { withdrawn.push_back(ticket); }
  void OnEventNotice(const EventNotice& n) override { notices.push_back(n); }
  // Starts, writes and stops go into one list as short texts, so a single comparison also checks
  // their order. Returning true lets the recording go ahead.
  bool StartRecording(const BitmapInfoHeader& f, bool event_clip) override {
    record_calls.push_back(std::string("start ") + (event_clip ? "event " : "") +
                           std::to_string(f.biWidth));
    return true;
  }
  void WritePicture(std::span<const uint8_t> p, bool key, uint32_t time) override {
    written.emplace_back(p.begin(), p.end());
    record_calls.push_back(std::string("write ") + (key ? "key " : "") + std::to_string(time));
  }
  // Never due, so a clip is not split and the stops seen by a test come from events or from the
  // end of the connection.
  bool RollOverDue(uint32_t) const override { return false; }
  void StopRecording() override { record_calls.push_back("stop"); }

  std::vector<std::pair<int, int>> formats, pictures;
  std::vector<std::pair<int, bool>> failures;
  std::vector<uint32_t> times;
  std::vector<uint8_t> last_luma;
  std::function<void()> on_picture;
  int activity = 0, login_refused = 0;
  std::vector<StreamClientState> states;
  std::vector<std::string> log, record_calls;
  std::vector<std::pair<StreamEndReason, int>> ended;
  std::vector<uint64_t> tickets, withdrawn;
  std::vector<EventNotice> notices;
  std::vector<std::vector<uint8_t>> written;
};

// Both sizes are multiples of 16, as the stream format requires; a width of 170 is among the
// refused formats below.
constexpr int kW = 176;
constexpr int kH = 144;

class StreamClientTest : public ::testing::Test {
 protected:
  StreamClientTest()
      : clock(1700000000),
        loop(calls, clock),
        client(loop, StreamClientPorts{rec, rec, rec, rec, &rec}) {}
  // Disconnects while the recorder and the loop still exist, since the client may report to them
  // as it shuts down.
  ~StreamClientTest() override { client.Disconnect(); }

  // Runs the client and the server until `done` holds; false after about 5 s.
  template <class Pred>
  bool RunUntil(Pred done) {
    // The server's turn comes before the check, so a request that has just arrived is seen at
    // once. Posted tasks run after the client's own dispatch. Real time passes here but the fake
    // clock stands still; timers fire only when a test calls loop.Advance.
    for (int i = 0; i < 500; ++i) {
      server.TryAccept();
      server.Poll();
      if (done()) return true;
      pollfd p{client.fd(), POLLIN, 0};
      poll(&p, 1, 10);
      client.Dispatch();
      loop.RunPosted();
    }
    return done();
  }
  // Runs the client and the server for `rounds` short turns.
  void RunFor(int rounds) {
    // The condition is checked once per turn and becomes true on check number rounds + 1, that is,
    // after exactly that many full turns.
    int n = 0;
    RunUntil([&] { return ++n > rounds; });
  }
  // Looks at all requests kept so far, so it returns at once if the code was seen earlier. Clear
  // the list before waiting for a repeated request.
  bool WaitFor(uint32_t code) {
    return RunUntil([&] { return server.Last(code).has_value(); });
  }
  void Connect() {
    ASSERT_TRUE(client.Connect("127.0.0.1", server.port, 3));
    ASSERT_TRUE(RunUntil([&] { return server.connected(); }));
  }
  // Connects and runs the exchange up to the stream's start.
  void StreamUp(bool password = false) {
    // Each reply is sent only after the matching request has arrived, so a client that skips a
    // step gets stuck here. A fatal check ends only this helper and not the test that called it,
    // which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    Connect();
    ASSERT_TRUE(WaitFor(REQ_UPDATE_EVENT_ONLY));
    server.Send(BuildGreeting(1));
    ASSERT_TRUE(WaitFor(REQ_ASK_LOGIN));
    server.Send(BuildLoginRequired(password, 1));
    if (password) {
      ASSERT_TRUE(WaitFor(REQ_LOGIN));
      server.Send(BuildLoginResult(true, 1));
    }
    ASSERT_TRUE(WaitFor(REQ_SET_PARAMS));
    server.Send(BuildParamsSet(1));
    ASSERT_TRUE(WaitFor(REQ_SET_EVENT_ONLY));
    server.Send(BuildEventOnlySet(1));
    ASSERT_TRUE(WaitFor(REQ_GET_FORMAT));
    server.Send(BuildFormat(MakeStreamFormat(kW, kH), 1));
    ASSERT_TRUE(WaitFor(REQ_START_STREAM));
  }
  void SendPicture(const Clip& clip, int k, uint32_t time) {
    server.Send(*BuildPicture(clip.key[k], clip.pictures[k], time));
  }
  // Reconnecting, connecting and stall detection each have a timer; an idle client must hold none
  // of them, or it would come back to life later.
  bool NoTimers() const {
    return !loop.HasTimer(CStreamClient::kReconnectTimer) &&
           !loop.HasTimer(CStreamClient::kConnectTimer) &&
           !loop.HasTimer(CStreamClient::kStallTimer);
  }

  // The order of the members matters. The loop is built from the call log and the clock, and the
  // client from the loop and the recorder, so the client has to be declared last: it is then built
  // last and destroyed first.
  CallLog calls;
  FakeClock clock;
  FakeTaskLoop loop;
  FakeServer server;
  Recorder rec;
  CStreamClient client;
};

TEST_F(StreamClientTest, ExchangeInOrderThenPicturesAndNotices) {
  // The first two values appear swapped on the wire: 1 and 4 here become {4, 1, ...} in the
  // request. The final true is seen three times, as the flag of both event-only requests and as
  // the last parameter.
  client.SetStreamParams(1, 4, 12, true);
  ASSERT_NO_FATAL_FAILURE(StreamUp());
  EXPECT_EQ(server.Codes(),
            (std::vector<uint32_t>{REQ_UPDATE_EVENT_ONLY, REQ_ASK_LOGIN, REQ_SET_PARAMS,
                                   REQ_SET_EVENT_ONLY, REQ_GET_FORMAT, REQ_START_STREAM}));
  EXPECT_EQ(server.requests[0].flag, 1);
  EXPECT_EQ(server.Last(REQ_SET_PARAMS)->params, (StreamParams{4, 1, 12, 1}));
  EXPECT_EQ(server.Last(REQ_SET_EVENT_ONLY)->flag, 1);
  EXPECT_EQ(client.state(), StreamClientState::kStreaming);
  EXPECT_EQ(rec.formats, (std::vector<std::pair<int, int>>{{kW, kH}}));

  const Clip clip = Encode(kW, kH, 3);
  ASSERT_TRUE(clip.key[0]);
  ASSERT_FALSE(clip.key[1]);
  server.Send(BuildEventStart(40));
  for (int k = 0; k < 3; ++k) SendPicture(clip, k, 41 + k);
  server.Send(BuildEventEnd(40));
  server.Send(BuildIdle(50));
  // Three pictures and one idle message make the four activities. The two event notices are
  // reported separately and do not count as activity.
  ASSERT_TRUE(RunUntil([&] { return rec.notices.size() == 2 && rec.activity == 4; }));
  ASSERT_EQ(rec.pictures.size(), 3u);
  EXPECT_EQ(rec.times, (std::vector<uint32_t>{41, 42, 43}));
  EXPECT_EQ(rec.last_luma, clip.luma[2]);  // the delta pictures decoded onto the key
  EXPECT_EQ(rec.notices, (std::vector<EventNotice>{{SRV_EVENT_START, 40}, {SRV_EVENT_END, 40}}));
  EXPECT_TRUE(rec.log.empty());
}

TEST_F(StreamClientTest, PasswordAskedOnceAndKeptForTheReconnect) {
  Connect();
  server.Send(BuildGreeting(1));
  ASSERT_TRUE(WaitFor(REQ_ASK_LOGIN));
  server.Send(BuildLoginRequired(true, 1));
  ASSERT_TRUE(RunUntil([&] { return rec.tickets.size() == 1; }));
  EXPECT_EQ(client.state(), StreamClientState::kAwaitingPassword);
  client.SubmitPassword(rec.tickets[0] + 1, "wrong ticket");  // stale: ignored
  client.SubmitPassword(rec.tickets[0], "secret");
  ASSERT_TRUE(WaitFor(REQ_LOGIN));
  const Request login = *server.Last(REQ_LOGIN);
  const auto typed = login.typed();
  ASSERT_TRUE(typed);
  EXPECT_EQ(std::string(typed->begin(), typed->end()), "secret");
  server.Send(BuildLoginResult(true, 1));
  ASSERT_TRUE(WaitFor(REQ_SET_PARAMS));

  // The connection is reset: retried after 5 s on the clock, the password sent again unasked.
  server.Reset();
  ASSERT_TRUE(RunUntil([&] { return !rec.ended.empty(); }));
  EXPECT_EQ(rec.ended.back(), std::make_pair(StreamEndReason::kLost, 5000));
  EXPECT_EQ(client.state(), StreamClientState::kReconnectWait);
  // Emptied so that the waits below can be met only by the second connection.
  server.requests.clear();
  // Stops 1 ms short of the 5000 and gives the client ten turns to connect too early; the count of
  // accepted connections must still be 1. The next millisecond completes the wait.
  loop.Advance(4999);
  RunFor(10);
  EXPECT_EQ(server.accepted, 1);
  loop.Advance(1);
  ASSERT_TRUE(WaitFor(REQ_UPDATE_EVENT_ONLY));
  server.Send(BuildGreeting(2));
  ASSERT_TRUE(WaitFor(REQ_ASK_LOGIN));
  server.Send(BuildLoginRequired(true, 2));
  ASSERT_TRUE(WaitFor(REQ_LOGIN));
  EXPECT_EQ(rec.tickets.size(), 1u);
  server.Send(BuildLoginResult(true, 2));
  ASSERT_TRUE(WaitFor(REQ_SET_PARAMS));
  // The three replies go out without waiting for their requests, so the client may find several in
  // one read and has to work through them in order.
  server.Send(BuildParamsSet(2));
  server.Send(BuildEventOnlySet(2));
  server.Send(BuildFormat(MakeStreamFormat(kW, kH), 2));
  ASSERT_TRUE(WaitFor(REQ_START_STREAM));
  const Clip clip = Encode(kW, kH, 1);
  SendPicture(clip, 0, 9);
  ASSERT_TRUE(RunUntil([&] { return rec.pictures.size() == 1; }));  // pictures flow again
}

TEST_F(StreamClientTest, RefusedOrCancelledLoginEndsWithoutRetry) {
  // The two outcomes share the path up to the password prompt. Both end with a retry time of 0,
  // meaning that no reconnect is planned, unlike a lost connection.
  for (const bool refuse : {true, false}) {
    SCOPED_TRACE(refuse ? "refused" : "cancelled");
    server.Close();
    Connect();
    server.Send(BuildGreeting(1));
    ASSERT_TRUE(WaitFor(REQ_ASK_LOGIN));
    // Emptied after the login question has been seen, so the next round's wait for that question
    // cannot be met by this one.
    server.requests.clear();
    server.Send(BuildLoginRequired(true, 1));
    ASSERT_TRUE(RunUntil([&] { return client.state() == StreamClientState::kAwaitingPassword; }));
    if (refuse) {
      client.SubmitPassword(rec.tickets.back(), "nope");
      ASSERT_TRUE(WaitFor(REQ_LOGIN));
      server.Send(BuildLoginResult(false, 1));
      ASSERT_TRUE(RunUntil([&] { return rec.login_refused == 1; }));
      EXPECT_EQ(rec.ended.back(), std::make_pair(StreamEndReason::kLoginRefused, 0));
    } else {
      // The end is reported before CancelPassword returns, so it can be checked without another
      // turn. A refusal needs a reply from the server first, hence the wait in the other branch.
      client.CancelPassword(rec.tickets.back());
      EXPECT_EQ(rec.ended.back(), std::make_pair(StreamEndReason::kLoginCancelled, 0));
    }
    EXPECT_EQ(client.state(), StreamClientState::kIdle);
    EXPECT_TRUE(NoTimers());
    // Being idle is not enough: the server must also see that the client closed its socket.
    ASSERT_TRUE(RunUntil([&] { return server.peer_closed; }));
  }
  // The refused password is not kept: the next connection asks again.
  const size_t asked = rec.tickets.size();
  server.Close();
  Connect();
  server.Send(BuildGreeting(1));
  ASSERT_TRUE(WaitFor(REQ_ASK_LOGIN));
  server.Send(BuildLoginRequired(true, 1));
  ASSERT_TRUE(RunUntil([&] { return rec.tickets.size() == asked + 1; }));
}

TEST_F(StreamClientTest, OrderlyCloseReconnectsAndRefusalsBackOff) {
  ASSERT_NO_FATAL_FAILURE(StreamUp());
  server.Close();
  ASSERT_TRUE(RunUntil([&] { return !rec.ended.empty(); }));
  EXPECT_EQ(rec.ended.back(), std::make_pair(StreamEndReason::kClosedByServer, 5000));

  // A server at its limit accepts and drops before greeting, by FIN or RST: 5, 10, 20, 30, 30 s.
  const std::vector<int> expected{5000, 10000, 20000, 30000, 30000};
  // The first wait comes from the stream that was closed above. After that, each refusal sets the
  // wait for the next attempt: 5000, 5000, 10000, 20000 and 30000 ms are advanced before the five
  // attempts.
  int64_t wait = 5000;
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    loop.Advance(wait);
    // The drop has to fall between the finished connect and the greeting. Only in that state does
    // the client take it as a refusal and lengthen the wait.
    ASSERT_TRUE(RunUntil(
        [&] { return server.connected() && client.state() == StreamClientState::kGreeting; }));
    const size_t ends = rec.ended.size();
    // Attempts 1 and 3 are reset, the others closed in an orderly way. Both must give the same
    // reason and the same back-off.
    if (i % 2 != 0) {
      server.Reset();
    } else {
      server.Close();
    }
    ASSERT_TRUE(RunUntil([&] { return rec.ended.size() == ends + 1; }));
    EXPECT_EQ(rec.ended.back(), std::make_pair(StreamEndReason::kRefusedAtLimit, expected[i]));
    EXPECT_EQ(loop.TimerPeriodMs(CStreamClient::kReconnectTimer), expected[i]);
    wait = expected[i];
  }
  // A greeting ends the back-off.
  server.requests.clear();
  // The last wait was the longest one, 30000 ms.
  loop.Advance(wait);
  ASSERT_TRUE(RunUntil([&] { return server.connected(); }));
  server.Send(BuildGreeting(1));
  ASSERT_TRUE(WaitFor(REQ_ASK_LOGIN));
  server.Reset();
  ASSERT_TRUE(RunUntil([&] { return rec.ended.back().first == StreamEndReason::kLost; }));
  // Back to 5000 rather than 30000, since the greeting came before the connection was lost.
  EXPECT_EQ(rec.ended.back().second, 5000);
  client.Disconnect();
  EXPECT_TRUE(NoTimers());
}

TEST_F(StreamClientTest, ConnectFailuresAreLoggedWithTheirTexts) {
  // Nothing listens: refused at once.
  uint16_t closed_port = 0;
  {
    // Exists just long enough to obtain a port number. Its listener closes at the end of the
    // block, so the connect that follows is refused.
    FakeServer gone;
    closed_port = gone.port;
  }
  client.Connect("127.0.0.1", closed_port, 3);
  ASSERT_TRUE(RunUntil([&] { return !rec.failures.empty(); }));
  // 10061 is the Winsock number for a refused connection, not the errno value of this system; the
  // log text is the one belonging to that number. A failed first connect leaves the client idle,
  // with no retry planned.
  EXPECT_EQ(rec.failures.back(), std::make_pair(10061, true));
  EXPECT_EQ(rec.log.back(), "Connect(Fail):The attempt to connect was forcefully rejected.");
  EXPECT_EQ(client.state(), StreamClientState::kIdle);
  EXPECT_TRUE(NoTimers());

  // A listener whose backlog is full never completes the connect: the time-out ends it.
  FakeServer full(0);
  // The filler sockets stay in the vector, as closing one could give its place in the backlog back
  // and let the client through.
  std::vector<UniqueFd> fillers;
  for (int i = 0; i < 4; ++i) {
    UniqueFd s(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(full.port);
    connect(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(std::move(s));
  }
  // Gives the kernel real time to take in the fillers before the client tries.
  poll(nullptr, 0, 50);
  client.Connect("127.0.0.1", full.port, 3);
  RunFor(10);
  // How many connections a backlog of 0 admits is up to the kernel. If the client got through, the
  // time-out cannot be tested here.
  if (client.state() != StreamClientState::kConnecting) GTEST_SKIP() << "the backlog took it";
  // The third argument of Connect is in seconds: 2999 ms must leave the attempt running, and 1 ms
  // more reaches the 3000. The number then reported, 10035, is Winsock's code for an operation
  // that would block.
  loop.Advance(2999);
  EXPECT_EQ(client.state(), StreamClientState::kConnecting);
  loop.Advance(1);
  EXPECT_EQ(rec.failures.back(), std::make_pair(10035, true));
  EXPECT_EQ(rec.log.back(),
            "Connect(Fail):The socket is marked as nonblocking and the connection cannot be "
            "completed immediately.");
}

TEST_F(StreamClientTest, HostileFramingLeavesTheConnectionUsable) {
  ASSERT_NO_FATAL_FAILURE(StreamUp());
  // Builds the five bytes in front of a message: the marker and a length that counts only what
  // comes after them.
  auto header = [](uint32_t length) {
    std::vector<uint8_t> h{0x52, 0, 0, 0, 0};
    PutU32(h.data() + 1, length);
    return h;
  };
  server.Send(std::vector<uint8_t>{'x', 'y', 0, 0xFF});  // bad markers
  // One more than the longest length accepted, 0x100000; the next header carries the largest value
  // 32 bits can hold. No body follows either, so the client must not wait for one.
  server.Send(header(0x100001));
  server.Send(header(0xFFFFFFFF));
  // One less than the 8 bytes that precede a server message's payload. Seven bytes follow, so the
  // client has to find its way to the next marker past them.
  server.Send(header(7));
  server.Send(std::vector<uint8_t>(7, 0));
  // The longest message taken: an unknown code with 0x100000 - 8 payload bytes.
  std::vector<uint8_t> longest = header(0x100000);
  longest.resize(5 + 0x100000, 0);
  PutU32(longest.data() + 5, 0xFE03);
  server.Send(longest);
  // Serves as a probe: it is understood only if the client is in step again after all the bytes
  // before it. The activity count of 1 shows that none of the earlier messages was counted.
  server.Send(BuildIdle(3));
  ASSERT_TRUE(RunUntil([&] { return rec.activity == 1; }));
  EXPECT_TRUE(client.IsConnected());
  // Pictures that are not H.263, and empty ones, are skipped and logged once.
  for (int i = 0; i < 3; ++i) server.Send(*BuildPicture(true, std::vector<uint8_t>(500, 0xA5), 4));
  server.Send(*BuildServerMessage(SRV_DELTA_FRAME, 4));
  server.Send(BuildIdle(5));
  // From 1 to 6: three undecodable pictures, one empty picture and the idle message add five. A
  // picture that cannot be shown still proves that the server is alive.
  ASSERT_TRUE(RunUntil([&] { return rec.activity == 6; }));
  EXPECT_TRUE(rec.pictures.empty());
  EXPECT_EQ(std::count(rec.log.begin(), rec.log.end(), "OnVideoFrame(Fail):DecodePicture"), 1);
  EXPECT_TRUE(client.IsConnected());
}

TEST_F(StreamClientTest, FormatsOfBadSizesAreRefusedUntilAGoodOne) {
  Connect();
  // All replies up to the format request are sent in advance; the client takes them one after
  // another as it reaches each step.
  server.Send(BuildGreeting(1));
  server.Send(BuildLoginRequired(false, 1));
  server.Send(BuildParamsSet(1));
  server.Send(BuildEventOnlySet(1));
  ASSERT_TRUE(WaitFor(REQ_GET_FORMAT));
  // The buffer first has room for a whole header, so that Store never writes past its end, and is
  // then cut or extended. A size of 39 loses the last byte, and 44 gains four zero bytes.
  auto payload = [](BitmapInfoHeader h, size_t size = BitmapInfoHeader::kSize) {
    std::vector<uint8_t> p(std::max<size_t>(size, BitmapInfoHeader::kSize));
    h.Store(p.data());
    p.resize(size);
    return p;
  };
  // Changes one field of an otherwise good header, so a refusal can be traced to that field.
  auto with = [](auto change) {
    BitmapInfoHeader h = MakeStreamFormat(kW, kH);
    change(h);
    return h;
  };
  // 4096 and 0x7FFFFFF0 are multiples of 16, so it is their size that has them refused, whereas
  // 170 fails on the multiple. In the row with 41 the stated and the actual length agree, and it
  // is refused all the same.
  const std::vector<std::vector<uint8_t>> bad{
      payload(MakeStreamFormat(kW, kH), 39),
      payload(MakeStreamFormat(kW, kH), 44),
      payload(with([](auto& h) { h.biSize = 41; }), 41),
      payload(with([](auto& h) { h.biSize = 0xFFFFFFFF; })),
      payload(with([](auto& h) { h.biWidth = 0; })),
      payload(with([](auto& h) { h.biWidth = 170; })),
      payload(with([](auto& h) { h.biHeight = -144; })),
      payload(with([](auto& h) { h.biWidth = 4096; })),
      payload(with([](auto& h) { h.biHeight = 0x7FFFFFF0; })),
      payload(with([](auto& h) { h.biBitCount = 8; })),
      payload(with([](auto& h) { h.biCompression = MakeFourCC('I', 'Y', 'U', 'V'); })),
  };
  for (const auto& p : bad) server.Send(*BuildServerMessage(SRV_FORMAT, 1, p));
  // Messages are handled in order, so once this one is counted all the bad formats have been dealt
  // with, and the missing stream start is a real result and not just a slow one.
  server.Send(BuildIdle(1));
  ASSERT_TRUE(RunUntil([&] { return rec.activity == 1; }));
  EXPECT_FALSE(server.Last(REQ_START_STREAM));
  EXPECT_TRUE(rec.formats.empty());
  EXPECT_EQ(rec.log.size(), 1u);  // logged once, not once per message
  // The width reported before a format has been accepted; none of the refused ones may leave its
  // own width behind.
  EXPECT_EQ(client.GetPictureWidth(), 320);

  server.Send(BuildFormat(MakeStreamFormat(kW, kH), 1));
  ASSERT_TRUE(WaitFor(REQ_START_STREAM));
  // A second format is not answered.
  server.requests.clear();
  // A good size that would have been taken as the first format. It is ignored because the stream
  // already has one, and the width stays at 176.
  server.Send(BuildFormat(MakeStreamFormat(352, 288), 1));
  server.Send(BuildIdle(1));
  ASSERT_TRUE(RunUntil([&] { return rec.activity == 2; }));
  EXPECT_FALSE(server.Last(REQ_START_STREAM));
  EXPECT_EQ(client.GetPictureWidth(), kW);
}

TEST_F(StreamClientTest, PictureLargerThanTheFormatIsSkipped) {
  ASSERT_NO_FATAL_FAILURE(StreamUp());
  const Clip big = Encode(352, 288, 2);
  const Clip fits = Encode(kW, kH, 1);
  // The two big pictures, a key and a delta, exceed the agreed 176x144. The small key picture
  // after them must decode as if they had never come, and the two skips give one log line between
  // them.
  SendPicture(big, 0, 1);
  SendPicture(big, 1, 2);
  SendPicture(fits, 0, 3);
  ASSERT_TRUE(RunUntil([&] { return rec.pictures.size() == 1; }));
  EXPECT_EQ(rec.pictures[0], std::make_pair(kW, kH));
  EXPECT_EQ(rec.last_luma, fits.luma[0]);
  EXPECT_EQ(std::count_if(rec.log.begin(), rec.log.end(),
                          [](const std::string& l) { return l.find("352x288") != l.npos; }),
            1);
}

TEST_F(StreamClientTest, EventRecordingWaitsForAKeyPictureAndWritesItsBytes) {
  // Armed before connecting. In this mode arming alone records nothing; a clip also needs an event
  // and a key picture.
  client.ArmRecording(true);
  client.SetRecordMode(1);
  ASSERT_NO_FATAL_FAILURE(StreamUp());
  const Clip clip = Encode(kW, kH, 4);
  SendPicture(clip, 0, 10);  // before the event: not recorded
  server.Send(BuildEventStart(11));
  // On the event's start the client asks the server for a key picture, because a clip that began
  // with a delta could not be decoded.
  ASSERT_TRUE(WaitFor(REQ_KEY_FRAME));
  SendPicture(clip, 1, 12);  // a delta: the clip waits for a key picture
  // The first picture is sent again under a new time, as a server would answer the request. The
  // recording must begin with it.
  server.Send(*BuildPicture(true, clip.pictures[0], 13));
  SendPicture(clip, 2, 14);
  server.Send(BuildEventEnd(11));
  ASSERT_TRUE(RunUntil([&] { return rec.notices.size() == 2; }));
  // Neither time 10, before the event, nor time 12, the delta, is written. The stop comes from the
  // event's end, as the connection is still up.
  EXPECT_EQ(rec.record_calls,
            (std::vector<std::string>{"start event 176", "write key 13", "write 14", "stop"}));
  ASSERT_EQ(rec.written.size(), 2u);
  // The recorder receives the encoded bytes as they arrived, with no decoding and encoding in
  // between.
  EXPECT_EQ(rec.written[0], clip.pictures[0]);
  EXPECT_EQ(rec.written[1], clip.pictures[2]);
}

TEST_F(StreamClientTest, DisconnectInEveryStateLeavesNothingRunning) {
  // The loop below brings the client into each of these states with as few replies as it takes.
  // The connecting state is handled after the loop because it needs no server turn.
  const std::vector<StreamClientState> states{
      StreamClientState::kGreeting, StreamClientState::kAwaitingPassword,
      StreamClientState::kSettingUp, StreamClientState::kStreaming,
      StreamClientState::kReconnectWait};
  for (const StreamClientState target : states) {
    SCOPED_TRACE(static_cast<int>(target));
    server.Close();
    server.requests.clear();
    Connect();
    if (target != StreamClientState::kGreeting) {
      server.Send(BuildGreeting(1));
      ASSERT_TRUE(WaitFor(REQ_ASK_LOGIN));
      // Only the password state needs a login that asks for one; the other states go straight on
      // to the setup.
      const bool password = target == StreamClientState::kAwaitingPassword;
      server.Send(BuildLoginRequired(password, 1));
      if (target == StreamClientState::kStreaming) {
        server.Send(BuildParamsSet(1));
        server.Send(BuildEventOnlySet(1));
        server.Send(BuildFormat(MakeStreamFormat(kW, kH), 1));
      }
      // The connection was greeted already, so the reset counts as lost and leads to the wait for
      // a reconnect.
      if (target == StreamClientState::kReconnectWait) server.Reset();
    }
    ASSERT_TRUE(RunUntil([&] { return client.state() == target; }));
    const size_t withdrawn = rec.withdrawn.size();
    client.Disconnect();
    EXPECT_EQ(client.state(), StreamClientState::kIdle);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_TRUE(NoTimers());
    if (target == StreamClientState::kAwaitingPassword) {
      // The open prompt is withdrawn exactly once, so that the user is not left with a question
      // nobody is waiting for. An answer that comes in late is ignored.
      EXPECT_EQ(rec.withdrawn.size(), withdrawn + 1);
      client.SubmitPassword(rec.tickets.back(), "late");  // ignored
    }
    // In the reconnect wait the server has already dropped its side, so there is no connection
    // left whose close it could see.
    if (target != StreamClientState::kReconnectWait) {
      EXPECT_TRUE(RunUntil([&] { return server.peer_closed; }));
    }
    // Longer than the longest back-off of 30 s, so a timer left behind would fire here and take
    // the client out of the idle state.
    loop.Advance(60000);
    EXPECT_EQ(client.state(), StreamClientState::kIdle);
  }
  // While connecting (the server never accepts: the test reaches the attempt only).
  ASSERT_TRUE(client.Connect("127.0.0.1", server.port, 3));
  // Called before the client has had a turn, so the attempt is given up while it may still be in
  // progress, and its timer must go with it.
  client.Disconnect();
  EXPECT_TRUE(NoTimers());
}

TEST_F(StreamClientTest, DisconnectFromInsideAPictureCallback) {
  ASSERT_NO_FATAL_FAILURE(StreamUp());
  const Clip clip = Encode(kW, kH, 2);
  // Disconnects while the client is still inside its own delivery of the picture. On return it
  // must notice that the connection is gone before it touches any more of the data it read.
  rec.on_picture = [&] { client.Disconnect(); };
  SendPicture(clip, 0, 1);
  SendPicture(clip, 1, 2);  // arrives in the same read: must not be decoded after the disconnect
  ASSERT_TRUE(RunUntil([&] { return !rec.pictures.empty(); }));
  // The result is not checked. The extra turns are there to let a wrongly decoded second picture
  // show up before the count is compared.
  RunUntil([&] { return server.peer_closed; });
  EXPECT_EQ(rec.pictures.size(), 1u);
  EXPECT_EQ(client.state(), StreamClientState::kIdle);
  EXPECT_TRUE(NoTimers());
}

}  // namespace
}  // namespace halv::viewer
