// The station program as a user and the other programs of the suite meet it: started for real
// on the offscreen platform with its own data and runtime folders, reached over the message bus,
// started twice, and ended by SIGTERM or by Ctrl+C (SIGINT) in its terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/bus_message.h"
#include "platform/class_lock.h"
#include "platform/message_bus.h"
#include "station/app/tests/station_process.h"
#include "station/core/event_log.h"
#include "station/core/station_ids.h"
#include "station/core/station_ports.h"
#include "testing/file_access.h"
#include "testing/free_port.h"
#include "testing/temp_dir.h"

namespace halv::testing {
namespace {

using namespace std::chrono_literals;
using namespace halv::ostravane;

// Sanitizer builds start slowly; every wait is bounded all the same.
constexpr auto kStartTimeout = 60s;
constexpr auto kEndTimeout = 30s;
// The streaming server a station started gets WM_CLOSE as the station ends; its own end follows
// within moments.
constexpr auto kServerEndTimeout = 15s;

class StationAppTest : public IsolatedEnvTest {
 protected:
  std::vector<std::pair<std::string, std::string>> Env() const { return ProgramEnv(); }
  std::filesystem::path DataFolder() const { return data_home_ / "halvorantis"; }
  std::filesystem::path LogPath() const { return DataFolder() / "Ostravane.Log"; }

  // A failed case shows what the station wrote to its log.
  void TearDown() override {
    if (HasFailure()) std::fprintf(stderr, "Ostravane.Log:\n%s\n", ReadText(LogPath()).c_str());
    IsolatedEnvTest::TearDown();
  }

  // The texts of one type of record in the event log (Log.Dat), oldest first.
  std::vector<std::string> LogTexts(EventLogType type) const {
    return EventLogTexts(DataFolder(), type);
  }
  std::vector<std::string> Operations() const { return LogTexts(LOG_OPERATION); }

  // Starts the station and waits until its window answers on the bus.
  std::unique_ptr<StationProcess> StartStation(WebService web) {
    auto station = std::make_unique<StationProcess>(Env(), web);
    EXPECT_TRUE(station->started());
    EXPECT_TRUE(WaitFor([] { return FindWindow(kStationClass); }, kStartTimeout))
        << "the station never started listening";
    return station;
  }

  // SIGTERM (or another signal), then the exit status, once the station and the streaming
  // server it started have both ended.
  static std::optional<int> Terminate(StationProcess& station, int signo = SIGTERM) {
    station.Signal(signo);
    const std::optional<int> status = station.WaitExit(kEndTimeout);
    ExpectServerEnded();
    return status;
  }

  // The streaming server ended with its station: nothing listens as "TCastrelle" and no program
  // holds the class (one still starting holds it before it listens). A server left behind is
  // closed, so it neither outlives the test nor holds the test's output open.
  static void ExpectServerEnded() {
    const bool ended = WaitFor(
        [] { return !FindWindow(kServerClass) && ClassLock::TryTake(kServerClass) != nullptr; },
        kServerEndTimeout);
    EXPECT_TRUE(ended) << "the streaming server outlived its station";
    if (!ended) PostMessage(kServerClass, WM_CLOSE);
  }
};

TEST_F(StationAppTest, StartsWithItsDataFolderAndEndsInOrderOnSigtermAndSigint) {
  // SIGTERM from logout or `kill`, SIGINT from Ctrl+C in the terminal that started it.
  for (const int signo : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signo == SIGTERM ? "SIGTERM" : "SIGINT");
    std::filesystem::remove_all(DataFolder());
    // The first round is the station's very first start: no settings file, the installed
    // defaults, whose web service opens the well-known ports. That happens once; the second
    // round brings only a settings file that puts the service on a private port, so the rest of
    // the first start (folders, log, settings written) is checked without those ports.
    if (signo == SIGINT) {
      const int port = FreePort();
      ASSERT_GT(port, 1024);
      std::filesystem::create_directories(DataFolder());
      ASSERT_TRUE(
          WriteFileBytes(DataFolder() / "halvorantis.Ini",
                         "[WebServer]\nfEnable=1\nnTCPPort=" + std::to_string(port) + "\n"));
      // As the station's first start leaves it: readable by this user only.
      std::filesystem::permissions(
          DataFolder() / "halvorantis.Ini",
          std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    auto station = StartStation(WebService::kAsSettingsSay);
    EXPECT_TRUE(std::filesystem::is_directory(DataFolder()));
    for (const char* sub : {"mail", "ftp", "records"}) {
      EXPECT_TRUE(std::filesystem::is_directory(DataFolder() / sub)) << sub;
    }
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(LogPath()); }, 10s));

    const auto status = Terminate(*station, signo);
    ASSERT_TRUE(status.has_value()) << "the signal did not end the station";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);

    // The ordered shutdown ran: the close reached the event log, and the settings were written,
    // readable by this user only.
    const std::vector<std::string> operations = Operations();
    ASSERT_FALSE(operations.empty());
    EXPECT_EQ(operations.back(), "Close the program.");
    const auto settings = DataFolder() / "halvorantis.Ini";
    ASSERT_TRUE(std::filesystem::exists(settings));
    struct stat st {};
    ASSERT_EQ(::stat(settings.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = ReadText(settings);
    EXPECT_NE(text.find("[VideoSize]"), std::string::npos) << text;
    EXPECT_NE(text.find("nVideoWidth="), std::string::npos) << text;
    EXPECT_FALSE(FindWindow(kStationClass)) << "the class must be free once the station ended";
  }
}

// A stop that comes while the station is still starting (here during its first second, before
// its window exists) waits for the start-up and then ends the station in order, with the
// streaming server it has just started.
TEST_F(StationAppTest, ASignalDuringStartUpEndsTheStationInOrderWithItsServer) {
  const auto lock = ClassFilePath(kStationClass, ".lock");
  ASSERT_TRUE(lock.has_value());
  for (const int signo : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signo == SIGTERM ? "SIGTERM" : "SIGINT");
    std::filesystem::remove(*lock);
    StationProcess station(Env(), WebService::kOff);
    ASSERT_TRUE(station.started());
    // The lock is the station's first act: from here on the signal meets the program itself.
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(*lock); }, kStartTimeout));
    const auto started = std::chrono::steady_clock::now();
    const auto status = Terminate(station, signo);
    ASSERT_TRUE(status.has_value()) << "the signal did not end the station";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    const std::vector<std::string> operations = Operations();
    ASSERT_FALSE(operations.empty());
    EXPECT_EQ(operations.back(), "Close the program.");
    EXPECT_LT(std::chrono::steady_clock::now() - started, kStartTimeout);
  }
}

TEST_F(StationAppTest, AnEventLogThatCannotBeUsedIsSaidInTheProgramLog) {
  // A Log.Dat cut short in its header: the event log stays off for this session, and the reason
  // is in Ostravane.Log for whoever looks into why the history is missing.
  std::filesystem::create_directories(DataFolder());
  ASSERT_TRUE(WriteFileBytes(DataFolder() / "Log.Dat", std::string(2, '\0')));
  auto station = StartStation(WebService::kOff);
  EXPECT_EQ(Terminate(*station).value_or(-1), 0);
  const std::string log = ReadText(LogPath());
  EXPECT_NE(log.find("The event log cannot be used: "), std::string::npos) << log;
}

TEST_F(StationAppTest, SecondStartEndsAtOnceAndBringsTheFirstForward) {
  auto first = StartStation(WebService::kOff);
  const auto log_before = ReadText(LogPath());

  StationProcess second(Env());
  ASSERT_TRUE(second.started());
  const auto status = second.WaitExit(kStartTimeout);
  ASSERT_TRUE(status.has_value()) << "the second start kept running";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);

  EXPECT_TRUE(WaitFor(
      [&] {
        return ReadText(LogPath()).find("Another start brought the station to the front.") !=
               std::string::npos;
      },
      10s))
      << ReadText(LogPath());
  EXPECT_TRUE(FindWindow(kStationClass)) << "the first station must keep running";
  EXPECT_EQ(Terminate(*first).value_or(-1), 0);
}

TEST_F(StationAppTest, StartsTwiceAtOnceLeaveOneStation) {
  // Both starts race through the first second, before either window exists.
  StationProcess a(Env(), WebService::kOff);
  StationProcess b(Env(), WebService::kOff);
  ASSERT_TRUE(a.started() && b.started());
  ASSERT_TRUE(WaitFor([] { return FindWindow(kStationClass); }, kStartTimeout));
  // Exactly one of them ends by itself, with code 0.
  ASSERT_TRUE(WaitFor([&] { return a.WaitExit(0ms) || b.WaitExit(0ms); }, kStartTimeout));
  StationProcess& ended = a.WaitExit(0ms) ? a : b;
  StationProcess& running = a.WaitExit(0ms) ? b : a;
  const int status = *ended.WaitExit(0ms);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(running.WaitExit(500ms).has_value());
  EXPECT_EQ(Terminate(running).value_or(-1), 0);
}

TEST_F(StationAppTest, MessagesNotMeantForOtherProgramsAreIgnored) {
  auto station = StartStation(WebService::kOff);
  // A command (Exit) and a close from outside would end the station if they got through; the
  // send is refused without an answer.
  EXPECT_FALSE(SendMessage(kStationClass, WM_COMMAND, ID_APP_EXIT, 0, 2000ms).has_value());
  PostMessage(kStationClass, WM_CLOSE);
  PostMessage(kStationClass, WM_COMMAND, ID_APP_EXIT);
  EXPECT_FALSE(station->WaitExit(2s).has_value()) << "a message from outside closed the station";
  EXPECT_TRUE(FindWindow(kStationClass));
  EXPECT_EQ(Terminate(*station).value_or(-1), 0);
}

TEST_F(StationAppTest, PlayerIsToldWhenTheIndexWasSaved) {
  auto station = StartStation(WebService::kOff);
  auto player = BusEndpoint::Claim(kPlayerClass);
  ASSERT_NE(player, nullptr);
  std::vector<uint32_t> received;
  player->AcceptOnly({WM_RECORDDBUPDATED});
  player->SetHandler([&](const BusMessage& m) {
    received.push_back(m.msg);
    return 0;
  });
  ASSERT_TRUE(PostMessage(kStationClass, WM_UPDATERECORDDB));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (received.empty() && std::chrono::steady_clock::now() < deadline) {
    player->WaitAndDispatch(100ms);
  }
  EXPECT_EQ(received, std::vector<uint32_t>{WM_RECORDDBUPDATED});
  EXPECT_EQ(Terminate(*station).value_or(-1), 0);
}

TEST_F(StationAppTest, MotionOnTheTestPatternReachesTheEventLog) {
  // No camera here: the station runs on the built-in moving ball, with detection kept on from the
  // last session and motion events counted in the log.
  std::filesystem::create_directories(DataFolder());
  ASSERT_TRUE(WriteFileBytes(DataFolder() / "halvorantis.Ini",
                             "[State]\nfKeepLastState=1\nfEnableMotionDetection=1\n"
                             "[Log]\nfCountInMotionEvents=1\n"));
  auto station = StartStation(WebService::kOff);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  const auto has_motion_event = [&] {
    const std::vector<std::string> events = LogTexts(LOG_EVENT);
    return std::find(events.begin(), events.end(), "Motion event.") != events.end();
  };
  while (!has_motion_event() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(250ms);
  }
  EXPECT_TRUE(has_motion_event()) << "no motion event logged within 30 s";
  EXPECT_EQ(Terminate(*station).value_or(-1), 0);
}

// Another local user made the station's runtime folder first: the station and a second start
// meet in the private folder under the data folder instead, so one station still runs, and the
// log says where they met.
TEST_F(StationAppTest, ForeignRuntimeFolderStillGivesOneStation) {
  ASSERT_TRUE(PlantForeignFolder(runtime_dir_ / "halvorantis"));
  auto first = StartStation(WebService::kOff);
  EXPECT_TRUE(
      std::filesystem::exists(DataFolder() / "run" / (std::string(kStationClass) + ".sock")));

  StationProcess second(Env());
  ASSERT_TRUE(second.started());
  const auto status = second.WaitExit(kStartTimeout);
  ASSERT_TRUE(status.has_value()) << "the second start kept running";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_TRUE(WaitFor(
      [&] {
        const std::string log = ReadText(LogPath());
        return log.find("Another start brought the station to the front.") != std::string::npos &&
               log.find((DataFolder() / "run").string()) != std::string::npos;
      },
      10s))
      << ReadText(LogPath());
  EXPECT_EQ(Terminate(*first).value_or(-1), 0);
}

// When no private folder for the lock can be had at all, the station does not run: it says why
// in its log and never becomes reachable.
TEST_F(StationAppTest, NoFolderForTheLockRefusesToStart) {
  ASSERT_TRUE(PlantForeignFolder(runtime_dir_ / "halvorantis"));
  std::filesystem::create_directories(DataFolder());
  ASSERT_TRUE(WriteFileBytes(DataFolder() / "run", "not a folder"));
  StationProcess station(Env());
  ASSERT_TRUE(station.started());
  EXPECT_TRUE(WaitFor(
      [&] { return ReadText(LogPath()).find("The station cannot start") != std::string::npos; },
      kStartTimeout))
      << ReadText(LogPath());
  EXPECT_FALSE(FindWindow(kStationClass));
  // It waits in its message box; the box is not what this test looks at.
  station.Signal(SIGKILL);
  EXPECT_TRUE(station.WaitExit(kEndTimeout).has_value());
}

// A settings file too large to be read is kept aside, and the session's settings are written to
// a new one instead of being lost.
TEST_F(StationAppTest, OversizedSettingsFileIsKeptAsideAndTheSessionSaved) {
  std::filesystem::create_directories(DataFolder());
  const std::string big = "[VideoSize]\nnVideoWidth=320\n" + std::string(4u << 20, ';');
  ASSERT_TRUE(WriteFileBytes(DataFolder() / "halvorantis.Ini", big));
  auto station = StartStation(WebService::kOff);
  EXPECT_EQ(Terminate(*station).value_or(-1), 0);
  const std::string text = ReadText(DataFolder() / "halvorantis.Ini");
  EXPECT_NE(text.find("nVideoWidth="), std::string::npos) << "the session's settings were lost";
  int kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(DataFolder())) {
    if (!entry.path().filename().string().starts_with("halvorantis.Ini.too-large-")) continue;
    ++kept;
    EXPECT_EQ(ReadFileBytes(entry.path()), big);
  }
  EXPECT_EQ(kept, 1);
  const std::string log = ReadText(LogPath());
  EXPECT_NE(log.find("too large"), std::string::npos) << log;
  EXPECT_EQ(log.find("could not be written"), std::string::npos) << log;
}

}  // namespace
}  // namespace halv::testing
