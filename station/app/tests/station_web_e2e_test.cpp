// The station's web service from end to end with the real program: the station (ostravane) on the
// Test Pattern serves its page, the live picture and the remote commands on a free port, and curl
// (with djpeg for the pictures) is the client: the commands' rules with their texts and effects,
// the picture's password, cross-site and path-traversal refusals, limits on abusive clients while
// a well-behaved one is served, the service switched off and on remotely, and the ends of the
// station (Cmd_Close, SIGTERM with requests running). A real browser loads the page too.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/language.h"
#include "common/string_table.h"
#include "platform/message_bus.h"
#include "platform/protected_store.h"
#include "station/app/tests/station_process.h"
#include "station/app/tests/station_web_e2e_support.h"
#include "station/core/station_ids.h"
#include "testing/program_process.h"
#include "testing/tcp_connections.h"
#include "testing/temp_dir.h"

namespace halv::web_e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kStartTimeout = 90s;
constexpr auto kEndTimeout = 30s;
constexpr auto kSwitchTimeout = 10s;
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kPassword = "Tür-7 door";  // UTF-8 and a blank, as a user may type it

constexpr const char* kWrongPassword = "Result: The password is not correct!";
constexpr const char* kNoCommands = "Result: Vigilor doesn't support commands from remote site!";
constexpr const char* kLogInFirst = "Result: You must log in first!";

struct WebRun {
  std::string password;  // stored; empty: none
  bool protect = false;  // fHasMask
  int width = 320;
  int height = 240;
};

class StationWebE2eTest : public testing::IsolatedEnvTest {
 protected:
  void SetUp() override {
    // scripts/install-deps.sh installs them: a machine without them must not pass unseen.
    if (const std::string missing = MissingTools(); !missing.empty()) FAIL() << missing;
    port_ = FreePort();
    ASSERT_NE(port_, 0);
    scratch_ = root_ / "scratch";
    fs::create_directories(scratch_);
  }
  void TearDown() override {
    if (HasFailure()) {
      std::fprintf(stderr, "Ostravane.Log:\n%s\n",
                   testing::ReadFileBytes(DataFolder() / "Ostravane.Log").c_str());
    }
  }

  fs::path DataFolder() const { return data_home_ / "halvorantis"; }
  fs::path WebFolder() const { return DataFolder() / "Web"; }
  std::string Url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // The station on the Test Pattern with its web service on port_ and `run`'s password and
  // picture size; remote connections and motion events are counted in the event log.
  void WriteSettings(const WebRun& run) {
    fs::create_directories(DataFolder());
    std::string mask;
    if (!run.password.empty()) {
      const std::optional<std::string> protected_text = ProtectText(run.password);
      ASSERT_TRUE(protected_text.has_value());
      mask = *protected_text;
    }
    ASSERT_TRUE(testing::WriteFileBytes(
        DataFolder() / "halvorantis.Ini",
        "[State]\nfKeepLastState=1\nfEnableMotionDetection=0\nfEnableRecording=0\n"
        "[Preference]\nnRecordingType=0\nsStoragePath=" +
            (root_ / "clips").string() + "\nfHasMask=" + (run.protect ? "1" : "0") + "\nMaskData=" +
            mask + "\n[Castrelle]\nfEnable=0\nnTCPPort=" + std::to_string(FreePort()) +
            "\n[KXCAP]\nVideoDevice2=test:pattern\nAudioDevice2=test:tone\n"
            "[VideoSize]\nnVideoWidth=352\nnVideoHeight=288\n"
            "[Log]\nfCountInMotionEvents=1\nfCountInRemoteConnections=1\n"
            "[WebServer]\nfEnable=1\nnTCPPort=" +
            std::to_string(port_) + "\nnWidth=" + std::to_string(run.width) +
            "\nnHeight=" + std::to_string(run.height) + "\nsRoot=\n"));
  }

  // Started, its window on the bus and its page served.
  std::unique_ptr<testing::StationProcess> StartStation() {
    auto station = std::make_unique<testing::StationProcess>(ProgramEnv(),
                                                             testing::WebService::kAsSettingsSay);
    EXPECT_TRUE(station->started());
    EXPECT_TRUE(
        testing::WaitFor([] { return FindWindow(ostravane::kStationClass); }, kStartTimeout))
        << "the station never came up";
    EXPECT_TRUE(testing::WaitFor([&] { return Get("/").status == 200; }, 20s))
        << "the page is not served";
    return station;
  }

  HttpAnswer Get(const std::string& path, std::vector<std::string> extra = {}) const {
    extra.push_back(Url(path));
    return Curl(extra, scratch_);
  }
  // The picture with the page's own headers (and the password when given), into `file`.
  HttpAnswer GetPicture(const fs::path& file, const std::string& password = {},
                        std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {"-H", "X-Requested-With: halvorantis"};
    if (!password.empty()) args.insert(args.end(), {"-u", ":" + password});
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(Url("/Cam01.jpg"));
    return Curl(args, scratch_, file);
  }
  // POST /command; a password of nullopt sends no password field at all.
  CommandAnswer Command(const std::string& cmd, const std::optional<std::string>& password,
                        std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {"--data-urlencode", "cmd=" + cmd};
    if (password) args.insert(args.end(), {"--data-urlencode", "password=" + *password});
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(Url("/command"));
    return ParseCommand(Curl(args, scratch_));
  }
  // An Ask_ command's return (1 on, 0 off) once it is `want`, within the bound.
  bool StateBecomes(const std::string& ask, int want) const {
    return testing::WaitFor([&] { return Command(ask, kPassword).code == want; }, kSwitchTimeout);
  }

  std::vector<std::string> LogTexts(EventLogType type) const {
    return testing::EventLogTexts(DataFolder(), type);
  }
  static bool Contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  std::string Text(int id) const { return language_.LangTextById(id); }

  static void ExpectCleanEnd(testing::ProgramProcess& station, const char* how) {
    const std::optional<int> status = station.WaitExit(kEndTimeout);
    ASSERT_TRUE(status.has_value()) << how << " did not end the station";
    ASSERT_TRUE(WIFEXITED(*status)) << how << ": ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0) << how << ": a sanitizer report or a failed shutdown";
  }

  int port_ = 0;
  fs::path scratch_;
  CLanguage language_{OstravaneStringTable()};
};

// The page and its files, two pictures that differ and decode at the configured size, 50
// picture requests at once while the picture is rewritten, and the refusals: the picture needs
// the password (401 without, the page's own script is never sent the login box), a cross-site
// POST changes nothing, no path leaves the web folder.
TEST_F(StationWebE2eTest, PagePictureAndRefusals) {
  WriteSettings({kPassword, true, 320, 240});
  // A file of the user's beside the web folder, and a link out of it.
  ASSERT_TRUE(testing::WriteFileBytes(DataFolder() / "outside.txt", "private"));
  fs::create_directories(WebFolder());
  fs::create_symlink(DataFolder() / "outside.txt", WebFolder() / "link.txt");
  auto station = StartStation();

  const HttpAnswer page = Get("/");
  EXPECT_NE(page.body.find("<title>Halvorantis</title>"), std::string::npos) << page.body;
  for (const char* file : {"/Index.html", "/station.css", "/station.js"})
    EXPECT_EQ(Get(file).status, 200) << file;

  // The picture: 401 without the password, with a challenge only for a plain client.
  const HttpAnswer bare = Get("/Cam01.jpg");
  EXPECT_EQ(bare.status, 401);
  EXPECT_NE(bare.headers.find("WWW-Authenticate: Basic"), std::string::npos) << bare.headers;
  const HttpAnswer wrong = GetPicture(scratch_ / "wrong.jpg", "not-it");
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.headers.find("WWW-Authenticate"), std::string::npos) << wrong.headers;

  // Two pictures two seconds apart: both decode at the configured size, and the ball moved.
  const fs::path first = scratch_ / "first.jpg";
  const fs::path second = scratch_ / "second.jpg";
  ASSERT_EQ(GetPicture(first, kPassword).status, 200);
  std::this_thread::sleep_for(2s);
  ASSERT_EQ(GetPicture(second, kPassword).status, 200);
  EXPECT_EQ(DecodedSize(first), (PictureSize{320, 240}));
  EXPECT_EQ(DecodedSize(second), (PictureSize{320, 240}));
  EXPECT_NE(testing::ReadFileBytes(first), testing::ReadFileBytes(second))
      << "the picture is not refreshed";

  // 50 at once while the writer replaces the picture: every one whole.
  {
    std::vector<std::thread> clients;
    std::vector<int> statuses(50);
    for (size_t i = 0; i < statuses.size(); ++i) {
      clients.emplace_back([&, i] {
        statuses[i] = GetPicture(scratch_ / ("many-" + std::to_string(i) + ".jpg"), kPassword,
                                 {"--interface", "127.0.0." + std::to_string(10 + i % 40)})
                          .status;
      });
    }
    for (std::thread& t : clients) t.join();
    for (size_t i = 0; i < statuses.size(); ++i) {
      ASSERT_EQ(statuses[i], 200) << i;
      EXPECT_EQ(DecodedSize(scratch_ / ("many-" + std::to_string(i) + ".jpg")),
                (PictureSize{320, 240}))
          << i;
    }
  }

  // A cross-site POST: refused, and the login it asked for did not happen.
  const CommandAnswer cross =
      Command("Cmd_LogIn", kPassword, {"-H", "Origin: http://evil.example"});
  EXPECT_EQ(cross.status, 403);
  EXPECT_EQ(Command("Ask_LogIn_State", kPassword).code, 0);
  // The same site's own page may.
  EXPECT_EQ(Command("Ask_LogIn_State", kPassword,
                    {"-H", "Origin: http://127.0.0.1:" + std::to_string(port_)})
                .status,
            200);

  // Nothing outside the web folder, and nothing hidden in it.
  ASSERT_TRUE(testing::WriteFileBytes(WebFolder() / ".hidden", "hidden"));
  for (const char* path : {"/../halvorantis.Ini", "/%2e%2e/halvorantis.Ini",
                           "/%2E%2E%2Fhalvorantis.Ini", "/..%2Foutside.txt", "//etc/passwd",
                           "/%2Fetc%2Fpasswd", "/link.txt", "/.hidden", "/missing.html"}) {
    const HttpAnswer answer = Get(path, {"--path-as-is"});
    EXPECT_EQ(answer.status, 404) << path;
    EXPECT_EQ(answer.body.find("private"), std::string::npos) << path;
    EXPECT_EQ(answer.body.find("root:"), std::string::npos) << path;
  }

  station->Signal(SIGTERM);
  ExpectCleanEnd(*station, "SIGTERM");
}

// Every command with its rules, in the order a remote user would meet them, each row's answer
// and what it did seen through the Ask_ commands and the event log; then the service switched
// off and on from a client, and Cmd_Close.
TEST_F(StationWebE2eTest, CommandsFollowTheRulesAndCloseEndsTheStation) {
  WriteSettings({kPassword, true, 320, 240});
  auto station = StartStation();

  struct Row {
    const char* name;
    const char* cmd;
    std::optional<std::string> password;
    int code;
    std::string text;
    const char* ask = nullptr;  // the state that must follow, and its value
    int ask_value = 0;
  };
  const std::string right = kPassword;
  const Row rows[] = {
      {"a connection notice needs no password", "Inf_Connection", std::nullopt, -1,
       "Result: The commmand cannot be executed!"},
      {"a client cannot forge the connection notice", "Inf_Connection", std::string("6.6.6.6"), -1,
       "Result: The commmand cannot be executed!"},
      {"wrong password", "Ask_LogIn_State", std::string("Tür-7 DOOR"), -1, kWrongPassword},
      {"no password", "Ask_Record_State", std::nullopt, -1,
       "Result: The commmand cannot be executed!"},
      {"logged out", "Ask_LogIn_State", right, 0, "Result: Logged out!"},
      {"record needs a login", "Cmd_Record_Start", right, -1, kLogInFirst, "Ask_Record_State", 0},
      {"detection needs a login", "Cmd_Detection_Start", right, -1, kLogInFirst,
       "Ask_Detection_State", 0},
      {"close needs a login", "Cmd_Close", right, -1, kLogInFirst},
      {"another case is another command", "cmd_login", right, -1, kNoCommands, "Ask_LogIn_State",
       0},
      {"log in, wrong password", "Cmd_LogIn", std::string("wrong"), -1, kWrongPassword,
       "Ask_LogIn_State", 0},
      {"log in", "Cmd_LogIn", right, 1, "Result: Log in successfully!", "Ask_LogIn_State", 1},
      {"logged in", "Ask_LogIn_State", right, 1, "Result: Logged in!"},
      {"record start", "Cmd_Record_Start", right, 1,
       "Result: Start the video recording successfully!", "Ask_Record_State", 1},
      {"recording on", "Ask_Record_State", right, 1, "Result: The video recording is on!"},
      {"record start again: nothing to do", "Cmd_Record_Start", right, 1,
       "Result: Start the video recording successfully!", "Ask_Record_State", 1},
      {"record stop", "Cmd_Record_Stop", right, 1, "Result: Stop the video recording successfully!",
       "Ask_Record_State", 0},
      {"recording off", "Ask_Record_State", right, 0, "Result: The video recording is off!"},
      {"detection start", "Cmd_Detection_Start", right, 1,
       "Result: Detection is started successfully!", "Ask_Detection_State", 1},
      {"detection on", "Ask_Detection_State", right, 1, "Result: The detection is on!"},
      {"detection stop", "Cmd_Detection_Stop", right, 1,
       "Result: Detection is stopped successfully!", "Ask_Detection_State", 0},
      {"detection off", "Ask_Detection_State", right, 0, "Result: The detection is off!"},
      {"streaming server off", "Ask_Castrelle_State", right, 0, "Result: The Castrelle is off!"},
      {"streaming server start", "Cmd_Castrelle_Start", right, 1,
       "Result: Castrelle is started successfully!", "Ask_Castrelle_State", 1},
      {"streaming server stop", "Cmd_Castrelle_Stop", right, 1,
       "Result: Castrelle is stopped successfully!", "Ask_Castrelle_State", 0},
      {"web server on", "Ask_WebServer_State", right, 1, "Result: The web server is on!"},
      {"unknown command", "Cmd_Reboot", right, -1, kNoCommands},
      {"log out", "Cmd_LogOut", right, 1, "Result: Log out successfully!", "Ask_LogIn_State", 0},
      {"close after the logout", "Cmd_Close", right, -1, kLogInFirst},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CommandAnswer answer = Command(row.cmd, row.password);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.code, row.code);
    EXPECT_EQ(answer.text, row.text);
    if (row.ask != nullptr) {
      EXPECT_TRUE(StateBecomes(row.ask, row.ask_value)) << row.ask;
    }
  }

  // The event log saw the login, the recording's start and stop and the client's session.
  const std::vector<std::string> operations = LogTexts(LOG_OPERATION);
  EXPECT_TRUE(Contains(operations, Text(ostravane::IDS_LOG_NORMAL_RECORD_START)))
      << operations.size();
  EXPECT_TRUE(Contains(operations, Text(ostravane::IDS_LOG_NORMAL_RECORD_STOP)));
  const std::vector<std::string> connections = LogTexts(LOG_CONNECTION);
  EXPECT_TRUE(Contains(connections, "Received a web server request from 127.0.0.1."))
      << (connections.empty() ? std::string("none") : connections.back());
  EXPECT_LE(connections.size(), 2u) << "one notice per client session, not one per request";
  for (const std::string& text : connections) EXPECT_EQ(text.find("6.6.6.6"), std::string::npos);

  // The service off from a client: the answer still arrives, then the page is 503 while the
  // commands stay reachable, and the service comes back on the same port.
  const CommandAnswer stop = Command("Cmd_WebServer_Stop", kPassword);
  EXPECT_EQ(stop.code, 1);
  EXPECT_EQ(stop.text, "Result: Web server is stopped successfully!");
  EXPECT_EQ(Get("/").status, 503);
  EXPECT_EQ(GetPicture(scratch_ / "off.jpg", kPassword).status, 503);
  const CommandAnswer off = Command("Ask_WebServer_State", kPassword);
  EXPECT_EQ(off.code, 0);
  EXPECT_EQ(off.text, "Result: The web server is off!");
  const CommandAnswer start = Command("Cmd_WebServer_Start", kPassword);
  EXPECT_EQ(start.code, 1);
  EXPECT_EQ(start.text, "Result: Web server is started successfully!");
  EXPECT_EQ(Get("/").status, 200);

  // Cmd_Close: answered, then the station ends in order.
  ASSERT_EQ(Command("Cmd_LogIn", kPassword).code, 1);
  const CommandAnswer close = Command("Cmd_Close", kPassword);
  EXPECT_EQ(close.code, 1);
  EXPECT_EQ(close.text, "Result: Vigilor is closed successfully!");
  ExpectCleanEnd(*station, "Cmd_Close");
  const std::vector<std::string> after = LogTexts(LOG_OPERATION);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.back(), "Close the program.");
  // The web service went with it: its port is free again.
  EXPECT_EQ(Get("/").status, 0);
}

// With no stored password every command but the connection notice is refused, and the picture
// is public at its own configured size.
TEST_F(StationWebE2eTest, AStationWithoutPasswordRefusesEveryCommand) {
  WriteSettings({"", false, 160, 120});
  auto station = StartStation();
  for (const char* cmd : {"Cmd_LogIn", "Ask_LogIn_State", "Ask_Record_State", "Cmd_Record_Start",
                          "Cmd_WebServer_Stop", "Cmd_Castrelle_Start", "Cmd_Close"}) {
    for (const char* password : {"", "anything"}) {
      SCOPED_TRACE(std::string(cmd) + " '" + password + "'");
      const CommandAnswer answer = Command(cmd, std::string(password));
      EXPECT_EQ(answer.code, -1);
      EXPECT_EQ(answer.text, kNoCommands);
    }
  }
  EXPECT_EQ(Get("/").status, 200) << "the web service must still be on";
  const fs::path picture = scratch_ / "public.jpg";
  ASSERT_EQ(GetPicture(picture).status, 200);
  EXPECT_EQ(DecodedSize(picture), (PictureSize{160, 120}));
  station->Signal(SIGTERM);
  ExpectCleanEnd(*station, "SIGTERM");
}

// Abusive clients from one address (a request of megabytes, a thousand idle connections,
// password guessing) are refused or slowed while a well-behaved client from another address is
// served and the picture goes on; then SIGTERM while 20 requests run ends the station cleanly.
TEST_F(StationWebE2eTest, AbuseIsRefusedWhileOthersAreServedAndSigtermEndsCleanly) {
  WriteSettings({kPassword, true, 320, 240});
  auto station = StartStation();
  const std::vector<std::string> polite = {"--interface", "127.0.0.2"};

  // Megabytes of form: refused without taking the station down.
  const fs::path big = scratch_ / "big.txt";
  ASSERT_TRUE(
      testing::WriteFileBytes(big, "cmd=Ask_LogIn_State&password=" + std::string(4u << 20, 'a')));
  const HttpAnswer large = Curl({"--data-binary", "@" + big.string(), Url("/command")}, scratch_);
  EXPECT_NE(large.status, 200);
  EXPECT_EQ(Get("/", polite).status, 200);

  // A thousand connections that say nothing.
  {
    const std::vector<UniqueFd> idle = IdleConnections(port_, 1000);
    EXPECT_GE(idle.size(), 900u);
    const auto before = Clock::now();
    EXPECT_EQ(Get("/", polite).status, 200);
    const fs::path during = scratch_ / "during.jpg";
    EXPECT_EQ(GetPicture(during, kPassword, polite).status, 200);
    EXPECT_EQ(DecodedSize(during), (PictureSize{320, 240}));
    EXPECT_LT(Clock::now() - before, 10s);
  }

  // Guessing: each wrong password of one address is answered later than the one before, while
  // the other address is answered at once: the polite client, asking while the guesser's third
  // answer is held back, is answered before it.
  std::atomic<int> guesses_answered{0};
  std::vector<std::chrono::milliseconds> guess_times;
  Clock::time_point last_guess_answered;
  std::thread guesser([&] {
    for (int i = 0; i < 3; ++i) {
      const auto t0 = Clock::now();
      const CommandAnswer answer = Command("Ask_LogIn_State", "guess-" + std::to_string(i));
      last_guess_answered = Clock::now();
      guess_times.push_back(
          std::chrono::duration_cast<std::chrono::milliseconds>(last_guess_answered - t0));
      EXPECT_EQ(answer.text, kWrongPassword);
      ++guesses_answered;
    }
  });
  const auto wait_end = Clock::now() + 30s;
  while (guesses_answered < 2 && Clock::now() < wait_end) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(guesses_answered, 2) << "the guesser's first answers did not come";
  const CommandAnswer served = Command("Ask_LogIn_State", kPassword, polite);
  const auto served_at = Clock::now();
  EXPECT_EQ(served.code, 0);
  guesser.join();
  ASSERT_EQ(guess_times.size(), 3u);
  EXPECT_LT(served_at, last_guess_answered) << "a guesser slowed down another client";
  EXPECT_GE(guess_times[2], 1500ms) << "guessing is not slowed down";
  EXPECT_GT(guess_times[2], guess_times[0]);

  // SIGTERM with 20 requests in flight: once every client's connection is established with the
  // station (accepted or still queued by the kernel) or its request already answered.
  std::atomic<int> finished{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 20; ++i) {
    clients.emplace_back([&, i] {
      if (i % 2 == 0) {
        GetPicture(scratch_ / ("end-" + std::to_string(i) + ".jpg"), kPassword,
                   {"--interface", "127.0.0." + std::to_string(20 + i)});
      } else {
        Command("Ask_Record_State", kPassword,
                {"--interface", "127.0.0." + std::to_string(20 + i)});
      }
      ++finished;
    });
  }
  EXPECT_TRUE(testing::WaitFor(
      [&] { return testing::EstablishedConnectionsTo(port_) + finished.load() >= 20; }, 10s))
      << "not every request reached the station";
  station->Signal(SIGTERM);
  ExpectCleanEnd(*station, "SIGTERM with requests running");
  for (std::thread& t : clients) t.join();
}

// The page in headless Chromium (web_page_browser.py): the password typed, the live picture
// shown at its size, a login and detection switched on from the page's buttons, screenshots of a
// desktop and a phone window. The station itself says detection is on, and motion is found.
TEST_F(StationWebE2eTest, ThePageWorksInARealBrowser) {
  constexpr const char* kInstall =
      " is missing: scripts/install-deps.sh installs chromium, chromium-driver and "
      "python3-selenium";
  for (const char* tool : {"/usr/bin/chromium", "/usr/bin/chromedriver", kPython})
    ASSERT_TRUE(fs::exists(tool)) << tool << kInstall;
  ASSERT_EQ(testing::RunProgram({kPython, "-c", "import selenium"}).status, 0)
      << "selenium for python3" << kInstall;
  WriteSettings({kPassword, true, 320, 240});
  auto station = StartStation();

  // Kept after the test, for a person to look at.
  const fs::path screenshots =
      fs::path(HALV_BIN_DIR).parent_path() / "test-screenshots" / "station_web_page";
  std::error_code ec;
  fs::remove_all(screenshots, ec);
  const testing::ProgramResult browser = testing::RunProgram(
      {kPython, (fs::path(HALV_SOURCE_DIR) / "station/app/tests/web_page_browser.py").string(),
       "--url", Url("/"), "--password", kPassword, "--screenshots", screenshots.string()});
  ASSERT_EQ(browser.status, 0) << browser.output;
  for (const char* seen :
       {"\"ok\": true", "\"width\": 320", "\"height\": 240", "\"picture_source\": \"blob\"",
        "\"detection\": \"On\"", "\"login\": \"Logged in\"",
        "\"result\": \"Result: Detection is started successfully!\"", "\"storage\": 0",
        "\"desktop_overflow\": false", "\"phone_overflow\": false"})
    EXPECT_NE(browser.output.find(seen), std::string::npos) << seen << "\n" << browser.output;
  EXPECT_EQ(browser.output.find("door"), std::string::npos) << "the password left the page";
  for (const char* name : {"page-1280x800.png", "page-390x844.png"})
    EXPECT_TRUE(fs::exists(screenshots / name)) << name;

  // The station switched: its state, and the motion the moving ball makes in its event log.
  EXPECT_EQ(Command("Ask_Detection_State", kPassword).code, 1);
  EXPECT_TRUE(testing::WaitFor([&] { return Contains(LogTexts(LOG_EVENT), "Motion event."); }, 30s))
      << "no motion event after the page switched detection on";
  station->Signal(SIGTERM);
  ExpectCleanEnd(*station, "SIGTERM");
}

}  // namespace
}  // namespace halv::web_e2e
