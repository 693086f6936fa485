// Refused logins over real loopback sockets: each answer waits for a delay that grows with the
// refusals of the connection and of its address, the connection's requests wait with it and are
// all handled afterwards, a peer that hangs up meanwhile goes at once, and the rest are served on.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/codes.h"
#include "server/core/stream_server.h"
#include "server/core/tests/stream_test_support.h"

namespace halv::server {
namespace {

using namespace std::chrono_literals;
using namespace protocol;
using testing::MakeSource;
using testing::Received;
using testing::ServerHarness;
using testing::SteadyClock;
using testing::TestViewer;
using testing::WaitFor;

constexpr StreamParams kCif15{5, 0, 15, 0};
constexpr char kPassword[] = "secret";

StreamServerOptions Delays(std::chrono::milliseconds step, std::chrono::milliseconds cap) {
  StreamServerOptions options;
  options.refusal_delay = step;
  options.max_refusal_delay = cap;
  return options;
}

long long MillisecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
}

// A login's answer and the milliseconds from sending it to its arrival.
struct Answer {
  std::optional<Received> result;
  long long after_ms = 0;
  bool accepted() const { return result && result->payload.size() == 4 && result->payload[0] == 1; }
};
Answer Login(TestViewer& v, const std::string& password) {
  const auto start = SteadyClock::now();
  v.Send(BuildLogin(password));
  Answer a;
  a.result = v.Expect(SRV_LOGIN_RESULT, 10000ms);
  a.after_ms = MillisecondsSince(start);
  return a;
}

std::vector<uint8_t> Joined(std::initializer_list<std::vector<uint8_t>> messages) {
  std::vector<uint8_t> all;
  for (const auto& m : messages) all.insert(all.end(), m.begin(), m.end());
  return all;
}

int Pictures(TestViewer& v, int wanted, std::chrono::milliseconds timeout) {
  int pictures = 0;
  const auto end = SteadyClock::now() + timeout;
  while (pictures < wanted && SteadyClock::now() < end) {
    auto m =
        v.Next(std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now()));
    if (!m) break;
    if (m->code == SRV_KEY_FRAME || m->code == SRV_DELTA_FRAME) ++pictures;
  }
  return pictures;
}

TEST(RefusedLogin, AnswerWaitsForADelayGrowingWithTheConnectionsRefusalsUpToItsCap) {
  ServerHarness h(MakeSource(320, 240), Delays(200ms, 250ms));
  h.source().SetPassword(true, kPassword);
  TestViewer v(h.port());
  ASSERT_TRUE(v.Expect(SRV_GREETING));
  struct Case {
    const char* password;
    bool accepted;
    long long min_ms;  // the delay
    long long max_ms;  // below the delay without the cap; 0: no bound
  };
  const Case cases[] = {
      {"wrong1", false, 200, 0},
      {"wrong2", false, 250, 0},
      {"wrong3", false, 250, 600},
      {kPassword, true, 0, 0},  // the right password after wrong ones still admits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    const Answer a = Login(v, c.password);
    ASSERT_TRUE(a.result);
    EXPECT_EQ(a.accepted(), c.accepted);
    EXPECT_GE(a.after_ms, c.min_ms);
    if (c.max_ms > 0) {
      EXPECT_LT(a.after_ms, c.max_ms);
    }
  }
  v.Send(BuildSetParams(kCif15));
  EXPECT_TRUE(v.Expect(SRV_PARAMS_SET));
  EXPECT_TRUE(WaitFor([&] { return h.login_refusals() == 3; }));
}

TEST(RefusedLogin, RequestsSentBehindAWrongLoginAreHandledInOrderOnceReadingResumes) {
  struct Case {
    int wrong;         // wrong logins at the head of the first batch
    long long min_ms;  // their delays added up
  };
  const Case cases[] = {{1, 150}, {2, 150 + 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wrong);
    ServerHarness h(MakeSource(320, 240), Delays(150ms, 1000ms));
    h.source().SetPassword(true, kPassword);
    TestViewer v(h.port());
    ASSERT_TRUE(v.Expect(SRV_GREETING));
    // Read by the server with the wrong logins, before the first refusal is decided.
    std::vector<uint8_t> first;
    for (int i = 0; i < c.wrong; ++i) first = Joined({first, *BuildLogin("wrong")});
    first = Joined({first, BuildAskLogin(), *BuildLogin(kPassword), BuildSetParams(kCif15)});
    const auto start = SteadyClock::now();
    ASSERT_TRUE(v.Send(first));
    // Sent while the refusal waits: it stays in the socket until reading resumes.
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(v.Send(Joined({BuildSetEventOnly(0), BuildGetFormat()})));

    std::vector<uint32_t> expected(static_cast<size_t>(c.wrong), SRV_LOGIN_RESULT);
    for (uint32_t code :
         {SRV_LOGIN_REQUIRED, SRV_LOGIN_RESULT, SRV_PARAMS_SET, SRV_EVENT_ONLY_SET, SRV_FORMAT})
      expected.push_back(code);
    std::vector<uint32_t> got;
    std::vector<bool> verdicts;
    while (got.size() < expected.size()) {
      auto m = v.Next(5000ms);
      if (!m) break;
      if (got.empty()) {
        EXPECT_GE(MillisecondsSince(start), 150);
      }
      got.push_back(m->code);
      if (m->code == SRV_LOGIN_RESULT) verdicts.push_back(m->payload.at(0) == 1);
    }
    EXPECT_GE(MillisecondsSince(start), c.min_ms);
    EXPECT_EQ(got, expected);
    std::vector<bool> expected_verdicts(static_cast<size_t>(c.wrong), false);
    expected_verdicts.push_back(true);
    EXPECT_EQ(verdicts, expected_verdicts);
    v.Send(BuildStartStream());
    EXPECT_EQ(Pictures(v, 1, 5000ms), 1);
  }
}

TEST(RefusedLogin, PeerThatHangsUpWhileItsRefusalWaitsIsRemovedAndOthersAreServedOn) {
  // The refusals wait far longer than the removal may take.
  ServerHarness h(MakeSource(320, 240), Delays(8000ms, 8000ms));
  h.source().SetPassword(true, kPassword);
  TestViewer good(h.port());
  ASSERT_TRUE(good.SetUp(kCif15, kPassword));
  ASSERT_EQ(Pictures(good, 1, 5000ms), 1);

  struct Case {
    const char* what;
    void (*hang_up)(std::unique_ptr<TestViewer>&);
  };
  const Case cases[] = {
      {"close", [](std::unique_ptr<TestViewer>& p) { p.reset(); }},
      {"reset", [](std::unique_ptr<TestViewer>& p) { p->Reset(); }},
      {"half-close", [](std::unique_ptr<TestViewer>& p) { shutdown(p->fd(), SHUT_WR); }},
  };
  int refusals = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto peer = std::make_unique<TestViewer>(h.port());
    ASSERT_TRUE(peer->Expect(SRV_GREETING));
    ASSERT_TRUE(WaitFor([&] { return h.server().ClientCount() == 2; }));
    peer->Send(BuildLogin("guess"));
    ++refusals;
    ASSERT_TRUE(WaitFor([&] { return h.login_refusals() == refusals; }));
    const auto start = SteadyClock::now();
    c.hang_up(peer);
    EXPECT_TRUE(WaitFor([&] { return h.server().ClientCount() == 1; }, 4000ms));
    EXPECT_LT(MillisecondsSince(start), 8000);  // gone before its answer was due
    EXPECT_TRUE(WaitFor([&] { return h.log().rows() == 1; }));
    // The loop is not held up by the gone peer: the viewer streams on.
    EXPECT_EQ(Pictures(good, 10, 5000ms), 10);
  }
}

TEST(RefusedLogin, ReconnectingAddressStartsWithTheDelayOfItsRefusalsUntilALoginSucceeds) {
  ServerHarness h(MakeSource(320, 240), Delays(300ms, 1200ms));
  h.source().SetPassword(true, kPassword);
  struct Case {
    const char* password;
    bool accepted;
    long long min_ms;
    long long max_ms;  // 0: no bound
  };
  // Each row on a fresh connection from the same address.
  const Case cases[] = {
      {"guess1", false, 300, 0},    {"guess2", false, 600, 0},
      {"guess3", false, 900, 0},    {kPassword, true, 0, 1200},  // the right one is never held back
      {"guess4", false, 300, 1200},  // the success cleared the address's count
  };
  int refusals = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    TestViewer v(h.port());
    ASSERT_TRUE(v.Expect(SRV_GREETING));
    const Answer a = Login(v, c.password);
    ASSERT_TRUE(a.result);
    EXPECT_EQ(a.accepted(), c.accepted);
    EXPECT_GE(a.after_ms, c.min_ms);
    if (c.max_ms > 0) {
      EXPECT_LT(a.after_ms, c.max_ms);
    }
    if (!c.accepted) ++refusals;
  }
  EXPECT_TRUE(WaitFor([&] { return h.login_refusals() == refusals; }));
}

}  // namespace
}  // namespace halv::server
