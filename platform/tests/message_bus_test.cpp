// The message bus, its record and its sockets between processes, in one program: the spoiled
// records the decoder must refuse are the same ones the process tests send over real sockets.
#include "platform/message_bus.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/tests/forked_child.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;
using halv::BusEndpoint;
using halv::BusKind;
using halv::BusMessage;
using halv::UniqueFd;
using halv::testing::ForkedChild;
using halv::testing::IsolatedEnvTest;
using halv::testing::SignalPipe;
using halv::testing::WaitUntil;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kClose = 0x0010;  // WM_CLOSE
constexpr uint32_t kNeedFrames = 1055, kNoClients = 1056, kHello = 1057;
constexpr uint32_t kFeedStarted = 1065, kFeedStopped = 1066, kSetPort = 1067;
constexpr uint32_t kFormatReady = 1071, kPasswordReady = 1074;
constexpr uint32_t kReport = 1099;  // test-only: the child answers with what it saw

BusMessage Sample() {
  BusMessage m;
  m.msg = kFormatReady;
  m.wParam = 0x0102030405060708ULL;
  m.lParam = -2;
  m.kind = BusKind::kSend;
  m.seq = 77;
  m.sender_class = "TOstravan";
  return m;
}

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// ---------------------------------------------------------------------------------------------
// The record

TEST(BusRecord, RoundTripsEveryField) {
  struct Case {
    uint32_t msg;
    uint64_t w;
    int64_t l;
    BusKind kind;
    std::string cls, text;
  };
  const Case cases[] = {
      {0x0010, 0, 0, BusKind::kPost, "", ""},
      {2039, std::numeric_limits<uint64_t>::max(), std::numeric_limits<int64_t>::min(),
       BusKind::kSend, "TPelmoray", ""},
      {halv::kBusActivate, halv::kTokenXdgActivation, std::numeric_limits<int64_t>::max(),
       BusKind::kReply, std::string(halv::kBusClassMax, 'x'), std::string(halv::kBusTextMax, 't')},
      {0xFFFFFFFF, 1, -1, BusKind::kPost, "T_a-9", "Grüße"},
  };
  for (const Case& c : cases) {
    BusMessage m;
    m.msg = c.msg;
    m.wParam = c.w;
    m.lParam = c.l;
    m.kind = c.kind;
    m.seq = 0xDEADBEEF;
    m.sender_class = c.cls;
    m.text = c.text;
    auto bytes = halv::EncodeBusMessage(m);
    ASSERT_FALSE(bytes.empty()) << c.cls;
    auto back = halv::DecodeBusMessage(bytes);
    ASSERT_TRUE(back) << c.cls;
    EXPECT_EQ(back->msg, c.msg);
    EXPECT_EQ(back->wParam, c.w);
    EXPECT_EQ(back->lParam, c.l);
    EXPECT_EQ(back->kind, c.kind);
    EXPECT_EQ(back->seq, 0xDEADBEEFu);
    EXPECT_EQ(back->sender_class, c.cls);
    EXPECT_EQ(back->text, c.text);
  }
}

TEST(BusRecord, LayoutIsLittleEndianFieldByField) {
  auto bytes = halv::EncodeBusMessage(Sample());
  const std::vector<uint8_t> head = {
      'H',  'L',  'V',  'B',  1,    0,    2,    0,     // magic, version, kind
      77,   0,    0,    0,    0x2F, 0x04, 0,    0,     // seq, msg 1071
      8,    7,    6,    5,    4,    3,    2,    1,     // wParam
      0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // lParam -2
      9};
  ASSERT_EQ(bytes.size(), 32u + 1 + 9 + 2);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
  EXPECT_EQ(std::string(bytes.begin() + 33, bytes.begin() + 42), "TOstravan");
  EXPECT_EQ(bytes[42], 0);
  EXPECT_EQ(bytes[43], 0);
}

TEST(BusRecord, EncoderRefusesWhatCannotTravel) {
  const std::pair<std::string, std::string> cases[] = {
      {"../TOstravan", ""},
      {"a/b", ""},
      {std::string(33, 'x'), ""},
      {"T ostravan", ""},
      {"TOstravan", std::string(halv::kBusTextMax + 1, 'a')},
      {"TOstravan", std::string("a\0b", 3)},
  };
  for (const auto& [cls, text] : cases) {
    BusMessage m = Sample();
    m.sender_class = cls;
    m.text = text;
    EXPECT_TRUE(halv::EncodeBusMessage(m).empty()) << cls << " / " << text.size();
  }
}

TEST(BusRecord, ClassNamesThatNameFilesSafely) {
  for (const char* good :
       {"TOstravan", "TCastrelle", "TLindqvar", "TPelmoray", "SkypeTest", "a_b-1"})
    EXPECT_TRUE(halv::IsValidClassName(good)) << good;
  for (const char* bad : {"", ".", "..", "a/b", "../x", "a.sock", "Tö", "a\nb"})
    EXPECT_FALSE(halv::IsValidClassName(bad)) << bad;
  EXPECT_FALSE(halv::IsValidClassName(std::string(33, 'a')));
}

// Each case spoils one part of a valid record.
struct Spoil {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> apply;
};

const std::vector<Spoil>& Spoils() {
  static const std::vector<Spoil> spoils = {
      {"empty", [](auto& b) { b.clear(); }},
      {"header cut", [](auto& b) { b.resize(20); }},
      {"text length missing", [](auto& b) { b.resize(b.size() - 2); }},
      {"bad magic", [](auto& b) { b[0] = 'X'; }},
      {"version 2", [](auto& b) { b[4] = 2; }},
      {"kind 0", [](auto& b) { b[6] = 0; }},
      {"kind 4", [](auto& b) { b[6] = 4; }},
      {"reserved set", [](auto& b) { b[7] = 1; }},
      {"class longer than allowed", [](auto& b) { b[32] = 33; }},
      {"class runs past the end", [](auto& b) { b[32] = 30; }},
      {"class with a slash", [](auto& b) { b[33] = '/'; }},
      {"text length past the end", [](auto& b) { b[b.size() - 2] = 5; }},
      {"text length above the limit",
       [](auto& b) {
         b[b.size() - 2] = 0x01;
         b[b.size() - 1] = 0x01;
         b.resize(b.size() + 257, 'a');
       }},
      {"trailing byte", [](auto& b) { b.push_back(0); }},
      {"text with NUL",
       [](auto& b) {
         b[b.size() - 2] = 3;
         b.insert(b.end(), {'a', 0, 'b'});
       }},
      {"oversize", [](auto& b) { b.resize(4096, 'z'); }},
  };
  return spoils;
}

TEST(BusRecord, DecoderRejectsMalformedRecords) {
  const auto good = halv::EncodeBusMessage(Sample());
  ASSERT_TRUE(halv::DecodeBusMessage(good));
  for (const Spoil& s : Spoils()) {
    auto bytes = good;
    s.apply(bytes);
    EXPECT_FALSE(halv::DecodeBusMessage(bytes)) << s.what;
  }
}

// ---------------------------------------------------------------------------------------------
// Between processes

class BusTest : public IsolatedEnvTest {
 protected:
  fs::path SocketFile(const char* cls) {
    return runtime_dir_ / "halvorantis" / (std::string(cls) + ".sock");
  }
};

// A stand-in server: claims "TCastrelle", records the posts it gets, and answers sends.
int RunServer(SignalPipe& ready, pid_t expected_sender, int hang_ms = 0) {
  auto ep = BusEndpoint::Claim("TCastrelle");
  if (!ep) return 10;
  std::vector<BusMessage> posts;
  bool sender_ok = true;
  bool stop = false;
  ep->AcceptOnly(
      {kClose, kFeedStarted, kFeedStopped, kSetPort, kFormatReady, kPasswordReady, kReport});
  ep->SetHandler([&](const BusMessage& m) -> int64_t {
    sender_ok = sender_ok && m.sender_pid == expected_sender && m.sender_uid == ::getuid() &&
                m.sender_class == "TOstravan";
    switch (m.msg) {
      case kClose:
        stop = true;
        return 0;
      case kFormatReady:
        if (hang_ms) std::this_thread::sleep_for(milliseconds(hang_ms));
        return m.lParam;
      case kPasswordReady:
        return static_cast<int64_t>(m.wParam);
      case kReport: {
        // The posts seen, in order, folded into one number; -1 when a sender looked wrong.
        if (!sender_ok) return -1;
        uint64_t h = posts.size();
        for (const auto& p : posts)
          h = h * 1000003u + p.msg * 31u + p.wParam * 7u + static_cast<uint64_t>(p.lParam);
        return static_cast<int64_t>(h);
      }
      default:
        if (m.kind == BusKind::kPost) posts.push_back(m);
        return 0;
    }
  });
  ready.Signal();
  auto deadline = Clock::now() + std::chrono::seconds(20);
  while (!stop && Clock::now() < deadline) ep->WaitAndDispatch(milliseconds(50));
  return stop ? 0 : 11;
}

TEST_F(BusTest, PostAndSendRoundTripBetweenProcesses) {
  auto station = BusEndpoint::Claim("TOstravan");  // so our messages name us as the sender
  ASSERT_TRUE(station);
  SignalPipe ready;
  pid_t me = ::getpid();
  ForkedChild server([&] { return RunServer(ready, me); });
  ASSERT_TRUE(ready.Await(milliseconds(5000)));
  EXPECT_TRUE(halv::FindWindow("TCastrelle"));

  const std::tuple<uint32_t, uint64_t, int64_t> posts[] = {
      {kSetPort, 8080, 0}, {kFeedStarted, 1, 0}, {kFeedStopped, 0, -5}, {kSetPort, 82, 1}};
  uint64_t expect = std::size(posts);
  for (auto [msg, w, l] : posts) {
    ASSERT_TRUE(halv::PostMessage("TCastrelle", msg, w, l));
    expect = expect * 1000003u + msg * 31u + w * 7u + static_cast<uint64_t>(l);
  }
  // The send queues behind the posts, so its answer covers all of them, in order.
  EXPECT_EQ(halv::SendMessage("TCastrelle", kReport), static_cast<int64_t>(expect));

  const std::pair<uint64_t, int64_t> values[] = {
      {0, 0},
      {1, -1},
      {std::numeric_limits<uint64_t>::max(), std::numeric_limits<int64_t>::min()},
      {0x8000000000000000ULL, std::numeric_limits<int64_t>::max()}};
  for (auto [w, l] : values) {
    EXPECT_EQ(halv::SendMessage("TCastrelle", kFormatReady, w, l), l);
    EXPECT_EQ(halv::SendMessage("TCastrelle", kPasswordReady, w, l), static_cast<int64_t>(w));
  }

  EXPECT_TRUE(halv::PostMessage("TCastrelle", kClose));
  EXPECT_EQ(server.Wait(milliseconds(5000)), 0);
  EXPECT_FALSE(halv::FindWindow("TCastrelle"));
  EXPECT_FALSE(fs::exists(SocketFile("TCastrelle")));  // removed on a clean end
}

TEST_F(BusTest, SendTimesOutOnAHungHandlerAndALateAnswerIsNotTakenForTheNext) {
  auto station = BusEndpoint::Claim("TOstravan");
  ASSERT_TRUE(station);
  SignalPipe ready;
  pid_t me = ::getpid();
  // The handler hangs far longer than the send waits, so that a loaded machine running the send
  // late is never taken for a send that waited for the handler.
  ForkedChild server([&] { return RunServer(ready, me, 2500); });
  ASSERT_TRUE(ready.Await(milliseconds(5000)));

  auto start = Clock::now();
  EXPECT_EQ(halv::SendMessage("TCastrelle", kFormatReady, 0, 41, milliseconds(150)), std::nullopt);
  EXPECT_LT(Clock::now() - start, milliseconds(1500));
  // Handled after the hung one; its own answer, not the late 41.
  EXPECT_EQ(halv::SendMessage("TCastrelle", kPasswordReady, 42, 0), 42);
  EXPECT_TRUE(halv::PostMessage("TCastrelle", kClose));
  EXPECT_EQ(server.Wait(milliseconds(5000)), 0);
}

TEST_F(BusTest, SendFailsAtOnceWhenThePeerIsAbsentDropsItOrDies) {
  EXPECT_EQ(halv::SendMessage("TCastrelle", kFormatReady), std::nullopt);

  // A peer that does not accept the number: the answer channel hangs up, no 5 s wait.
  auto peer = BusEndpoint::Claim("TCastrelle");
  ASSERT_TRUE(peer);
  peer->AcceptOnly({kFormatReady});
  peer->SetHandler([](const BusMessage&) -> int64_t { return 1; });
  {
    halv::BusLoopThread loop(*peer);
    auto start = Clock::now();
    EXPECT_EQ(halv::SendMessage("TCastrelle", kPasswordReady), std::nullopt);
    EXPECT_LT(Clock::now() - start, halv::kSendTimeout / 2);
    EXPECT_EQ(halv::SendMessage("TCastrelle", kFormatReady), 1);
  }
  peer.reset();

  // A peer killed with the message still queued.
  SignalPipe ready;
  ForkedChild silent([&] {
    auto ep = BusEndpoint::Claim("TLindqvar");
    if (!ep) return 1;
    ready.Signal();
    ::pause();  // never dispatches
    return 0;
  });
  ASSERT_TRUE(ready.Await(milliseconds(5000)));
  std::thread killer([&] {
    std::this_thread::sleep_for(milliseconds(200));
    silent.KillAndReap();
  });
  auto start = Clock::now();
  EXPECT_EQ(halv::SendMessage("TLindqvar", 2037), std::nullopt);
  EXPECT_LT(Clock::now() - start, halv::kSendTimeout / 2) << "ended by the death, not the time-out";
  killer.join();
}

TEST_F(BusTest, KilledOwnerLeavesAStaleSocketThatTheNextClaimerReplaces) {
  EXPECT_FALSE(halv::FindWindow("TLindqvar"));
  SignalPipe ready;
  ForkedChild owner([&] {
    auto ep = BusEndpoint::Claim("TLindqvar");
    if (!ep) return 1;
    ready.Signal();
    ::pause();
    return 0;
  });
  ASSERT_TRUE(ready.Await(milliseconds(5000)));
  EXPECT_TRUE(halv::FindWindow("TLindqvar"));
  EXPECT_FALSE(BusEndpoint::Claim("TLindqvar")) << "a live owner keeps its class";

  owner.KillAndReap();
  EXPECT_TRUE(fs::exists(SocketFile("TLindqvar")));
  EXPECT_FALSE(halv::FindWindow("TLindqvar"));
  EXPECT_FALSE(halv::PostMessage("TLindqvar", 2038));

  auto next = BusEndpoint::Claim("TLindqvar");
  ASSERT_TRUE(next);
  EXPECT_TRUE(halv::FindWindow("TLindqvar"));
  std::vector<uint32_t> got;
  next->AcceptOnly({2038});
  next->SetHandler([&](const BusMessage& m) -> int64_t {
    got.push_back(m.msg);
    return 0;
  });
  EXPECT_TRUE(halv::PostMessage("TLindqvar", 2038));
  EXPECT_EQ(next->WaitAndDispatch(milliseconds(2000)), 1);
  EXPECT_EQ(got, std::vector<uint32_t>{2038});
}

TEST_F(BusTest, OneSocketPerClassLock) {
  auto lock = halv::ClassLock::TryTake("TPelmoray");
  ASSERT_TRUE(lock);
  EXPECT_FALSE(halv::ClassLock::TryTake("TPelmoray")) << "the lock excludes this process too";
  auto first = BusEndpoint::Listen(lock);
  ASSERT_TRUE(first);
  EXPECT_FALSE(BusEndpoint::Listen(lock)) << "a second socket would unlink the first";
  first.reset();
  EXPECT_FALSE(halv::FindWindow("TPelmoray"));
  EXPECT_TRUE(BusEndpoint::Listen(lock)) << "the lock still held, a new socket may follow";
}

TEST_F(BusTest, UnusableClassNamesReachNothing) {
  for (const char* bad : {"../TOstravan", "", "a/b"}) {
    EXPECT_FALSE(BusEndpoint::Claim(bad)) << bad;
    EXPECT_FALSE(halv::FindWindow(bad)) << bad;
    EXPECT_FALSE(halv::PostMessage(bad, 1)) << bad;
  }
  const fs::path dir = runtime_dir_ / "halvorantis";
  EXPECT_TRUE(!fs::exists(dir) || fs::is_empty(dir));
}

// ---------------------------------------------------------------------------------------------
// What an endpoint lets through

struct Recorder {
  std::vector<BusMessage> seen;
  halv::BusHandler Handler() {
    return [this](const BusMessage& m) -> int64_t {
      seen.push_back(m);
      return 0;
    };
  }
  std::vector<uint32_t> Numbers() const {
    std::vector<uint32_t> out;
    for (const auto& m : seen) out.push_back(m.msg);
    return out;
  }
};

TEST_F(BusTest, AcceptFilterLetsOnlyListedNumbersThrough) {
  struct Case {
    const char* what;
    std::function<void(BusEndpoint&)> setup;
    std::vector<uint32_t> expect;
  };
  const Case cases[] = {
      {"default accepts nothing but activation", [](BusEndpoint&) {}, {halv::kBusActivate}},
      {"a set",
       [](BusEndpoint& ep) {
         ep.AcceptOnly({kNeedFrames, kHello});
       },
       {kNeedFrames, kHello, halv::kBusActivate}},
      {"a predicate",
       [](BusEndpoint& ep) {
         ep.SetAcceptFilter(
             [](const BusMessage& m) { return m.msg == kNoClients && m.wParam == 0; });
       },
       {kNoClients, halv::kBusActivate}},
  };
  for (const Case& c : cases) {
    auto ep = BusEndpoint::Claim("TOstravan");
    ASSERT_TRUE(ep) << c.what;
    Recorder rec;
    ep->SetHandler(rec.Handler());
    c.setup(*ep);
    for (uint32_t msg : {kNeedFrames, kNoClients, kHello, 2041u, halv::kBusActivate})
      ASSERT_TRUE(halv::PostMessage("TOstravan", msg)) << c.what;
    ASSERT_TRUE(halv::PostMessage("TOstravan", kNoClients, 1)) << c.what;
    EXPECT_TRUE(WaitUntil(
        [&] {
          ep->Dispatch();
          return rec.seen.size() >= c.expect.size();
        },
        milliseconds(2000)));
    ep->Dispatch();
    EXPECT_EQ(rec.Numbers(), c.expect) << c.what;
  }
}

size_t OpenFdCount() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A raw connection to a class socket, as any local program could open one.
UniqueFd ConnectRaw(const fs::path& socket_file) {
  UniqueFd s(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket_file.c_str());
  if (::connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return {};
  return s;
}

// Sends one raw record on a connection of its own, optionally with descriptors attached; the
// connection, still open, or an invalid one when the record could not go.
UniqueFd SendRawOn(const fs::path& socket_file, const std::vector<uint8_t>& bytes,
                   int fd_count = 0) {
  UniqueFd s = ConnectRaw(socket_file);
  std::vector<UniqueFd> extra;
  std::vector<int> raw;
  for (int i = 0; i < fd_count; ++i) {
    extra.emplace_back(::dup(0));
    raw.push_back(extra.back().get());
  }
  iovec iov{const_cast<uint8_t*>(bytes.data()), bytes.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(8 * sizeof(int))] = {};
  msghdr mh{};
  mh.msg_iov = &iov;
  mh.msg_iovlen = 1;
  if (fd_count > 0) {
    mh.msg_control = control;
    mh.msg_controllen = CMSG_SPACE(raw.size() * sizeof(int));
    cmsghdr* c = CMSG_FIRSTHDR(&mh);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(raw.size() * sizeof(int));
    std::memcpy(CMSG_DATA(c), raw.data(), raw.size() * sizeof(int));
  }
  if (!s.valid() || ::sendmsg(s.get(), &mh, MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
    return {};
  return s;
}

bool SendRaw(const fs::path& socket_file, const std::vector<uint8_t>& bytes, int fd_count = 0) {
  return SendRawOn(socket_file, bytes, fd_count).valid();
}

// Sends a raw record and waits until the receiver has dealt with it: it answers or hangs up.
bool SendRawAndAwaitEnd(const fs::path& socket_file, const std::vector<uint8_t>& bytes,
                        int fd_count) {
  UniqueFd s = SendRawOn(socket_file, bytes, fd_count);
  pollfd p{s.get(), POLLIN, 0};
  if (!s.valid() || ::poll(&p, 1, 3000) != 1) return false;
  uint8_t answer[halv::kBusRecordMax];
  return ::recv(s.get(), answer, sizeof(answer), MSG_DONTWAIT) >= 0;
}

TEST_F(BusTest, MalformedAndMisusedRecordsAreDroppedWithoutLeaks) {
  auto ep = BusEndpoint::Claim("TOstravan");
  ASSERT_TRUE(ep);
  ep->AcceptOnly({kFormatReady, kHello});
  Recorder rec;
  ep->SetHandler(rec.Handler());
  const fs::path sock = SocketFile("TOstravan");
  size_t fds_before = OpenFdCount();

  BusMessage post = Sample();
  post.kind = BusKind::kPost;
  const auto good_post = halv::EncodeBusMessage(post);
  const auto good_send = halv::EncodeBusMessage(Sample());
  BusMessage reply = Sample();
  reply.kind = BusKind::kReply;

  for (const Spoil& s : Spoils()) {
    auto bytes = good_post;
    s.apply(bytes);
    EXPECT_TRUE(SendRaw(sock, bytes)) << s.what;
  }
  EXPECT_TRUE(SendRaw(sock, Bytes(std::string(5000, 'A'))));  // cut by the receive buffer
  EXPECT_TRUE(SendRaw(sock, good_send, 3));                   // descriptors smuggled along
  EXPECT_TRUE(SendRaw(sock, good_post, 1));
  EXPECT_TRUE(SendRaw(sock, halv::EncodeBusMessage(reply)));  // nobody asked
  UniqueFd idle = ConnectRaw(sock);                           // connects, never writes
  EXPECT_TRUE(idle.valid());
  // Then one good message: it still gets through.
  BusMessage hello;
  hello.msg = kHello;
  hello.lParam = 123;
  EXPECT_TRUE(SendRaw(sock, halv::EncodeBusMessage(hello)));

  EXPECT_TRUE(WaitUntil(
      [&] {
        ep->Dispatch();
        return !rec.seen.empty();
      },
      milliseconds(2000)));
  ep->Dispatch();
  ASSERT_EQ(rec.Numbers(), std::vector<uint32_t>{kHello});
  EXPECT_EQ(rec.seen[0].lParam, 123);
  EXPECT_EQ(rec.seen[0].sender_pid, ::getpid());
  idle.reset();
  ep->Dispatch();
  EXPECT_EQ(OpenFdCount(), fds_before) << "descriptors of dropped records must be closed";
}

TEST_F(BusTest, AFullQueueFailsThePostInsteadOfBlocking) {
  auto ep = BusEndpoint::Claim("TCastrelle");
  ASSERT_TRUE(ep);
  auto start = Clock::now();
  bool refused = false;
  for (int i = 0; i < 100000 && !refused; ++i)
    refused = !halv::PostMessage("TCastrelle", kFeedStarted, 1, i);
  EXPECT_TRUE(refused);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  // A send waits for room only up to its time-out.
  auto before_send = Clock::now();
  EXPECT_EQ(halv::SendMessage("TCastrelle", kFormatReady, 1, 0, milliseconds(200)), std::nullopt);
  EXPECT_LT(Clock::now() - before_send, halv::kSendTimeout / 2);
}

TEST_F(BusTest, PostsFromManyThreadsArriveInEachThreadsOrder) {
  auto ep = BusEndpoint::Claim("TOstravan");
  ASSERT_TRUE(ep);
  ep->AcceptOnly({kNeedFrames});
  std::mutex mutex;
  std::vector<std::vector<int64_t>> per_thread(4);
  std::atomic<int> total{0};
  ep->SetHandler([&](const BusMessage& m) -> int64_t {
    std::lock_guard lock(mutex);
    if (m.wParam < per_thread.size()) per_thread[m.wParam].push_back(m.lParam);
    ++total;
    return 0;
  });
  constexpr int kEach = 60;
  {
    halv::BusLoopThread loop(*ep);
    std::vector<std::thread> senders;
    for (uint64_t t = 0; t < per_thread.size(); ++t)
      senders.emplace_back([t] {
        for (int i = 0; i < kEach; ++i)
          while (!halv::PostMessage("TOstravan", kNeedFrames, t, i))
            std::this_thread::yield();  // queue full for a moment
      });
    for (auto& s : senders) s.join();
    EXPECT_TRUE(WaitUntil([&] { return total == 4 * kEach; }, milliseconds(5000)));
  }
  for (const auto& seq : per_thread) {
    ASSERT_EQ(seq.size(), static_cast<size_t>(kEach));
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(seq[i], i);
  }
}

TEST_F(BusTest, MessagesFromAnotherUserAreDropped) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  auto ep = BusEndpoint::Claim("TOstravan");
  ASSERT_TRUE(ep);
  ep->AcceptOnly({2041, kHello});
  Recorder rec;
  ep->SetHandler(rec.Handler());
  const fs::path sock = SocketFile("TOstravan");

  // Open the way to the socket, as a careless folder mode would, so that only the credential
  // check stands between a stranger and the station.
  for (fs::path p = sock.parent_path(); p != root_.path().parent_path(); p = p.parent_path())
    ASSERT_EQ(::chmod(p.c_str(), 0711), 0) << p;
  ASSERT_EQ(::chmod(sock.c_str(), 0666), 0);

  BusMessage wipe;
  wipe.msg = 2041;  // "delete all records": exactly what a stranger must not do
  const auto bytes = halv::EncodeBusMessage(wipe);
  ForkedChild stranger([&]() -> int {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 3;
    if (!SendRaw(sock, bytes)) return 4;
    return 0;
  });
  ASSERT_EQ(stranger.Wait(milliseconds(5000)), 0) << "the stranger could not even connect";
  // The station's own program still gets through, after the stranger.
  ASSERT_TRUE(halv::PostMessage("TOstravan", kHello));
  EXPECT_TRUE(WaitUntil(
      [&] {
        ep->Dispatch();
        return !rec.seen.empty();
      },
      milliseconds(2000)));
  ep->Dispatch();
  EXPECT_EQ(rec.Numbers(), std::vector<uint32_t>{kHello});
}

// ---------------------------------------------------------------------------------------------
// Descriptors carried with a message

constexpr uint32_t kHandOver = 1090;

// A memory file holding `text`, as a descriptor to hand over.
UniqueFd FileWith(std::string_view text) {
  UniqueFd fd(::memfd_create("bus-test", MFD_CLOEXEC));
  EXPECT_TRUE(halv::WriteAll(fd.get(), text));
  return fd;
}

std::string TextOf(int fd) {
  char buf[64] = {};
  const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

TEST_F(BusTest, DescriptorsReachTheHandlerOfAnotherProcess) {
  SignalPipe ready;
  ForkedChild server([&] {
    auto ep = BusEndpoint::Claim("TCastrelle");
    if (!ep) return 10;
    bool stop = false;
    ep->AcceptOnly({kClose, kHandOver});
    ep->TakeDescriptors(kHandOver, 1);
    // The answer to a hand-over: the number in the file handed over, or below 0 for anything
    // unexpected.
    ep->SetHandler([&](const BusMessage& m) -> int64_t {
      if (m.msg == kClose) return stop = true, 0;
      if (m.descriptors.size() != 1) return -1;
      if ((::fcntl(m.descriptors[0].get(), F_GETFD) & FD_CLOEXEC) == 0) return -2;
      return std::stoll("0" + TextOf(m.descriptors[0].get()));
    });
    ready.Signal();
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!stop && Clock::now() < deadline) ep->WaitAndDispatch(milliseconds(50));
    return stop ? 0 : 11;
  });
  ASSERT_TRUE(ready.Await(milliseconds(5000)));

  UniqueFd file = FileWith("4711");
  BusMessage m;
  m.msg = kHandOver;
  const int one[] = {file.get()};
  EXPECT_EQ(halv::SendBusMessageWithDescriptors("TCastrelle", m, one), 4711);
  EXPECT_EQ(TextOf(file.get()), "4711") << "the sender's own descriptor stays open";
  // Without descriptors, or with more than a record carries, nothing is sent at all.
  EXPECT_FALSE(halv::SendBusMessageWithDescriptors("TCastrelle", m, {}));
  const int five[] = {file.get(), file.get(), file.get(), file.get(), file.get()};
  EXPECT_FALSE(halv::SendBusMessageWithDescriptors("TCastrelle", m, five));
  const int bad[] = {-1};
  EXPECT_FALSE(halv::SendBusMessageWithDescriptors("TCastrelle", m, bad));
  EXPECT_FALSE(halv::SendBusMessageWithDescriptors("TNobody", m, one));
  // The number that may carry one, sent plainly, reaches the handler without any.
  EXPECT_EQ(halv::SendBusMessage("TCastrelle", m), -1);

  EXPECT_TRUE(halv::PostMessage("TCastrelle", kClose));
  EXPECT_EQ(server.Wait(milliseconds(5000)), 0);
}

// In one process the receiver's copies show in our own table: every one that the handler does
// not keep must be gone once the message is dealt with.
TEST_F(BusTest, DescriptorsTheHandlerDoesNotKeepAreClosed) {
  auto ep = BusEndpoint::Claim("TCastrelle");
  ASSERT_TRUE(ep);
  ep->AcceptOnly({kFormatReady, kHandOver});
  ep->TakeDescriptors(kHandOver, 2);
  ep->TakeDescriptors(kPasswordReady, 1);  // may carry some, but the filter refuses it
  std::mutex kept_mutex;
  std::vector<UniqueFd> kept;
  std::vector<size_t> offered;  // how many each hand-over brought
  std::atomic<int> plain{0};
  // Keeps the first descriptor of a hand-over and leaves the rest to the endpoint.
  ep->SetHandler([&](const BusMessage& m) -> int64_t {
    if (m.msg != kHandOver) return ++plain, 5;
    std::lock_guard lock(kept_mutex);
    offered.push_back(m.descriptors.size());
    if (!m.descriptors.empty()) kept.push_back(std::move(m.descriptors[0]));
    return 1;
  });
  std::optional<halv::BusLoopThread> loop;
  loop.emplace(*ep);
  UniqueFd a = FileWith("a"), b = FileWith("b"), c = FileWith("c");
  const int three[] = {a.get(), b.get(), c.get()};
  const size_t baseline = OpenFdCount();
  const auto send = [&](uint32_t msg, std::span<const int> fds) {
    BusMessage m;
    m.msg = msg;
    return halv::SendBusMessageWithDescriptors("TCastrelle", m, fds, milliseconds(3000));
  };

  // Each send below ends with the receiver's answer or its hang-up, after it closed its copies.
  struct Case {
    const char* what;
    uint32_t msg;
  };
  const Case dropped[] = {
      {"accepted, but may carry none", kFormatReady},
      {"may carry some, but not accepted", kPasswordReady},
      {"neither", kHello},
  };
  for (const Case& drop : dropped) {
    EXPECT_FALSE(send(drop.msg, three)) << drop.what;
    EXPECT_EQ(OpenFdCount(), baseline) << drop.what;
  }
  // The hand-over may carry two: the handler keeps the first, the endpoint closes the second, and
  // the third never reaches the handler.
  EXPECT_EQ(send(kHandOver, three), 1);
  EXPECT_EQ(OpenFdCount(), baseline + 1);
  {
    std::lock_guard lock(kept_mutex);
    EXPECT_EQ(offered, std::vector<size_t>{2});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(TextOf(kept[0].get()), "a");
    EXPECT_NE(::fcntl(kept[0].get(), F_GETFD) & FD_CLOEXEC, 0) << "received close-on-exec";
    kept.clear();
  }
  // More than a record may carry: the kernel cuts the control data and the record is dropped.
  BusMessage hand_over = Sample();
  hand_over.msg = kHandOver;
  EXPECT_TRUE(SendRawAndAwaitEnd(SocketFile("TCastrelle"), halv::EncodeBusMessage(hand_over), 8));
  EXPECT_EQ(OpenFdCount(), baseline);
  // With the leave withdrawn, the hand-over's descriptors get it dropped.
  loop.reset();  // the endpoint is changed only while nobody dispatches it
  ep->TakeDescriptors(kHandOver, 0);
  loop.emplace(*ep);
  EXPECT_FALSE(send(kHandOver, three));
  EXPECT_EQ(OpenFdCount(), baseline);
  BusMessage ordinary;
  ordinary.msg = kFormatReady;
  EXPECT_EQ(halv::SendBusMessage("TCastrelle", ordinary), 5) << "the number without descriptors";
  EXPECT_EQ(plain.load(), 1);
  std::lock_guard lock(kept_mutex);
  EXPECT_EQ(offered.size(), 1u);
}

}  // namespace
