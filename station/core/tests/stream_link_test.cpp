// CStreamLink against recorded peers and a real shared frame buffer read back as the server would
// (it takes the descriptor the link hands over): what goes to the server for each of its
// messages, the configuration's order, the hand-over of the buffer, the blocks, and the feed's
// limits.
#include "station/core/stream_link.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <string>
#include <vector>

#include "common/media_subtype.h"
#include "common/server_link_messages.h"
#include "common/shared_blocks.h"
#include "station/core/station_ids.h"
#include "testing/temp_dir.h"

namespace ids = halv::ostravane;

namespace {

using Calls = std::vector<std::string>;

// The bus as the link reaches it: every post and send recorded with its wParam.
class RecordingPeers : public halv::IPeers {
 public:
  bool FindWindow(std::string_view) override { return server_runs; }
  bool PostMessage(std::string_view cls, uint32_t msg, halv::WParam w, halv::LParam) override {
    calls.push_back("Post " + std::string(cls) + " " + std::to_string(msg) + " " +
                    std::to_string(w));
    return server_runs;
  }
  std::optional<halv::LResult> SendMessage(std::string_view cls, uint32_t msg, halv::WParam w,
                                           halv::LParam) override {
    calls.push_back("Send " + std::string(cls) + " " + std::to_string(msg) + " " +
                    std::to_string(w));
    if (on_send) on_send(msg);
    return server_runs ? std::optional<halv::LResult>(1) : std::nullopt;
  }
  // Only the buffer's hand-over carries descriptors; it is recorded as "Hand over".
  std::optional<halv::LResult> SendMessageWithDescriptors(
      std::string_view cls, uint32_t msg, std::span<const int> descriptors) override {
    if (cls != "TCastrelle" || msg != halv::serverlink::WM_FRAME_BUFFER_HANDOVER ||
        descriptors.size() != 1) {
      calls.push_back("Unexpected descriptors");
      return std::nullopt;
    }
    calls.push_back("Hand over");
    if (!server_runs) return std::nullopt;
    return on_hand_over ? on_hand_over(descriptors[0]) : 0;
  }
  bool ShowWindow(std::string_view cls) override {
    calls.push_back("Show " + std::string(cls));
    return true;
  }
  Calls Take() { return std::exchange(calls, {}); }

  bool server_runs = true;
  Calls calls;
  std::function<void(uint32_t)> on_send;  // the server reading the block it was told of
  // The server's answer to a hand-over.
  std::function<halv::LResult(int fd)> on_hand_over;
};

std::string P(uint32_t msg, int w = 0) {
  return "Post TCastrelle " + std::to_string(msg) + " " + std::to_string(w);
}
// The buffer's descriptor handed to the server.
const std::string H = "Hand over";
std::string S(uint32_t msg, int w) {
  return "Send TCastrelle " + std::to_string(msg) + " " + std::to_string(w);
}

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

class StreamLinkTest : public halv::testing::IsolatedEnvTest {
 protected:
  StreamLinkTest() {
    server_.emplace();
    StreamLinkPorts ports;
    ports.peers = &peers_;
    ports.post_configure = [this] { calls_.push_back("configure"); };
    ports.switch_feed = [this](bool on) { calls_.push_back(on ? "feed on" : "feed off"); };
    ports.log = [this](std::string_view line) { calls_.push_back("log " + std::string(line)); };
    ports.show_listen_failed = [this](int port, int error) {
      calls_.push_back("box " + std::to_string(port) + " " + std::to_string(error));
    };
    ports.show_password_unusable = [this](std::string_view text) {
      calls_.push_back("password box " + std::string(text));
    };
    link_.emplace(std::move(ports));
    // The server takes a copy of the descriptor, as the bus gives it one.
    peers_.on_hand_over = [this](int fd) -> halv::LResult {
      struct stat st {};
      if (fstat(fd, &st) == 0) handed_inodes_.push_back(st.st_ino);
      return take_hand_over_ && server_->Adopt(halv::UniqueFd(::dup(fd))) == 1 ? 1 : 0;
    };
    // What the server would read inside its handler of the two sent messages.
    peers_.on_send = [this](uint32_t) {
      std::vector<uint8_t> block(server_->Read());
      server_->Read(block);
      server_->Wipe();
      blocks_.push_back(std::move(block));
    };
  }
  ~StreamLinkTest() override { link_.reset(); }

  void Hello() {
    link_->OnServerMessage(ids::WM_SERVER_HELLO, 0, 0);
    peers_.Take();
    calls_.clear();
    blocks_.clear();
  }

  RecordingPeers peers_;
  bool take_hand_over_ = true;
  std::vector<ino_t> handed_inodes_;
  Calls calls_;
  std::vector<std::vector<uint8_t>> blocks_;
  std::optional<CSharedFrameBuffer> server_;  // reads as the server would
  std::optional<CStreamLink> link_;
};

TEST_F(StreamLinkTest, NothingGoesToTheServerBeforeItsHello) {
  link_->SetVideoFormat(Yuy2(320, 240));
  link_->SetPassword(true, "pw");
  link_->ConfigureServer(81, 16, true);
  link_->SendMotionStart();
  link_->SendEnabled(false);
  EXPECT_TRUE(peers_.Take().empty());
  EXPECT_FALSE(link_->ServerKnown());
}

TEST_F(StreamLinkTest, EachServerMessageGetsItsAnswer) {
  link_->SetVideoFormat(Yuy2(320, 240));
  link_->SetPassword(true, "pw");
  calls_.clear();
  struct Step {
    uint32_t msg;
    Calls peers;
    Calls effects;
  };
  const Step steps[] = {
      // Hello: the configuration is queued to the frame, the password goes at once.
      {ids::WM_SERVER_HELLO, {H, S(ids::WM_PASSWORD_BLOCK_READY, 1)}, {"configure"}},
      // A client: the feed starts with the format block, in the buffer the server holds.
      {ids::WM_SERVER_NEED_FRAMES,
       {S(ids::WM_FORMAT_BLOCK_READY, 1), P(ids::WM_FEED_STARTED, 1)},
       {"feed on"}},
      // Again while feeding: not restarted, answered all the same.
      {ids::WM_SERVER_NEED_FRAMES, {P(ids::WM_FEED_STARTED, 1)}, {}},
      {ids::WM_SERVER_NO_CLIENTS, {P(ids::WM_FEED_STOPPED, 1)}, {"feed off"}},
      // Again while stopped: answered all the same.
      {ids::WM_SERVER_NO_CLIENTS, {P(ids::WM_FEED_STOPPED, 1)}, {}},
      // A restarted server's hello: buffer, password and configuration again.
      {ids::WM_SERVER_HELLO, {H, S(ids::WM_PASSWORD_BLOCK_READY, 1)}, {"configure"}},
  };
  for (const Step& s : steps) {
    EXPECT_TRUE(link_->OnServerMessage(s.msg, 0, 0)) << s.msg;
    EXPECT_EQ(peers_.Take(), s.peers) << s.msg;
    EXPECT_EQ(std::exchange(calls_, {}), s.effects) << s.msg;
  }
  EXPECT_FALSE(link_->OnServerMessage(ids::WM_CLOSE, 0, 0));
  EXPECT_FALSE(link_->OnServerMessage(ids::WM_FEED_STARTED, 0, 0)) << "the server's own message";
}

TEST_F(StreamLinkTest, TheConfigurationGoesInItsOrderAndTheSingleMessagesCarryTheirValues) {
  link_->SetVideoFormat(Yuy2(320, 240));
  Hello();
  link_->ConfigureServer(8181, 7, true);
  EXPECT_EQ(peers_.Take(),
            (Calls{P(ids::WM_STOP_LISTENING), P(ids::WM_SET_SERVER_PORT, 8181),
                   P(ids::WM_SET_CONNECTION_LIMIT, 7), S(ids::WM_FORMAT_BLOCK_READY, 1),
                   P(ids::WM_SET_SERVER_ENABLED, 1), P(ids::WM_START_LISTENING)}));
  ASSERT_EQ(blocks_.size(), 1u);
  const auto format = FormatBlock::Decode(blocks_[0]);
  ASSERT_TRUE(format);
  EXPECT_EQ(blocks_[0].size(), 56u);
  EXPECT_EQ(format->header.biWidth, 320);
  EXPECT_EQ(format->subtype, halv::MEDIASUBTYPE_YUY2);

  link_->SendMotionStart();
  link_->SendMotionEnd();
  link_->SendEnabled(false);
  link_->SendPort(82);
  link_->SendConnectionLimit(3);
  link_->SendStartListening();
  link_->ShowServerWindow();
  EXPECT_EQ(
      peers_.Take(),
      (Calls{P(ids::WM_MOTION_EVENT_STATE, 1), P(ids::WM_MOTION_EVENT_STATE, 0),
             P(ids::WM_SET_SERVER_ENABLED, 0), P(ids::WM_SET_SERVER_PORT, 82),
             P(ids::WM_SET_CONNECTION_LIMIT, 3), P(ids::WM_START_LISTENING), "Show TCastrelle"}));
}

TEST_F(StreamLinkTest, PasswordBlocksAsTheServerReadsThem) {
  link_->SetVideoFormat(Yuy2(320, 240));
  Hello();
  struct Case {
    bool required;
    std::string password;
    size_t size;
  };
  const Case cases[] = {{true, "", 6}, {false, "", 6}, {true, "0123456789abcdef", 22}};
  for (const Case& c : cases) {
    link_->SetPassword(c.required, c.password);
    EXPECT_EQ(peers_.Take(), (Calls{S(ids::WM_PASSWORD_BLOCK_READY, c.required ? 1 : 0)}));
    ASSERT_EQ(blocks_.size(), 1u);
    EXPECT_EQ(blocks_[0].size(), c.size);
    EXPECT_EQ(PasswordBlock::Decode(blocks_[0]), c.password);
    blocks_.clear();
  }
}

// 16 bytes is the server's limit, not 16 characters: a password of letters outside ASCII that
// would not fit goes as an empty one, so with the protection on the server refuses every login
// rather than keeping the old password; the user hears of it once per change.
TEST_F(StreamLinkTest, APasswordTooLongInBytesFailsClosedAndIsReported) {
  link_->SetVideoFormat(Yuy2(320, 240));
  Hello();
  peers_.Take();
  calls_.clear();
  const std::string sixteen_bytes =
      "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f"
      "abcdefgh";  // "äöüß" + 8
  const std::string nine_letters =
      "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f"
      "abcde";  // 9 letters, 13 bytes
  const std::string seventeen_bytes =
      "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f"
      "abcdefghi";  // 13 letters
  struct Case {
    const char* what;
    bool required;
    std::string password;
    std::string published;
    bool told;
  };
  const Case cases[] = {
      {"16 bytes fit", true, sixteen_bytes, sixteen_bytes, false},
      {"9 letters in 13 bytes fit", true, nine_letters, nine_letters, false},
      {"17 bytes: none goes, the user is told", true, seventeen_bytes, "", true},
      {"without protection: none goes, nothing to tell", false, seventeen_bytes, "", false},
  };
  for (const Case& c : cases) {
    link_->SetPassword(c.required, c.password);
    EXPECT_EQ(peers_.Take(), (Calls{S(ids::WM_PASSWORD_BLOCK_READY, c.required ? 1 : 0)}))
        << c.what;
    ASSERT_EQ(blocks_.size(), 1u) << c.what;
    EXPECT_EQ(PasswordBlock::Decode(blocks_[0]), c.published) << c.what;
    blocks_.clear();
    const std::string text = PasswordUnusableText(c.password.size());
    const Calls told = c.told ? Calls{"log " + text, "password box " + text} : Calls{};
    EXPECT_EQ(calls_, told) << c.what;
    calls_.clear();
  }
  EXPECT_NE(PasswordUnusableText(17).find("17 bytes"), std::string::npos);
}

// One buffer per station run: a larger format grows it in place, so the server keeps the file it
// was handed once per hello, and what it reads follows the growth.
TEST_F(StreamLinkTest, OneHandOverPerHelloAlsoAfterALargerFormat) {
  link_->SetVideoFormat(Yuy2(320, 240));
  Hello();
  ASSERT_EQ(handed_inodes_.size(), 1u);
  ASSERT_EQ(link_->SetVideoFormat(Yuy2(1280, 720)), 1);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(link_->PublishFormat(), 1);
    EXPECT_EQ(peers_.Take(), (Calls{S(ids::WM_FORMAT_BLOCK_READY, 1)}));
  }
  ASSERT_EQ(blocks_.size(), 2u);
  EXPECT_EQ(FormatBlock::Decode(blocks_[1])->header.biWidth, 1280);
  link_->OnServerMessage(ids::WM_SERVER_HELLO, 0, 0);
  EXPECT_EQ(peers_.Take(), (Calls{H, S(ids::WM_PASSWORD_BLOCK_READY, 0)}));
  ASSERT_EQ(handed_inodes_.size(), 2u);
  EXPECT_EQ(handed_inodes_[1], handed_inodes_[0]);

  link_->OnServerMessage(ids::WM_SERVER_NEED_FRAMES, 0, 0);
  auto buffer = link_->FrameBuffer(1280 * 720 * 2);
  std::fill(buffer.data.begin(), buffer.data.end(), uint8_t{0x33});
  *buffer.second = 4;
  EXPECT_EQ(link_->PublishFrame(), 1);
  std::vector<uint8_t> got(1280 * 720 * 2);
  EXPECT_EQ(server_->Read(got), got.size()) << "the server follows the growth";
  EXPECT_EQ(got, std::vector<uint8_t>(got.size(), 0x33));
}

// Before the first format there is no buffer: the server hears only whether a password is
// required, and gets the buffer with the password in it as soon as the buffer is made. A server
// that refuses the buffer is not told of a format it could not read.
TEST_F(StreamLinkTest, WithoutABufferInTheServersHandsOnlyThePasswordFlagGoes) {
  link_->SetPassword(true, "pw");
  link_->OnServerMessage(ids::WM_SERVER_HELLO, 0, 0);
  EXPECT_EQ(peers_.Take(), Calls{S(ids::WM_PASSWORD_BLOCK_READY, 1)});
  EXPECT_TRUE(handed_inodes_.empty());
  ASSERT_EQ(blocks_.size(), 1u);
  EXPECT_TRUE(blocks_[0].empty()) << "the server holds no buffer to read from";
  blocks_.clear();

  ASSERT_EQ(link_->SetVideoFormat(Yuy2(320, 240)), 1);
  EXPECT_EQ(peers_.Take(), (Calls{H, S(ids::WM_PASSWORD_BLOCK_READY, 1)}));
  ASSERT_EQ(blocks_.size(), 1u);
  EXPECT_EQ(PasswordBlock::Decode(blocks_[0]), "pw");
  ASSERT_EQ(link_->SetVideoFormat(Yuy2(640, 480)), 1);
  EXPECT_TRUE(peers_.Take().empty()) << "a grown buffer is still the one the server holds";
}

// A server that refuses the buffer gets no block written for it, and hears of no format it could
// not read; the hand-over is tried again, and once it succeeds the password that missed the
// server goes after the format, so logins need not wait for the next hello.
TEST_F(StreamLinkTest, APasswordThatMissedTheServerFollowsTheNextHandOver) {
  link_->SetVideoFormat(Yuy2(320, 240));
  link_->SetPassword(true, "pw");
  take_hand_over_ = false;
  link_->OnServerMessage(ids::WM_SERVER_HELLO, 0, 0);
  EXPECT_EQ(peers_.Take(), (Calls{H, S(ids::WM_PASSWORD_BLOCK_READY, 1)}));
  EXPECT_EQ(link_->Read(), 0u) << "nothing written into a buffer the server does not hold";
  EXPECT_EQ(link_->PublishFormat(), 0);
  EXPECT_EQ(peers_.Take(), Calls{H});
  EXPECT_EQ(link_->Read(), 0u);

  take_hand_over_ = true;
  blocks_.clear();
  EXPECT_EQ(link_->PublishFormat(), 1);
  EXPECT_EQ(peers_.Take(),
            (Calls{H, S(ids::WM_FORMAT_BLOCK_READY, 1), S(ids::WM_PASSWORD_BLOCK_READY, 1)}));
  ASSERT_EQ(blocks_.size(), 2u);
  EXPECT_EQ(FormatBlock::Decode(blocks_[0])->header.biWidth, 320);
  EXPECT_EQ(PasswordBlock::Decode(blocks_[1]), "pw");

  // The other way round: a format that missed the server follows the password's hand-over.
  link_->OnServerMessage(ids::WM_SERVER_HELLO, 0, 0);
  take_hand_over_ = false;
  peers_.Take();
  link_->OnServerMessage(ids::WM_SERVER_HELLO, 0, 0);
  EXPECT_EQ(link_->PublishFormat(), 0);
  take_hand_over_ = true;
  peers_.Take();
  blocks_.clear();
  link_->SetPassword(true, "new");
  EXPECT_EQ(peers_.Take(),
            (Calls{H, S(ids::WM_PASSWORD_BLOCK_READY, 1), S(ids::WM_FORMAT_BLOCK_READY, 1)}));
  ASSERT_EQ(blocks_.size(), 2u);
  EXPECT_EQ(PasswordBlock::Decode(blocks_[0]), "new");
  EXPECT_EQ(FormatBlock::Decode(blocks_[1])->header.biWidth, 320);
  // Held now: nothing is handed over again.
  link_->SetPassword(true, "newer");
  EXPECT_EQ(peers_.Take(), Calls{S(ids::WM_PASSWORD_BLOCK_READY, 1)});
}

TEST_F(StreamLinkTest, FramesAreCutToTheFormatAndOnlyWrittenWhileFeeding) {
  link_->SetVideoFormat(Yuy2(16, 8));  // 256 bytes a frame
  Hello();
  auto buffer = link_->FrameBuffer(300);  // a sample longer than the format says
  ASSERT_EQ(buffer.data.size(), 300u);
  std::fill(buffer.data.begin(), buffer.data.end(), uint8_t{0x5A});
  *buffer.second = 9;
  *buffer.sequence = 1;
  EXPECT_EQ(link_->PublishFrame(), 1);
  EXPECT_EQ(server_->Read(), 0u) << "not feeding: nothing written";

  link_->OnServerMessage(ids::WM_SERVER_NEED_FRAMES, 0, 0);
  EXPECT_EQ(link_->PublishFrame(), 1);
  std::vector<uint8_t> got(256);
  uint32_t second = 0, sequence = 0;
  EXPECT_EQ(server_->Read(got, &second, &sequence), 256u);
  EXPECT_EQ(got, std::vector<uint8_t>(256, 0x5A));
  EXPECT_EQ(second, 9u);
  EXPECT_EQ(sequence, 1u);
}

TEST_F(StreamLinkTest, AServerThatWentAwayStopsTheFeedWithinASecondOfTicks) {
  link_->SetVideoFormat(Yuy2(16, 8));
  Hello();
  link_->OnServerMessage(ids::WM_SERVER_NEED_FRAMES, 0, 0);
  link_->FrameBuffer(256);
  calls_.clear();
  peers_.server_runs = false;
  int ticks = 0;
  while (link_->IsFeeding() && ticks < 100) {
    link_->PublishFrame();
    ++ticks;
  }
  EXPECT_EQ(ticks, CStreamLink::kServerCheckTicks);
  EXPECT_FALSE(link_->ServerKnown());
  EXPECT_EQ(calls_,
            (Calls{"log The streaming server has gone; the frame feed stops.", "feed off"}));
  peers_.Take();
  link_->SendStartListening();
  EXPECT_TRUE(peers_.Take().empty()) << "dropped until the next hello";
}

// The server reports a failed listener at every start of it (each configuration, each server
// restart): every report is logged, the user is told once per port.
TEST_F(StreamLinkTest, AFailedListenerIsLoggedEachTimeAndShownOncePerPort) {
  const std::string log81 = "log The streaming server cannot listen on TCP port 81: " +
                            std::string(std::strerror(EACCES)) + ".";
  struct Step {
    halv::WParam port;
    halv::LParam error;
    Calls calls;
  };
  const Step steps[] = {
      {81, EACCES, {log81, "box 81 " + std::to_string(EACCES)}},
      {81, EACCES, {log81}},
      {8081,
       EADDRINUSE,
       {"log The streaming server cannot listen on TCP port 8081: " +
            std::string(std::strerror(EADDRINUSE)) + ".",
        "box 8081 " + std::to_string(EADDRINUSE)}},
      {81, EACCES, {log81, "box 81 " + std::to_string(EACCES)}},
  };
  for (const Step& step : steps) {
    calls_.clear();
    EXPECT_TRUE(link_->OnServerMessage(ids::WM_SERVER_LISTEN_FAILED, step.port, step.error));
    EXPECT_EQ(calls_, step.calls) << step.port;
  }
  EXPECT_TRUE(peers_.Take().empty()) << "nothing is answered";
}

TEST(ListenFailedText, FillsThePlaceholdersInOrder) {
  EXPECT_EQ(ListenFailedText("port %d (%s): setcap %s", 81, "Permission denied", "/opt/castrelle"),
            "port 81 (Permission denied): setcap /opt/castrelle");
  EXPECT_EQ(ListenFailedText("port %d (%s).", 8081, "in use", "/x"), "port 8081 (in use).");
  EXPECT_EQ(ListenFailedText("no placeholder", 1, "a", "b"), "no placeholder");
}

}  // namespace
