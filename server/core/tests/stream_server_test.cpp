// The streaming server over real loopback sockets, with a fake station behind it: the set-up
// exchange and decodable pictures, the size and limit tables, the login gate, event notices, and
// hostile peers while a well-behaved viewer keeps its picture rate.
#include "server/core/stream_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "codec/qv01.h"
#include "protocol/codes.h"
#include "server/core/tests/stream_test_support.h"

namespace halv::server {
namespace {

using namespace std::chrono_literals;
using namespace protocol;
using testing::MakeSource;
using testing::Received;
using testing::ServerHarness;
using testing::TestViewer;
using testing::WaitFor;

constexpr StreamParams kCif15{5, 0, 15, 0};

bool IsPicture(uint32_t code) { return code == SRV_KEY_FRAME || code == SRV_DELTA_FRAME; }

std::optional<Received> NextPicture(TestViewer& v, std::chrono::milliseconds timeout = 5000ms) {
  const auto end = testing::SteadyClock::now() + timeout;
  while (testing::SteadyClock::now() < end) {
    auto m = v.Next(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - testing::SteadyClock::now()));
    if (!m) return std::nullopt;
    if (IsPicture(m->code)) return m;
  }
  return std::nullopt;
}

// Whether nothing arrives before the answer to a REQ_ASK_LOGIN sent now.
bool NothingBeforeNextAnswer(TestViewer& v) {
  std::this_thread::sleep_for(200ms);  // give a wrong answer time to arrive first
  v.Send(BuildAskLogin());
  auto m = v.Next();
  return m && m->code == SRV_LOGIN_REQUIRED;
}

TEST(StreamServer, SetUpThenKeyPictureFirstAndEveryPictureDecodes) {
  ServerHarness h(MakeSource(352, 288));
  TestViewer v(h.port());
  ASSERT_TRUE(v.connected());
  const auto format = v.SetUp(kCif15);
  ASSERT_TRUE(format);
  EXPECT_EQ(format->biWidth, 352);
  EXPECT_EQ(format->biHeight, 288);

  DecoderParams decoder{};
  ASSERT_EQ(DecoderInit(&decoder), 0);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    auto picture = NextPicture(v);
    ASSERT_TRUE(picture);
    if (i == 0) {
      EXPECT_EQ(picture->code, SRV_KEY_FRAME);
    }
    PlanarFrame* frame = nullptr;
    EXPECT_GT(DecodePicture(&decoder, &frame, picture->payload.data(),
                            static_cast<int>(picture->payload.size())),
              0);
    EXPECT_EQ(decoder.width, 352);
    EXPECT_EQ(decoder.height, 288);
    EXPECT_EQ(decoder.key_frame != 0, picture->code == SRV_KEY_FRAME);
    EXPECT_GE(picture->time, 1700000000u);  // the frame's capture second
  }
  // A key picture on request, long before the key interval (125 at quality 5).
  v.Send(BuildKeyFrameRequest());
  bool key = false;
  for (int i = 0; i < 5 && !key; ++i) {
    auto picture = NextPicture(v);
    ASSERT_TRUE(picture);
    key = picture->code == SRV_KEY_FRAME;
  }
  EXPECT_TRUE(key);
  DecoderRelease(&decoder);
  EXPECT_EQ(h.source().feed_requests(), 1);
}

TEST(StreamServer, ParamsAnswerBySourceSize) {
  struct Case {
    int32_t width, height, half;
    bool answered;
    int32_t format_width;
  };
  const Case cases[] = {{320, 240, 0, true, 320},
                        {328, 240, 0, false, 0},
                        {640, 480, 1, true, 320},
                        {352, 288, 1, true, 352}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " half " + std::to_string(c.half));
    ServerHarness h(MakeSource(c.width, c.height));
    TestViewer v(h.port());
    ASSERT_TRUE(v.Expect(SRV_GREETING));
    v.Send(BuildSetParams({5, c.half, 15, 0}));
    if (!c.answered) {
      EXPECT_TRUE(NothingBeforeNextAnswer(v));
      v.Send(BuildGetFormat());  // no encoder: no format either
      EXPECT_TRUE(NothingBeforeNextAnswer(v));
      continue;
    }
    ASSERT_TRUE(v.Expect(SRV_PARAMS_SET));
    // A second set-up keeps the first encoder.
    v.Send(BuildSetParams({5, 0, 15, 0}));
    ASSERT_TRUE(v.Expect(SRV_PARAMS_SET));
    v.Send(BuildGetFormat());
    auto f = v.Expect(SRV_FORMAT);
    ASSERT_TRUE(f);
    auto format = DecodeStreamFormat(f->payload);
    ASSERT_TRUE(format);
    EXPECT_EQ(format->biWidth, c.format_width);
  }
}

TEST(StreamServer, ConnectionLimitRefusesBeyondItAndReusesFreedSlots) {
  struct Case {
    int limit, connections, accepted;
  };
  const Case cases[] = {{0, 2, 0}, {-3, 1, 0}, {16, 17, 16}, {65, 65, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    ServerHarness h(MakeSource(320, 240), {}, c.limit);
    std::vector<std::unique_ptr<TestViewer>> viewers;
    int greeted = 0;
    int closed = 0;
    for (int i = 0; i < c.connections; ++i) {
      viewers.push_back(std::make_unique<TestViewer>(h.port()));
      auto m = viewers.back()->Next(3000ms);
      if (m && m->code == SRV_GREETING) {
        ++greeted;
      } else if (viewers.back()->ClosedWithin(3000ms)) {
        ++closed;
      }
    }
    EXPECT_EQ(greeted, c.accepted);
    EXPECT_EQ(closed, c.connections - c.accepted);
    EXPECT_TRUE(WaitFor([&] { return h.refused() == c.connections - c.accepted; }));
    EXPECT_EQ(h.server().ClientCount(), c.accepted);
    if (c.accepted == 0) continue;
    // One leaves; the next comes in to its slot.
    viewers.front().reset();
    ASSERT_TRUE(WaitFor([&] { return h.server().ClientCount() == c.accepted - 1; }));
    TestViewer next(h.port());
    EXPECT_TRUE(next.Expect(SRV_GREETING, 3000ms));
    EXPECT_EQ(h.server().ClientCount(), c.accepted);
  }
}

TEST(StreamServer, LoginGate) {
  ServerHarness h(MakeSource(320, 240), testing::QuickRefusals());
  h.source().SetPassword(true, "secret");
  TestViewer v(h.port());
  ASSERT_TRUE(v.Expect(SRV_GREETING));
  // Before the login: no parameters, format or stream; the rest is answered.
  v.Send(BuildSetParams(kCif15));
  v.Send(BuildGetFormat());
  v.Send(BuildStartStream());
  v.Send(BuildSetEventOnly(0));
  auto m = v.Next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->code, SRV_EVENT_ONLY_SET);
  v.Send(BuildAskLogin());
  m = v.Next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->code, SRV_LOGIN_REQUIRED);
  EXPECT_EQ(m->payload, (std::vector<uint8_t>{1, 0, 0, 0}));

  // Logins that fail, each answered 0; what follows them is still understood.
  struct Login {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  auto with_length = [](uint32_t length, std::vector<uint8_t> payload) {
    std::vector<uint8_t> b{kMarker};
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(length >> (8 * i)));
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(REQ_LOGIN >> (8 * i)));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
  };
  const Login failures[] = {
      {"length 4, no password", with_length(4, {})},
      {"wrong password", *BuildLogin("secreT")},
      {"17 bytes (length 21)", *BuildLogin("secretsecretsecre")},
      {"secret and a NUL", with_length(11, {'s', 'e', 'c', 'r', 'e', 't', 0})},
  };
  for (const Login& l : failures) {
    SCOPED_TRACE(l.what);
    v.Send(l.bytes);
    auto r = v.Expect(SRV_LOGIN_RESULT);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->payload, (std::vector<uint8_t>{0, 0, 0, 0}));
  }
  EXPECT_TRUE(NothingBeforeNextAnswer(v));
  v.Send(*BuildLogin("secret"));
  auto r = v.Expect(SRV_LOGIN_RESULT);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->payload, (std::vector<uint8_t>{1, 0, 0, 0}));
  v.Send(BuildSetParams(kCif15));
  EXPECT_TRUE(v.Expect(SRV_PARAMS_SET));

  // A fifth refusal closes the connection.
  TestViewer guesser(h.port());
  ASSERT_TRUE(guesser.Expect(SRV_GREETING));
  for (int i = 0; i < 5; ++i) guesser.Send(BuildLogin("guess" + std::to_string(i)));
  EXPECT_TRUE(guesser.ClosedWithin(5000ms));
}

TEST(StreamServer, EmptyRequiredPasswordAdmitsNoLogin) {
  ServerHarness h(MakeSource(320, 240), testing::QuickRefusals());
  h.source().SetPassword(true, "");
  TestViewer v(h.port());
  ASSERT_TRUE(v.Expect(SRV_GREETING));
  for (const auto& login : {*BuildLogin(std::string(1, '\0')), *BuildLogin("x")}) {
    v.Send(login);
    auto r = v.Expect(SRV_LOGIN_RESULT);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->payload[0], 0);
  }
}

TEST(StreamServer, LoginDeadlineAndAccessChange) {
  StreamServerOptions options;
  options.login_deadline = 400ms;
  ServerHarness h(MakeSource(320, 240), options);
  const uint64_t first = h.source().SetPassword(true, "secret");
  TestViewer silent(h.port());
  TestViewer member(h.port());
  ASSERT_TRUE(member.SetUp(kCif15, "secret"));
  EXPECT_TRUE(silent.ClosedWithin(5000ms));
  ASSERT_TRUE(NextPicture(member));  // logged in: past the deadline and still served

  // The password changes: the member's admission no longer stands.
  const uint64_t second = h.source().SetPassword(true, "other");
  ASSERT_GT(second, first);
  h.server().OnAccessChanged(second);
  EXPECT_TRUE(member.ClosedWithin(5000ms));
  EXPECT_TRUE(WaitFor([&] { return h.server().ClientCount() == 0 && h.log().rows() == 0; }));
  EXPECT_TRUE(WaitFor([&] { return h.source().feed_releases() == 1; }));
}

TEST(StreamServer, EventOnlyViewerGetsIdleUntilTheEventThenPictures) {
  ServerHarness h(MakeSource(320, 240));
  TestViewer v(h.port());
  ASSERT_TRUE(v.SetUp({5, 0, 15, 1}));
  v.Send(BuildSetEventOnly(1));
  ASSERT_TRUE(v.Expect(SRV_IDLE));
  h.server().SetEventState(true);
  auto start = v.Expect(SRV_EVENT_START);
  ASSERT_TRUE(start);
  auto after = v.Next();
  while (after && after->code == SRV_IDLE) after = v.Next();  // idles sent before the notice
  ASSERT_TRUE(after);
  EXPECT_EQ(after->code, SRV_KEY_FRAME);
  h.server().SetEventState(false);
  auto end = v.Expect(SRV_EVENT_END);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->time, start->time);
  auto next = v.Next();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->code, SRV_IDLE);
}

// Pictures a viewer receives in `span`, and the median gap between them.
struct Rate {
  int pictures = 0;
  std::chrono::milliseconds median_gap{0};
};
Rate Measure(TestViewer& v, std::chrono::milliseconds span) {
  std::vector<testing::SteadyClock::time_point> arrivals;
  const auto end = testing::SteadyClock::now() + span;
  while (testing::SteadyClock::now() < end) {
    auto m = v.Next(std::chrono::duration_cast<std::chrono::milliseconds>(
        end - testing::SteadyClock::now() + 1ms));
    if (!m) break;
    if (IsPicture(m->code)) arrivals.push_back(testing::SteadyClock::now());
  }
  Rate r;
  r.pictures = static_cast<int>(arrivals.size());
  std::vector<std::chrono::milliseconds> gaps;
  for (size_t i = 1; i < arrivals.size(); ++i)
    gaps.push_back(
        std::chrono::duration_cast<std::chrono::milliseconds>(arrivals[i] - arrivals[i - 1]));
  if (!gaps.empty()) {
    std::nth_element(gaps.begin(), gaps.begin() + static_cast<long>(gaps.size() / 2), gaps.end());
    r.median_gap = gaps[gaps.size() / 2];
  }
  return r;
}

TEST(StreamServer, RatesAreBounded) {
  struct Case {
    int32_t rate;
    int min_pictures, max_pictures;  // in 3 s
  };
  // Rate 0 and -1 stream at 1 per second; 10^6 no faster than the station's feed.
  const Case cases[] = {{0, 2, 5}, {-1, 2, 5}, {1000000, 20, 3 * kDefaultMaxFrameRate + 4}};
  ServerHarness h(MakeSource(320, 240));
  std::vector<std::unique_ptr<TestViewer>> viewers;
  for (const Case& c : cases) {
    viewers.push_back(std::make_unique<TestViewer>(h.port()));
    ASSERT_TRUE(viewers.back()->SetUp({5, 0, c.rate, 0}));
  }
  for (size_t i = 0; i < viewers.size(); ++i) {
    ASSERT_TRUE(NextPicture(*viewers[i]));
  }
  // Measured at the same time, each viewer reading on a thread of its own.
  std::vector<Rate> rates(viewers.size());
  {
    std::vector<std::jthread> readers;
    for (size_t i = 0; i < viewers.size(); ++i)
      readers.emplace_back([&, i] { rates[i] = Measure(*viewers[i], 3000ms); });
  }
  for (size_t i = 0; i < viewers.size(); ++i) {
    SCOPED_TRACE(cases[i].rate);
    EXPECT_GE(rates[i].pictures, cases[i].min_pictures);
    EXPECT_LE(rates[i].pictures, cases[i].max_pictures);
  }
}

TEST(StreamServer, HostilePeersNeverHoldUpAWellBehavedViewer) {
  StreamServerOptions options;
  options.stall_timeout = 1500ms;
  ServerHarness h(MakeSource(352, 288), options, 32);
  TestViewer good(h.port());
  ASSERT_TRUE(good.SetUp(kCif15));
  ASSERT_TRUE(NextPicture(good));

  std::vector<std::unique_ptr<TestViewer>> hostile;
  auto add = [&] {
    hostile.push_back(std::make_unique<TestViewer>(h.port()));
    return hostile.back().get();
  };
  // Junk, and requests whose lengths fit no code.
  {
    TestViewer* p = add();
    std::vector<uint8_t> junk(20000);
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 131 + 7);
    p->Send(junk);
    for (uint32_t length : {0u, 1u, 3u, 5u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
      for (uint32_t code : {REQ_SET_PARAMS, REQ_LOGIN, REQ_GET_FORMAT, 0x12345678u}) {
        std::vector<uint8_t> b{kMarker};
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(length >> (8 * i)));
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(code >> (8 * i)));
        p->Send(b);
      }
    }
  }
  // A set-up sent a byte at a time, then never read: its pictures pile up until it is dropped.
  TestViewer* slow = add();
  {
    std::vector<uint8_t> all;
    for (const auto& m : {BuildAskLogin(), BuildSetParams(kCif15), BuildSetEventOnly(0),
                          BuildGetFormat(), BuildStartStream()})
      all.insert(all.end(), m.begin(), m.end());
    int small = 1024;  // a small receive buffer fills at once
    setsockopt(slow->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    for (uint8_t b : all) slow->Send(std::span<const uint8_t>(&b, 1));
  }
  // A viewer that resets in the middle of a picture.
  {
    TestViewer* p = add();
    ASSERT_TRUE(p->SetUp(kCif15));
    uint8_t part[100];
    [[maybe_unused]] auto n = recv(p->fd(), part, sizeof part, 0);
    p->Reset();
  }
  // A viewer that stops sending half-way through a request.
  {
    TestViewer* p = add();
    auto params = BuildSetParams(kCif15);
    p->Send(std::span<const uint8_t>(params).first(7));
    shutdown(p->fd(), SHUT_WR);
  }
  // Connections that do nothing at all.
  for (int i = 0; i < 5; ++i) add();

  const Rate r = Measure(good, 3000ms);
  EXPECT_GE(r.pictures, 15);  // 45 at 15 per second; the tolerance is for a loaded machine
  EXPECT_LE(r.median_gap, 200ms);
  EXPECT_GE(r.median_gap, 40ms);
  // The never-reading viewer goes once its socket has taken nothing for the stall time; the
  // others are served on.
  EXPECT_TRUE(slow->ClosedWithin(10000ms));
  EXPECT_TRUE(NextPicture(good));
}

TEST(StreamServer, SlowReaderLosesPicturesThenGetsAKeyPictureAndHoldsNobodyBack) {
  ServerHarness h(MakeSource(352, 288), {}, 32);
  h.source().SetNoisy(true);
  TestViewer good(h.port());
  ASSERT_TRUE(good.SetUp(kCif15));
  ASSERT_TRUE(NextPicture(good));
  TestViewer slow(h.port(), 4096);  // a small window: the server's buffers fill within a second
  ASSERT_TRUE(slow.SetUp(kCif15));
  const auto first = NextPicture(slow);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->code, SRV_KEY_FRAME);

  // The slow viewer reads nothing for a while (pictures pile up and are lost), then drains what
  // came; meanwhile the well-behaved viewer is measured.
  std::vector<uint32_t> drained;
  std::thread reader([&] {
    std::this_thread::sleep_for(2500ms);
    const auto end = testing::SteadyClock::now() + 1000ms;
    while (testing::SteadyClock::now() < end) {
      const auto m = NextPicture(slow, std::chrono::duration_cast<std::chrono::milliseconds>(
                                           end - testing::SteadyClock::now()));
      if (!m) break;
      drained.push_back(m->code);
    }
  });
  const Rate r = Measure(good, 3500ms);
  reader.join();

  EXPECT_GE(r.pictures, 20);  // 52 at 15 per second; the tolerance is for a loaded machine
  EXPECT_LE(r.median_gap, 200ms);
  // Fewer pictures reached the slow viewer than the other, and after the loss a key picture
  // (at quality 5 the regular key interval is 125 pictures, far beyond this run).
  EXPECT_LT(static_cast<int>(drained.size()) + 1, r.pictures);
  EXPECT_NE(std::find(drained.begin(), drained.end(), SRV_KEY_FRAME), drained.end());
}

}  // namespace
}  // namespace halv::server
