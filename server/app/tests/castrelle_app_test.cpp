// The real castrelle program as the station and a user meet it: started with its own data and
// runtime folders, found on the message bus as "TCastrelle", ended by the station's WM_CLOSE, by
// SIGTERM, and by itself when no station comes within the set time; a second copy refuses to start.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "testing/temp_dir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace sl = halv::serverlink;

// Sanitizer builds start slowly; every wait is bounded all the same.
constexpr auto kStartTimeout = 60s;
constexpr auto kEndTimeout = 30s;

class ServerProcess {
 public:
  explicit ServerProcess(const std::vector<std::pair<std::string, std::string>>& env) {
    std::vector<std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string var(*e);
      bool replaced = false;
      for (const auto& [name, value] : env) replaced |= var.rfind(name + "=", 0) == 0;
      if (!replaced) vars.push_back(var);
    }
    for (const auto& [name, value] : env) vars.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    const std::string program = (std::filesystem::path(HALV_BIN_DIR) / "castrelle").string();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    if (posix_spawn(&pid_, program.c_str(), nullptr, &attr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attr);
  }
  ~ServerProcess() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool started() const { return pid_ > 0; }
  bool Signal(int signo) const { return pid_ > 0 && !exited_ && ::kill(pid_, signo) == 0; }
  // The wait status once the program has ended within `timeout`; none while it still runs.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout) {
    if (exited_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        status_ = status;
        return status_;
      }
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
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
  std::vector<std::pair<std::string, std::string>> Env() const {
    return {{"QT_QPA_PLATFORM", "offscreen"},
            {"XDG_DATA_HOME", data_home_.string()},
            {"XDG_RUNTIME_DIR", runtime_dir_.string()},
            {"HOME", home_.string()}};
  }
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
  const std::string log = halv::testing::ReadFileBytes(DataFolder() / "Castrelle.Log");
  const std::string said = "The station has been away for ";
  const size_t at = log.find(said);
  ASSERT_NE(at, std::string::npos) << log;
  const std::string rest = log.substr(at + said.size());
  EXPECT_GE(std::atoi(rest.c_str()), 5) << log;
  EXPECT_LE(std::atoi(rest.c_str()), 15) << log;
  EXPECT_NE(rest.find(" s: the streaming server ends."), std::string::npos) << log;
}

}  // namespace
