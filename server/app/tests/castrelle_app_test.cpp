// The real castrelle program as the station and a user meet it: started with its own data and
// runtime folders, found on the message bus as "TCastrelle", ended by the station's WM_CLOSE, by
// SIGTERM, and by itself when no station comes within the set time; a second copy refuses to start.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/server_link_messages.h"
#include "platform/message_bus.h"
#include "server/app/tests/station_away_log.h"
#include "testing/program_process.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace sl = halv::serverlink;

// Sanitizer builds start slowly; every wait is bounded all the same.
constexpr auto kStartTimeout = 60s;
constexpr auto kEndTimeout = 30s;

// The streaming server started with `env` added to (or replacing in) the current environment.
class ServerProcess : public halv::testing::ProgramProcess {
 public:
  explicit ServerProcess(const std::vector<std::pair<std::string, std::string>>& env)
      : ProgramProcess(std::filesystem::path(HALV_BIN_DIR) / "castrelle", env) {}
};

bool WaitForWindow(bool present, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (halv::FindWindow(sl::kServerClass) == present) return true;
    std::this_thread::sleep_for(50ms);
  }
  return halv::FindWindow(sl::kServerClass) == present;
}

bool ExitedWith(std::optional<int> status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

class CastrelleAppTest : public halv::testing::IsolatedEnvTest {
 protected:
  std::vector<std::pair<std::string, std::string>> Env() const { return ProgramEnv(); }
  std::filesystem::path DataFolder() const { return data_home_ / "halvorantis"; }
};

TEST_F(CastrelleAppTest, StationsCloseEndsTheServer) {
  ServerProcess server(Env());
  ASSERT_TRUE(server.started());
  ASSERT_TRUE(WaitForWindow(true, kStartTimeout));
  // The station's request to show the window is taken; the program goes on.
  ASSERT_TRUE(halv::PostMessage(sl::kServerClass, halv::kBusShowWindow, 5, 1));
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(server.WaitExit(0ms).has_value());
  ASSERT_TRUE(halv::PostMessage(sl::kServerClass, sl::WM_CLOSE));
  EXPECT_TRUE(ExitedWith(server.WaitExit(kEndTimeout), 0));
  EXPECT_FALSE(halv::FindWindow(sl::kServerClass));
  EXPECT_TRUE(std::filesystem::exists(DataFolder() / "Castrelle.Log"));
}

TEST_F(CastrelleAppTest, SigtermEndsTheServer) {
  ServerProcess server(Env());
  ASSERT_TRUE(WaitForWindow(true, kStartTimeout));
  ASSERT_TRUE(server.Signal(SIGTERM));
  EXPECT_TRUE(ExitedWith(server.WaitExit(kEndTimeout), 0));
}

TEST_F(CastrelleAppTest, SecondServerRefusesWhileTheFirstRuns) {
  ServerProcess first(Env());
  ASSERT_TRUE(WaitForWindow(true, kStartTimeout));
  ServerProcess second(Env());
  EXPECT_TRUE(ExitedWith(second.WaitExit(kStartTimeout), 1));
  EXPECT_TRUE(halv::FindWindow(sl::kServerClass));
  ASSERT_TRUE(halv::PostMessage(sl::kServerClass, sl::WM_CLOSE));
  EXPECT_TRUE(ExitedWith(first.WaitExit(kEndTimeout), 0));
}

// With [Castrelle] nStationWait=5 and no station anywhere, the server ends by itself after about
// five seconds and says so in its log.
TEST_F(CastrelleAppTest, EndsByItselfWhenNoStationComes) {
  std::filesystem::create_directories(DataFolder());
  ASSERT_TRUE(halv::testing::WriteFileBytes(DataFolder() / "halvorantis.Ini",
                                            "[Castrelle]\nnStationWait=5\n"));
  const auto started = std::chrono::steady_clock::now();
  ServerProcess server(Env());
  ASSERT_TRUE(WaitForWindow(true, kStartTimeout));
  EXPECT_TRUE(ExitedWith(server.WaitExit(kStartTimeout), 0));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 5s);
  // Five seconds, or a little more when the once-a-second search ran late on a loaded machine.
  const std::optional<int> away = halv::testing::SecondsAwayInLog(DataFolder() / "Castrelle.Log");
  ASSERT_TRUE(away.has_value()) << halv::testing::ReadFileBytes(DataFolder() / "Castrelle.Log");
  EXPECT_GE(*away, 5);
  EXPECT_LE(*away, 15);
}

}  // namespace
