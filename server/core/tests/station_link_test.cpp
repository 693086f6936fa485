// CStationLink on its own: the block checks, the station's messages, the frame reads, the access
// generations and the search for the station, against a real shared frame buffer (written by a
// plain CSharedFrameBuffer standing in for the station, which hands its file over) and fake peers
// on a virtual clock; the hand-over itself also over the real message bus.
#include "server/core/station_link.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cerrno>

#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/media_subtype.h"
#include "common/server_link_messages.h"
#include "platform/message_bus.h"
#include "server/core/tests/fake_server_control.h"
#include "testing/fake_ports.h"
#include "testing/temp_dir.h"

namespace sl = halv::serverlink;
using halv::BitmapInfoHeader;
using halv::FrameStamp;
using halv::Guid;
using halv::testing_fakes::CallLog;
using halv::testing_fakes::FakeClock;
using halv::testing_fakes::FakePeers;
using halv::testing_fakes::FakeServerControl;
using halv::testing_fakes::FakeTaskLoop;

namespace {

BitmapInfoHeader Yuy2Header(int32_t width, int32_t height) {
  BitmapInfoHeader h;
  h.biWidth = width;
  h.biHeight = height;
  h.biBitCount = 16;
  h.biCompression = halv::MakeFourCC('Y', 'U', 'Y', '2');
  h.biSizeImage = static_cast<uint32_t>(width * height * 2);
  return h;
}

std::vector<uint8_t> FormatBytes(const BitmapInfoHeader& header, const Guid& subtype,
                                 std::vector<uint8_t> tail = {}) {
  return *FormatBlock::Encode(header, subtype, tail);
}

std::vector<uint8_t> PasswordBytes(std::string_view text) { return *PasswordBlock::Encode(text); }

class StationLinkTest : public halv::testing::IsolatedEnvTest {
 protected:
  StationLinkTest() {
    station_.emplace();
    EXPECT_EQ(station_->Create(0), 1);
    halv::StationLinkOptions options;
    options.peers = &peers_;
    options.loop = &loop_;
    options.clock = &clock_;
    options.give_up_after = std::chrono::seconds(60);  // a limit set, as [Castrelle] nStationWait
    link_.emplace(options, control_);
    EXPECT_EQ(link_->TakeBuffer(station_->ShareDescriptor()), 1);
  }
  ~StationLinkTest() override { link_.reset(); }

  // The station writes a block and "sends" the message that announces it.
  int Announce(uint32_t msg, std::span<const uint8_t> block, halv::WParam wParam = 1) {
    EXPECT_EQ(station_->Write(block, 0, 0), block.size());
    return link_->OnStationMessage(msg, wParam);
  }

  CallLog log_;
  FakeClock clock_{1'700'000'000};
  FakePeers peers_{log_};
  FakeTaskLoop loop_{log_, clock_};
  FakeServerControl control_;
  std::optional<CSharedFrameBuffer> station_;
  std::optional<CStationLink> link_;
};

// ---------------------------------------------------------------------------------------------
// Blocks

TEST(StationLinkBlocks, PasswordBlockTable) {
  struct Case {
    const char* what;
    std::vector<uint8_t> block;
    uint32_t again_delta;  // the second read gives a length this much larger
    std::optional<std::string> expected;
  };
  std::vector<uint8_t> bare = {0, 0, 0, 0};
  std::vector<uint8_t> three = {1, 0, 0};
  std::vector<uint8_t> unterminated = {3, 0, 0, 0, 'a', 'b', 'c'};
  const Case cases[] = {
      {"16 characters, 22 bytes", PasswordBytes("0123456789abcdef"), 0, "0123456789abcdef"},
      {"17 characters, 23 bytes", PasswordBytes("0123456789abcdefg"), 0, std::nullopt},
      {"empty, 6 bytes", PasswordBytes(""), 0, ""},
      {"a bare count, 4 bytes", bare, 0, ""},
      {"3 bytes", three, 0, std::nullopt},
      {"text up to the block's end", unterminated, 0, "abc"},
      {"a zero inside ends the text", PasswordBytes(std::string("ab\0cd", 5)), 0, "ab"},
      {"length changed between the reads", PasswordBytes("secret"), 1, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto size = static_cast<uint32_t>(c.block.size());
    EXPECT_EQ(halv::TakePasswordBlock(size, size + c.again_delta, c.block), c.expected) << c.what;
  }
}

TEST(StationLinkBlocks, FormatBlockTable) {
  const Guid yuy2 = halv::MEDIASUBTYPE_YUY2;
  const BitmapInfoHeader good = Yuy2Header(640, 480);
  BitmapInfoHeader long_header = good;
  long_header.biSize = 44;
  BitmapInfoHeader short_image = good;
  short_image.biSizeImage = 640 * 480 * 2 - 1;
  BitmapInfoHeader no_width = good;
  no_width.biWidth = 0;
  BitmapInfoHeader huge = good;
  huge.biWidth = 20000;
  huge.biSizeImage = 0xFFFFFFF0u;
  BitmapInfoHeader top_down = good;
  top_down.biHeight = -480;
  BitmapInfoHeader big_image = good;
  big_image.biSizeImage = 0x7FFFFFFFu;  // more than any shared frame buffer holds
  std::vector<uint8_t> guid_missing = FormatBytes(good, yuy2);
  guid_missing.resize(50);
  std::vector<uint8_t> size_lies = FormatBytes(good, yuy2);
  halv::PutU32(size_lies.data(), 48);  // biSize 48: the GUID would end past the 56 bytes
  std::vector<uint8_t> thirty_nine(39, 0);
  halv::PutU32(thirty_nine.data(), 23);

  struct Case {
    const char* what;
    std::vector<uint8_t> block;
    uint32_t again_delta;
    bool taken;
  };
  const Case cases[] = {
      {"640x480 YUY2", FormatBytes(good, yuy2), 0, true},
      {"a 44-byte header: the GUID at offset 44", FormatBytes(long_header, yuy2, {1, 2, 3, 4}), 0,
       true},
      {"top-down rows", FormatBytes(top_down, yuy2), 0, true},
      {"39 bytes", thirty_nine, 0, false},
      {"no room for the GUID", guid_missing, 0, false},
      {"biSize past the block", size_lies, 0, false},
      {"length changed between the reads", FormatBytes(good, yuy2), 4, false},
      {"biSizeImage short of a frame", FormatBytes(short_image, yuy2), 0, false},
      {"width 0", FormatBytes(no_width, yuy2), 0, false},
      {"sides past the limits", FormatBytes(huge, yuy2), 0, false},
      {"biSizeImage past any buffer", FormatBytes(big_image, yuy2), 0, false},
      {"a compressed subtype", FormatBytes(good, halv::MEDIASUBTYPE_MJPG), 0, false},
  };
  for (const Case& c : cases) {
    const auto size = static_cast<uint32_t>(c.block.size());
    const auto format = halv::TakeFormatBlock(size, size + c.again_delta, c.block);
    EXPECT_EQ(format.has_value(), c.taken) << c.what;
    if (format) {
      EXPECT_EQ(format->subtype, yuy2) << c.what;
    }
  }
  // The GUID is found by biSize, not at offset 40.
  const auto format = halv::TakeFormatBlock(60, 60, FormatBytes(long_header, yuy2, {9, 9, 9, 9}));
  ASSERT_TRUE(format);
  EXPECT_EQ(format->subtype, yuy2);
  EXPECT_EQ(format->header.biSize, 44u);
}

TEST_F(StationLinkTest, PasswordReadThroughTheBufferIsWipedAndABadBlockLocksEveryoneOut) {
  EXPECT_EQ(Announce(sl::WM_PASSWORD_BLOCK_READY, PasswordBytes("0123456789abcdef")), 1);
  EXPECT_TRUE(link_->PasswordRequired());
  EXPECT_TRUE(link_->CheckLogin("0123456789abcdef"));
  EXPECT_EQ(station_->Read(), 0u) << "the password does not stay in shared memory";
  const uint64_t before = link_->AccessGeneration();

  // 23 bytes (17 bytes of text, as "päßwörter1" makes): the block is refused and the old password
  // goes with it, so neither the old nor the new one logs in; the flag is taken all the same.
  EXPECT_EQ(Announce(sl::WM_PASSWORD_BLOCK_READY, PasswordBytes("0123456789abcdefg")), 1);
  EXPECT_TRUE(link_->PasswordRequired());
  EXPECT_EQ(link_->ReadPassword(true), 0) << "the block is 23 bytes";
  EXPECT_FALSE(link_->CheckLogin("0123456789abcdef"));
  EXPECT_FALSE(link_->CheckLogin("0123456789abcdefg"));
  EXPECT_FALSE(link_->CheckLogin(""));
  // Viewers admitted under the old password are dropped.
  EXPECT_GT(link_->AccessGeneration(), before);

  // A good block afterwards opens the door again.
  EXPECT_EQ(Announce(sl::WM_PASSWORD_BLOCK_READY, PasswordBytes("new one")), 1);
  EXPECT_TRUE(link_->CheckLogin("new one"));
  // Without protection anyone is admitted, whatever the block held.
  EXPECT_EQ(Announce(sl::WM_PASSWORD_BLOCK_READY, PasswordBytes("0123456789abcdefg"), 0), 1);
  EXPECT_FALSE(link_->PasswordRequired());
  EXPECT_TRUE(link_->CheckLogin("anything"));
}

TEST_F(StationLinkTest, FormatReadThroughTheBufferReachesTheCoreAndABadOneIsIgnored) {
  Announce(sl::WM_FORMAT_BLOCK_READY, FormatBytes(Yuy2Header(320, 240), halv::MEDIASUBTYPE_YUY2));
  EXPECT_EQ(control_.Take(), std::vector<std::string>{"SetSourceFormat 320x240"});
  BitmapInfoHeader bad = Yuy2Header(640, 480);
  bad.biSizeImage = 1000;
  Announce(sl::WM_FORMAT_BLOCK_READY, FormatBytes(bad, halv::MEDIASUBTYPE_YUY2));
  EXPECT_TRUE(control_.Take().empty());
  ASSERT_TRUE(link_->SourceFormat());
  EXPECT_EQ(link_->SourceFormat()->header.biWidth, 320);
}

// ---------------------------------------------------------------------------------------------
// The station's messages

TEST_F(StationLinkTest, MessageTable) {
  struct Step {
    uint32_t msg;
    halv::WParam wParam;
    bool listening_before;
    std::vector<std::string> calls;
  };
  const Step steps[] = {
      {sl::WM_SET_SERVER_PORT, 8181, false, {"SetPort 8181"}},
      {sl::WM_SET_CONNECTION_LIMIT, 16, false, {"SetConnectionLimit 16"}},
      {sl::WM_MOTION_EVENT_STATE, 1, false, {"SetEventState 1"}},
      {sl::WM_MOTION_EVENT_STATE, 0, false, {"SetEventState 0"}},
      // Disabled: neither start nor stop does anything, even with a listener running.
      {sl::WM_START_LISTENING, 0, false, {}},
      {sl::WM_STOP_LISTENING, 0, true, {}},
      {sl::WM_SET_SERVER_ENABLED, 1, false, {}},
      {sl::WM_START_LISTENING, 0, false, {"StartListening"}},
      {sl::WM_STOP_LISTENING, 0, true, {"StopListening"}},
      {sl::WM_STOP_LISTENING, 0, false, {}},  // enabled but not listening
      {sl::WM_SET_SERVER_ENABLED, 0, false, {}},
      {sl::WM_START_LISTENING, 0, false, {}},
  };
  for (const Step& s : steps) {
    control_.SetListening(s.listening_before);
    EXPECT_EQ(link_->OnStationMessage(s.msg, s.wParam), 1) << s.msg;
    EXPECT_EQ(control_.Take(), s.calls) << "message " << s.msg << " wParam " << s.wParam;
  }
  EXPECT_EQ(link_->OnStationMessage(sl::WM_SERVER_HELLO, 0), 0) << "not a station message";
}

TEST_F(StationLinkTest, FeedRequestsAndReleasesIncludingAClientBetweenReleaseAndStop) {
  const std::string need = "Post TOstravan 1055", none = "Post TOstravan 1056";
  link_->ReleaseFeed();
  EXPECT_EQ(log_, CallLog{none}) << "released even when not fed";
  log_.clear();

  link_->RequestFeed();
  link_->OnStationMessage(sl::WM_FEED_STARTED, 1);
  EXPECT_TRUE(link_->IsFed());
  link_->RequestFeed();  // a second client: frames come already
  EXPECT_EQ(log_, CallLog{need});
  log_.clear();

  // The last client leaves; before the station's answer a new client comes.
  link_->ReleaseFeed();
  link_->RequestFeed();
  EXPECT_EQ(log_, CallLog{none}) << "still fed: no request yet";
  link_->OnStationMessage(sl::WM_FEED_STOPPED, 1);
  EXPECT_FALSE(link_->IsFed());
  EXPECT_EQ(log_, (CallLog{none, need})) << "the waiting client asks again";
  log_.clear();

  // Without a client waiting, a stop asks nothing.
  link_->OnStationMessage(sl::WM_FEED_STARTED, 1);
  link_->ReleaseFeed();
  link_->OnStationMessage(sl::WM_FEED_STOPPED, 1);
  EXPECT_EQ(log_, CallLog{none});
}

// ---------------------------------------------------------------------------------------------
// Frames

TEST_F(StationLinkTest, FramesTakenOnlyAtTheSourceSizeAndWhenNew) {
  std::vector<uint8_t> frame(1000);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(station_->Write(frame, 100, 3), frame.size());
  std::vector<uint8_t> out(1000, 0);
  FrameStamp last;
  EXPECT_EQ(link_->ReadFrame(out, last), 0u) << "not fed: nothing";
  link_->OnStationMessage(sl::WM_FEED_STARTED, 1);

  struct Step {
    size_t capacity;
    FrameStamp last;
    uint32_t expected;
  };
  const Step steps[] = {
      {1000, {0, 0}, 1000},    // (0, 0) takes any frame
      {1000, {100, 3}, 0},     // the same stamps: no new frame
      {1000, {100, 2}, 1000},  // another number in the same second
      {1000, {99, 3}, 1000},   // another second
      {999, {0, 0}, 0},        // not the source size (the station changed its format)
      {1001, {0, 0}, 0},
  };
  for (const Step& s : steps) {
    std::vector<uint8_t> dst(s.capacity, 0);
    FrameStamp stamp = s.last;
    EXPECT_EQ(link_->ReadFrame(dst, stamp), s.expected) << s.capacity << " " << s.last.second;
    if (s.expected != 0) {
      EXPECT_EQ(dst, frame);
      EXPECT_EQ(stamp.second, 100u);
      EXPECT_EQ(stamp.sequence, 3u);
    } else {
      EXPECT_EQ(stamp.second, s.last.second) << "the caller's stamps stay";
      EXPECT_EQ(dst, std::vector<uint8_t>(s.capacity, 0)) << "nothing copied";
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Access

TEST_F(StationLinkTest, SessionsLoseTheirRightWhenThePasswordChangesOrBecomesRequired) {
  struct Step {
    bool required;
    const char* password;
    bool revokes;
  };
  const Step steps[] = {
      {false, "", false},      // nothing required, as at the start
      {true, "alpha", true},   // sessions admitted without a password must go
      {true, "alpha", false},  // the station says the same again (a new hello)
      {true, "beta", true},    // a new password
      {false, "beta", false},  // no longer required: nobody loses anything
      {false, "gamma", false},
      {true, "gamma", true},  // required again, with a password nobody logged in with
  };
  uint64_t generation = link_->AccessGeneration();
  for (const Step& s : steps) {
    Announce(sl::WM_PASSWORD_BLOCK_READY, PasswordBytes(s.password), s.required ? 1 : 0);
    const auto calls = control_.Take();
    if (s.revokes) {
      ++generation;
      EXPECT_EQ(calls, std::vector<std::string>{"OnAccessChanged " + std::to_string(generation)})
          << s.password;
    } else {
      EXPECT_TRUE(calls.empty()) << s.password;
    }
    EXPECT_EQ(link_->AccessGeneration(), generation);
  }
}

TEST_F(StationLinkTest, LoginComparesTheWholePassword) {
  struct Case {
    bool required;
    const char* password;
    std::string candidate;
    bool admitted;
  };
  const Case cases[] = {
      {false, "", "anything", true},
      {true, "", "", false},  // required but empty: nobody gets in
      {true, "", std::string(1, '\0'), false},
      {true, "abc", "abc", true},
      {true, "abc", std::string("abc\0", 4), false},
      {true, "abc", "ab", false},
      {true, "abc", "abd", false},
      {true, "abc", "ABC", false},
  };
  for (const Case& c : cases) {
    Announce(sl::WM_PASSWORD_BLOCK_READY, PasswordBytes(c.password), c.required ? 1 : 0);
    const auto admitted = link_->CheckLogin(c.candidate);
    EXPECT_EQ(admitted.has_value(), c.admitted) << c.password << " / " << c.candidate.size();
    if (admitted) {
      EXPECT_EQ(*admitted, link_->AccessGeneration());
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Finding the station

TEST_F(StationLinkTest, SearchesEverySecondAndReportsTheTimeAwayAgainstTheLimit) {
  EXPECT_EQ(halv::ClampStationWait(60).count(), 60);
  EXPECT_EQ(halv::ClampStationWait(0).count(), 0);
  EXPECT_EQ(halv::ClampStationWait(3).count(), 0);
  EXPECT_EQ(halv::ClampStationWait(999999).count(), 0);
  EXPECT_EQ(halv::ClampStationWait(-5).count(), 0);
  // Unless told otherwise, the link never gives up on its station.
  EXPECT_EQ(halv::StationLinkOptions{}.give_up_after.count(), 0);

  link_->Start();
  EXPECT_TRUE(loop_.HasTimer(CStationLink::kSearchTimerId));
  EXPECT_EQ(loop_.TimerPeriodMs(CStationLink::kSearchTimerId), 1000);
  control_.Take();
  loop_.Advance(59'000);
  auto calls = control_.Take();
  ASSERT_EQ(calls.size(), 59u);
  EXPECT_EQ(calls.front(), "OnStationGone 1");
  EXPECT_EQ(calls.back(), "OnStationGone 59");
  loop_.Advance(1000);
  EXPECT_EQ(control_.Take(), std::vector<std::string>{"OnStationGone 60 past"});

  // The station comes: hello; it goes: the feed is forgotten; it comes back: hello and, with
  // clients still waiting, a request for frames.
  log_.clear();
  peers_.present.insert("TOstravan");
  loop_.Advance(1000);
  EXPECT_EQ(log_, CallLog{"Post TOstravan 1057"});
  EXPECT_TRUE(link_->IsStationConnected());
  EXPECT_TRUE(control_.Take().empty()) << "the first find is no return";
  link_->RequestFeed();
  link_->OnStationMessage(sl::WM_FEED_STARTED, 1);
  log_.clear();

  peers_.present.clear();
  loop_.Advance(1000);
  EXPECT_FALSE(link_->IsStationConnected());
  EXPECT_FALSE(link_->IsFed());
  EXPECT_EQ(control_.Take(), std::vector<std::string>{"OnStationLost"});
  loop_.Advance(2000);
  EXPECT_EQ(control_.Take(), (std::vector<std::string>{"OnStationGone 1", "OnStationGone 2"}));

  peers_.present.insert("TOstravan");
  loop_.Advance(1000);
  EXPECT_EQ(log_, (CallLog{"Post TOstravan 1057", "Post TOstravan 1055"}));
  EXPECT_EQ(control_.Take(), std::vector<std::string>{"OnStationBack"});
}

// A station that comes back to a listening server configures it again (stop, port, limit, enabled,
// start): with nothing changed the viewers kept while it was away stay; a station that no longer
// wants a server still stops it. A station seen for the first time configures as always.
TEST_F(StationLinkTest, AStationThatComesBackKeepsTheViewersUnlessItWantsNoServer) {
  struct Case {
    bool enabled;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {true, {"SetPort 8181", "StartListening"}},
      {false, {"SetPort 8181", "StopListening"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.enabled ? "enabled" : "disabled");
    peers_.present.insert("TOstravan");
    link_->Start();
    link_->OnStationMessage(sl::WM_SET_SERVER_ENABLED, 1);
    control_.SetListening(true);
    peers_.present.clear();
    loop_.Advance(1000);
    peers_.present.insert("TOstravan");
    loop_.Advance(1000);
    control_.Take();
    link_->OnStationMessage(sl::WM_STOP_LISTENING, 0);
    link_->OnStationMessage(sl::WM_SET_SERVER_PORT, 8181);
    link_->OnStationMessage(sl::WM_SET_SERVER_ENABLED, c.enabled ? 1 : 0);
    link_->OnStationMessage(sl::WM_START_LISTENING, 0);
    EXPECT_EQ(control_.Take(), c.calls);
    // Later configurations stop first again.
    control_.SetListening(true);
    link_->OnStationMessage(sl::WM_SET_SERVER_ENABLED, 1);
    link_->OnStationMessage(sl::WM_STOP_LISTENING, 0);
    EXPECT_EQ(control_.Take(), std::vector<std::string>{"StopListening"});
    loop_.KillTimer(CStationLink::kSearchTimerId);
  }
}

// A station that comes back is found twice when the search finds its window before its start
// announcement (a stopped feed with wParam 0) arrives: it is greeted twice and configures twice,
// the two configurations arriving after each other or interleaved. Neither drops the viewers.
TEST_F(StationLinkTest, AStationGreetedTwiceOnItsReturnKeepsTheViewersThroughBothConfigurations) {
  const auto configure_stop = [this] { link_->OnStationMessage(sl::WM_STOP_LISTENING, 0); };
  const auto configure_rest = [this] {
    link_->OnStationMessage(sl::WM_SET_SERVER_PORT, 8181);
    link_->OnStationMessage(sl::WM_SET_SERVER_ENABLED, 1);
    link_->OnStationMessage(sl::WM_START_LISTENING, 0);
  };
  struct Case {
    const char* order;
    bool interleaved;
  };
  for (const Case c : {Case{"one after the other", false}, Case{"interleaved", true}}) {
    SCOPED_TRACE(c.order);
    peers_.present.insert("TOstravan");
    link_->Start();
    link_->OnStationMessage(sl::WM_SET_SERVER_ENABLED, 1);
    control_.SetListening(true);
    peers_.present.clear();
    loop_.Advance(1000);
    peers_.present.insert("TOstravan");
    loop_.Advance(1000);                              // found by the search: greeted
    link_->OnStationMessage(sl::WM_FEED_STOPPED, 0);  // its announcement: greeted again
    control_.Take();
    configure_stop();
    if (c.interleaved) configure_stop();
    configure_rest();
    if (!c.interleaved) configure_stop();
    configure_rest();
    for (const std::string& call : control_.Take()) EXPECT_NE(call, "StopListening");
    // A later configuration of the same station stops as always.
    configure_stop();
    EXPECT_EQ(control_.Take(), std::vector<std::string>{"StopListening"});
    loop_.KillTimer(CStationLink::kSearchTimerId);
  }
}

TEST_F(StationLinkTest, AFailedListenerIsToldToAConnectedStationOnly) {
  link_->ReportListenFailed(81, EACCES);
  EXPECT_TRUE(log_.empty()) << "no station yet";
  peers_.present.insert("TOstravan");
  link_->Start();
  log_.clear();
  link_->ReportListenFailed(81, EACCES);
  EXPECT_EQ(log_, CallLog{"Post TOstravan 1059"});
  EXPECT_EQ(peers_.last_post_params, (std::pair<halv::WParam, halv::LParam>{81, EACCES}));
  loop_.KillTimer(CStationLink::kSearchTimerId);
}

// ---------------------------------------------------------------------------------------------
// The station's buffer handed over

// The station's hand-over as the bus carries it to the server's endpoint; none without answer.
std::optional<int64_t> HandOverOnTheBus(int fd) {
  halv::BusMessage message;
  message.msg = sl::WM_FRAME_BUFFER_HANDOVER;
  const int descriptors[] = {fd};
  return halv::SendBusMessageWithDescriptors(sl::kServerClass, message, descriptors,
                                             std::chrono::milliseconds(5000));
}

TEST_F(StationLinkTest, TheBufferHandedOverOnTheBusIsCheckedAndReadUntilARefusal) {
  auto endpoint = halv::BusEndpoint::Claim(sl::kServerClass);
  ASSERT_TRUE(endpoint);
  endpoint->AcceptOnly(sl::ServerMessagesFromStation());
  endpoint->TakeDescriptors(sl::WM_FRAME_BUFFER_HANDOVER, sl::kHandOverDescriptors);
  // Only the hand-over goes to the link from the bus's thread; the test drives the rest.
  endpoint->SetHandler([this](const halv::BusMessage& m) -> int64_t {
    return m.msg == sl::WM_FRAME_BUFFER_HANDOVER ? link_->TakeHandOver(m.descriptors) : 0;
  });
  halv::BusLoopThread loop(*endpoint);
  const auto password_read = [this](std::string_view password) {
    return Announce(sl::WM_PASSWORD_BLOCK_READY, PasswordBytes(password)) == 1 &&
           link_->CheckLogin(password).has_value();
  };
  ASSERT_TRUE(password_read("first"));

  // The station ends: the link keeps the buffer it holds.
  peers_.present.insert("TOstravan");
  link_->Start();
  peers_.present.clear();
  loop_.Advance(1000);
  ASSERT_FALSE(link_->IsStationConnected());
  EXPECT_TRUE(link_->IsOpen());

  // The next station's buffer arrives on the bus; what it writes is what the link reads.
  CSharedFrameBuffer next;
  ASSERT_EQ(next.Create(1280 * 720 * 2), 1);
  EXPECT_EQ(HandOverOnTheBus(next.ShareDescriptor().get()), 1);
  EXPECT_EQ(link_->MappingSize(), 1280u * 720 * 2 + 12);
  station_.reset();
  station_.emplace();  // the old one's writes go nowhere the link reads from
  ASSERT_EQ(next.Write(PasswordBytes("second"), 0, 0), 12u);
  EXPECT_EQ(link_->OnStationMessage(sl::WM_PASSWORD_BLOCK_READY, 1), 1);
  EXPECT_TRUE(link_->CheckLogin("second"));

  // Files that are no sealed buffer are refused: the buffer held stays mapped, but nothing is
  // read from it until a good hand-over comes (the station wrote its block elsewhere), so no login
  // passes meanwhile.
  halv::UniqueFd unsealed(::memfd_create("unsealed", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  ASSERT_EQ(ftruncate(unsealed.get(), 1 << 20), 0);
  halv::UniqueFd device(::open("/dev/zero", O_RDWR | O_CLOEXEC));
  for (const int refused : {unsealed.get(), device.get()}) {
    EXPECT_EQ(HandOverOnTheBus(refused), 0);
    EXPECT_EQ(link_->MappingSize(), 1280u * 720 * 2 + 12);
    ASSERT_EQ(next.Write(PasswordBytes("third"), 0, 0), 11u);
    EXPECT_EQ(link_->OnStationMessage(sl::WM_PASSWORD_BLOCK_READY, 1), 1);
    EXPECT_FALSE(link_->CheckLogin("third"));
    EXPECT_FALSE(link_->CheckLogin("second"));
    ASSERT_EQ(next.Write(PasswordBytes("third"), 0, 0), 11u);
    EXPECT_EQ(HandOverOnTheBus(next.ShareDescriptor().get()), 1);
    EXPECT_EQ(link_->OnStationMessage(sl::WM_PASSWORD_BLOCK_READY, 1), 1);
    EXPECT_TRUE(link_->CheckLogin("third"));
  }
  // A hand-over that carries no descriptor is refused the same way.
  halv::BusMessage bare;
  bare.msg = sl::WM_FRAME_BUFFER_HANDOVER;
  EXPECT_EQ(halv::SendBusMessage(sl::kServerClass, bare, std::chrono::milliseconds(5000)), 0);
  EXPECT_EQ(link_->OnStationMessage(sl::WM_PASSWORD_BLOCK_READY, 1), 1);
  EXPECT_FALSE(link_->CheckLogin("third"));
  loop_.KillTimer(CStationLink::kSearchTimerId);
}

}  // namespace
