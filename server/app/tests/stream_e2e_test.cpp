// The streaming server from end to end with the real programs: the station (ostravane) on the
// Test Pattern with remote access on a free port starts the real castrelle from its own folder,
// and a viewer written in Python from the wire protocol alone (server/tests/stream_peer.py) logs
// in, sets CIF at quality 4 and 15 pictures a second, takes the format and the pictures, and
// hears the motion events of the Test Pattern's ball coming and going by itself. ffmpeg decodes
// the pictures as plain H.263; the suite's own decoder is the reference they are compared with.
// Either program may start first; a station that crashes and comes back keeps the viewer, one
// that never comes back ends the server after [Castrelle] nStationWait seconds, and a station
// that closes takes the server with it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "codec/psnr.h"
#include "codec/qv01.h"
#include "common/scramble.h"
#include "common/server_link_messages.h"
#include "platform/message_bus.h"
#include "platform/unique_fd.h"
#include "server/app/tests/station_away_log.h"
#include "testing/free_port.h"
#include "testing/program_process.h"
#include "testing/run_program.h"
#include "testing/tcp_connections.h"
#include "testing/temp_dir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace sl = halv::serverlink;
using halv::testing::ProgramResult;
using halv::testing::RunProgram;

constexpr auto kStartTimeout = 90s;
constexpr auto kEndTimeout = 30s;

using halv::testing::ProgramProcess;
using halv::testing::WaitFor;

using halv::testing::FreePort;

using halv::testing::Listening;

// A value of the peer's one-line JSON summary: the number after "key": (no nesting needed).
std::optional<double> JsonNumber(const std::string& json, const std::string& key) {
  const size_t at = json.find("\"" + key + "\": ");
  if (at == std::string::npos) return std::nullopt;
  try {
    return std::stod(json.substr(at + key.size() + 4));
  } catch (...) {
    return std::nullopt;
  }
}

// Pictures written back to back, split at their start codes (22 bits: 0000 0000 0000 0000 1000 00).
std::vector<std::pair<size_t, size_t>> SplitPictures(const std::string& stream) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 2 < stream.size(); ++i) {
    if (stream[i] == 0 && stream[i + 1] == 0 &&
        (static_cast<uint8_t>(stream[i + 2]) & 0xFC) == 0x80)
      starts.push_back(i);
  }
  std::vector<std::pair<size_t, size_t>> pictures;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
    pictures.emplace_back(starts[k], end - starts[k]);
  }
  return pictures;
}

class StreamE2eTest : public halv::testing::IsolatedEnvTest {
 protected:
  void SetUp() override {
    if (!halv::testing::OnPath("python3")) GTEST_SKIP() << "python3 is not installed";
    port_ = FreePort();
    ASSERT_NE(port_, 0);
  }
  void TearDown() override {
    if (HasFailure()) {
      std::fprintf(stderr, "Ostravane.Log:\n%s\nCastrelle.Log:\n%s\n",
                   halv::testing::ReadFileBytes(DataFolder() / "Ostravane.Log").c_str(),
                   halv::testing::ReadFileBytes(DataFolder() / "Castrelle.Log").c_str());
    }
  }

  std::vector<std::pair<std::string, std::string>> Env() const {
    auto env = ProgramEnv();
    env.emplace_back("HALV_TEST_PATTERN", test_pattern_);
    return env;
  }
  fs::path DataFolder() const { return data_home_ / "halvorantis"; }

  // The station on the Test Pattern at CIF with remote access on port_, the password (none when
  // empty), motion detection and the server's wait for a station that went away (0: for ever) as
  // given.
  void WriteSettings(const std::string& password, bool detection, int station_wait = 0) {
    fs::create_directories(DataFolder());
    std::string scrambled;
    if (!password.empty()) {
      ASSERT_EQ(ScrambleText(password, static_cast<int>(password.size()), scrambled), 1);
    }
    ASSERT_TRUE(halv::testing::WriteFileBytes(
        DataFolder() / "halvorantis.Ini",
        "[State]\nfKeepLastState=1\nfEnableMotionDetection=" + std::string(detection ? "1" : "0") +
            "\n[Preference]\nfHasMask=" + (password.empty() ? "0" : "1") + "\nMaskData=" +
            scrambled + "\n[Castrelle]\nfEnable=1\nnTCPPort=" + std::to_string(port_) +
            "\nnConnectionLimit=4\nnStationWait=" + std::to_string(station_wait) +
            "\n"
            "[KXCAP]\nVideoDevice2=test:pattern\nAudioDevice2=test:tone\n"
            "[VideoSize]\nnVideoWidth=352\nnVideoHeight=288\n"
            "[WebServer]\nfEnable=0\n"));
  }

  std::unique_ptr<ProgramProcess> StartStation() {
    auto station = std::make_unique<ProgramProcess>(fs::path(HALV_BIN_DIR) / "ostravane", Env());
    EXPECT_TRUE(WaitFor([] { return halv::FindWindow(sl::kStationClass); }, kStartTimeout))
        << "the station never came up";
    return station;
  }

  ProgramResult Peer(const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {
        "python3", (fs::path(HALV_SOURCE_DIR) / "server/tests/stream_peer.py").string(),
        "--port",  std::to_string(port_),
        "--out",   (root_ / "pictures.h263").string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return RunProgram(argv);
  }

  // ffmpeg decodes the received pictures as H.263; each decoded picture is compared with the
  // suite's own decoder's picture of the same bytes (the two inverse transforms may differ by a
  // step: at least 40 dB), and the picture is the Test Pattern's: a dark ground (most luma below
  // 64) with the bright ball (some luma above 180).
  void CheckDecodes(int pictures) {
    if (!halv::testing::OnPath("ffmpeg")) {
      std::fprintf(stderr, "ffmpeg is not installed: the decode check is skipped\n");
      return;
    }
    const fs::path decoded = root_ / "ffmpeg.yuv";
    const ProgramResult ff = RunProgram({"ffmpeg", "-v", "error", "-y", "-f", "h263", "-i",
                                         (root_ / "pictures.h263").string(), "-f", "rawvideo",
                                         "-pix_fmt", "yuv420p", decoded.string()});
    ASSERT_EQ(ff.status, 0) << ff.output;
    const std::string theirs = halv::testing::ReadFileBytes(decoded);
    const std::string stream = halv::testing::ReadFileBytes(root_ / "pictures.h263");
    constexpr int kWidth = 352, kHeight = 288;
    const size_t frame = halv::codec::I420FrameBytes(kWidth, kHeight);
    const auto split = SplitPictures(stream);
    ASSERT_EQ(static_cast<int>(split.size()), pictures);
    ASSERT_EQ(theirs.size(), frame * split.size()) << "ffmpeg decoded every picture";

    DecoderParams params;
    params.width = kWidth;
    params.height = kHeight;
    ASSERT_EQ(DecoderInit(&params), 0);
    halv::codec::PsnrMeter meter;
    for (size_t i = 0; i < split.size(); ++i) {
      PlanarFrame* out = nullptr;
      const auto* data = reinterpret_cast<const uint8_t*>(stream.data()) + split[i].first;
      ASSERT_GT(DecodePicture(&params, &out, data, static_cast<int>(split[i].second)), 0) << i;
      ASSERT_EQ(out->stride, kWidth);
      std::vector<uint8_t> ours(frame);
      const size_t y = static_cast<size_t>(kWidth) * kHeight;
      std::copy_n(out->y, y, ours.begin());
      std::copy_n(out->u, y / 4, ours.begin() + static_cast<ptrdiff_t>(y));
      std::copy_n(out->v, y / 4, ours.begin() + static_cast<ptrdiff_t>(y + y / 4));
      const auto* their = reinterpret_cast<const uint8_t*>(theirs.data()) + i * frame;
      meter.Add(ours, std::span(their, frame), kWidth, kHeight);
      const size_t dark =
          static_cast<size_t>(std::count_if(ours.begin(), ours.begin() + static_cast<ptrdiff_t>(y),
                                            [](uint8_t v) { return v < 64; }));
      EXPECT_GT(dark, y / 2) << "picture " << i;
      EXPECT_GT(*std::max_element(ours.begin(), ours.begin() + static_cast<ptrdiff_t>(y)), 180)
          << "picture " << i;
    }
    DecoderRelease(&params);
    EXPECT_GE(meter.All(), 40.0);
    std::fprintf(stderr, "ffmpeg against the suite's decoder: %.1f dB over %zu pictures\n",
                 meter.All(), split.size());
  }

  // A viewer streaming on a thread of its own while the test plays the station; it creates
  // ready_file() once 15 pictures have come.
  std::future<ProgramResult> StartViewer(std::vector<std::string> extra) {
    extra.insert(extra.end(), {"--ready-file", ready_file().string(), "--ready-after", "15"});
    return std::async(std::launch::async, [this, extra] { return Peer(extra); });
  }
  fs::path ready_file() const { return root_ / "viewer.ready"; }

  int port_ = 0;
  std::string test_pattern_;  // HALV_TEST_PATTERN for the station
};

// With and without the station's password (a wrong one refused first): the handshake in its
// order, the CIF format, and at least 80 pictures in 6 s at 15 a second.
TEST_F(StreamE2eTest, AViewerLogsInAndGetsTheTestPatternAtCif) {
  struct Case {
    const char* password;
    const char* wrong;
  };
  for (const Case c : {Case{"", ""}, Case{"secret12", "secret13"}}) {
    SCOPED_TRACE(*c.password ? "with a password" : "without a password");
    WriteSettings(c.password, false);
    auto station = StartStation();
    ASSERT_TRUE(WaitFor([this] { return Listening(port_); }, kStartTimeout))
        << "the server never listened on " << port_;
    std::vector<std::string> args = {"--seconds", "6", "--max-pictures", "200"};
    if (*c.password) {
      args.insert(args.end(), {"--password", c.password, "--wrong-password", c.wrong});
    }
    const ProgramResult peer = Peer(args);
    ASSERT_EQ(peer.status, 0) << peer.output;
    const std::string& json = peer.output;
    EXPECT_EQ(JsonNumber(json, "login_required"), *c.password ? 1 : 0) << json;
    if (*c.password) {
      EXPECT_NE(json.find("\"attempts\": [0, 1]"), std::string::npos) << json;
    }
    EXPECT_NE(json.find("\"width\": 352, \"height\": 288, \"bits\": 12, \"fourcc\": \"QV01\""),
              std::string::npos)
        << json;
    EXPECT_GE(JsonNumber(json, "pictures").value_or(0), 80) << json;
    EXPECT_GE(JsonNumber(json, "key_pictures").value_or(0), 1) << json;
    EXPECT_NE(json.find("\"events\": []"), std::string::npos) << "no detection, no event: " << json;

    if (*c.password == '\0') CheckDecodes(static_cast<int>(*JsonNumber(json, "pictures")));
    station->Signal(SIGTERM);
    EXPECT_TRUE(station->WaitExit(kEndTimeout).has_value());
    EXPECT_TRUE(WaitFor([] { return !halv::FindWindow(sl::kServerClass); }, kEndTimeout))
        << "the server outlived the station";
  }
}

// The ball moves 8 s and stands 8 s by itself (a part the Test Pattern does not know is logged and
// left out): with motion detection on, a viewer hears the event's start, gets pictures, and hears
// its end, which repeats the start's time, after the 5-second hold, all within 40 s.
TEST_F(StreamE2eTest, AViewerHearsAMotionEventStartAndEnd) {
  test_pattern_ = "motion-period=8,bogus=1";
  WriteSettings("", true);
  auto station = StartStation();
  ASSERT_TRUE(WaitFor([this] { return Listening(port_); }, kStartTimeout));
  const ProgramResult peer =
      Peer({"--seconds", "40", "--max-pictures", "1000", "--until-event-end"});
  ASSERT_EQ(peer.status, 0) << peer.output;
  const std::string& json = peer.output;
  EXPECT_EQ(JsonNumber(json, "alternating"), 1) << json;
  const auto start = JsonNumber(json, "start_time");
  ASSERT_TRUE(start.has_value()) << "no event began and ended within 40 s: " << json;
  EXPECT_EQ(JsonNumber(json, "end_time"), start) << json;
  const double now = static_cast<double>(::time(nullptr));
  EXPECT_LT(std::abs(now - *start), 120.0) << "the notice's time is the server's clock";
  EXPECT_GE(JsonNumber(json, "event_pictures").value_or(0), 15) << json;
  // At least the hold after the last motion, at most a whole moving period and the hold (with
  // room for a loaded machine).
  EXPECT_GE(JsonNumber(json, "event_seconds").value_or(0), 4.0) << json;
  EXPECT_LE(JsonNumber(json, "event_seconds").value_or(99), 20.0) << json;
  EXPECT_NE(halv::testing::ReadFileBytes(DataFolder() / "Ostravane.Log")
                .find("HALV_TEST_PATTERN: \"bogus\" is not a setting of this device; left out."),
            std::string::npos);
  station->Signal(SIGTERM);
  EXPECT_TRUE(station->WaitExit(kEndTimeout).has_value());
}

// Castrelle started by hand first (as ./run.sh server does), the station after it: they find
// each other, the viewer gets pictures from that very server, and closing the station ends it.
TEST_F(StreamE2eTest, ServerStartedFirstServesTheStationThatComesAndEndsWithIt) {
  WriteSettings("", false);
  ProgramProcess server(fs::path(HALV_BIN_DIR) / "castrelle", Env());
  ASSERT_TRUE(WaitFor([] { return halv::FindWindow(sl::kServerClass); }, kStartTimeout));
  EXPECT_FALSE(Listening(port_)) << "nothing to serve before the station comes";
  auto station = StartStation();
  ASSERT_TRUE(WaitFor([this] { return Listening(port_); }, kStartTimeout));
  const ProgramResult peer = Peer({"--seconds", "4", "--max-pictures", "200"});
  ASSERT_EQ(peer.status, 0) << peer.output;
  EXPECT_GE(JsonNumber(peer.output, "pictures").value_or(0), 30) << peer.output;
  EXPECT_FALSE(server.WaitExit(0ms).has_value()) << "a second server took over";
  station->Signal(SIGTERM);
  EXPECT_TRUE(station->WaitExit(kEndTimeout).has_value());
  const auto status = server.WaitExit(kEndTimeout);
  ASSERT_TRUE(status.has_value()) << "the server outlived the station";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

// The station killed while a viewer streams: the server stays, listening, with the viewer
// connected; the station started again feeds the same connection, which never reconnects.
TEST_F(StreamE2eTest, AViewerOutlivesAStationCrashAndGetsPicturesFromItsReturn) {
  WriteSettings("", false);
  auto station = StartStation();
  ASSERT_TRUE(WaitFor([this] { return Listening(port_); }, kStartTimeout));
  auto viewer = StartViewer(
      {"--seconds", "150", "--max-pictures", "5000", "--until-resumed", "20", "--pause", "3"});
  ASSERT_TRUE(WaitFor([this] { return fs::exists(ready_file()); }, kStartTimeout));
  ASSERT_TRUE(station->Signal(SIGKILL));
  ASSERT_TRUE(station->WaitExit(kEndTimeout).has_value());
  std::this_thread::sleep_for(4s);
  EXPECT_TRUE(halv::FindWindow(sl::kServerClass)) << "the server ended with the crash";
  EXPECT_TRUE(Listening(port_));
  station = StartStation();
  const ProgramResult peer = viewer.get();
  ASSERT_EQ(peer.status, 0) << peer.output;
  const std::string& json = peer.output;
  EXPECT_EQ(json.find("closed_at"), std::string::npos) << "the viewer was dropped: " << json;
  EXPECT_GE(JsonNumber(json, "pictures_before_pause").value_or(0), 15) << json;
  EXPECT_GE(JsonNumber(json, "pause").value_or(0), 4.0) << json;
  EXPECT_GE(JsonNumber(json, "resumed").value_or(0), 20) << json;
  station->Signal(SIGTERM);
  EXPECT_TRUE(station->WaitExit(kEndTimeout).has_value());
  EXPECT_TRUE(WaitFor([] { return !halv::FindWindow(sl::kServerClass); }, kEndTimeout))
      << "the server outlived the station";
}

// With [Castrelle] nStationWait=5, a station killed for good: the server waits five seconds, says
// so in its log, closes the viewer's connection and ends.
TEST_F(StreamE2eTest, AStationThatNeverComesBackEndsTheServerAfterItsWait) {
  WriteSettings("", false, 5);
  auto station = StartStation();
  ASSERT_TRUE(WaitFor([this] { return Listening(port_); }, kStartTimeout));
  auto viewer = StartViewer({"--seconds", "90", "--max-pictures", "5000"});
  ASSERT_TRUE(WaitFor([this] { return fs::exists(ready_file()); }, kStartTimeout));
  ASSERT_TRUE(station->Signal(SIGKILL));
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_TRUE(station->WaitExit(kEndTimeout).has_value());
  ASSERT_TRUE(WaitFor([] { return !halv::FindWindow(sl::kServerClass); }, kEndTimeout))
      << "the server waits for ever";
  EXPECT_GE(std::chrono::steady_clock::now() - killed, 4500ms) << "the server did not wait";
  const ProgramResult peer = viewer.get();
  ASSERT_EQ(peer.status, 0) << peer.output;
  EXPECT_NE(peer.output.find("closed_at"), std::string::npos) << peer.output;
  // Five seconds, or a little more when the once-a-second search ran late.
  const std::optional<int> away = halv::testing::SecondsAwayInLog(DataFolder() / "Castrelle.Log");
  ASSERT_TRUE(away.has_value()) << halv::testing::ReadFileBytes(DataFolder() / "Castrelle.Log");
  EXPECT_GE(*away, 5);
  EXPECT_LE(*away, 15);
}

}  // namespace
