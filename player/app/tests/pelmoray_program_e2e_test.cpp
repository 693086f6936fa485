// The real program pelmoray started as a user starts it, with its own data and runtime folders on
// the offscreen platform: it claims its name on the message bus, a second start leaves the first
// one alone and ends, and SIGTERM ends it in order.
#include <gtest/gtest.h>

#include "common/scramble.h"
#include "platform/message_bus.h"
#include "player/app/tests/player_e2e_support.h"
#include "player/core/player_ids.h"

namespace halv::player_e2e {
namespace {

class PelmorayProgramTest : public testing::IsolatedEnvTest {
 protected:
  std::vector<std::pair<std::string, std::string>> Env() const {
    auto env = ProgramEnv();
    env.emplace_back("GST_REGISTRY_FORK", "no");
    return env;
  }
  std::unique_ptr<testing::ProgramProcess> Start() const {
    auto program =
        std::make_unique<testing::ProgramProcess>(fs::path(HALV_BIN_DIR) / "pelmoray", Env());
    EXPECT_TRUE(program->started());
    return program;
  }
  void TearDown() override {
    if (HasFailure())
      std::fprintf(stderr, "Pelmoray.Log:\n%s\n",
                   testing::ReadFileBytes(data_home_ / "halvorantis" / "Pelmoray.Log").c_str());
  }
};

TEST_F(PelmorayProgramTest, ClaimsItsNameOneInstanceAndEndsOnSigterm) {
  auto first = Start();
  ASSERT_TRUE(testing::WaitFor([] { return FindWindow(pelmoray::kPlayerClass); }, kStartTimeout))
      << "the player never claimed " << pelmoray::kPlayerClass;

  // A second start hands over to the first and ends; the first goes on.
  auto second = Start();
  const auto second_status = second->WaitExit(kStartTimeout);
  ASSERT_TRUE(second_status.has_value()) << "the second start did not end";
  ASSERT_TRUE(WIFEXITED(*second_status)) << "signal " << WTERMSIG(*second_status);
  EXPECT_EQ(WEXITSTATUS(*second_status), 0);
  EXPECT_FALSE(first->WaitExit(0ms).has_value()) << "the first player ended";
  EXPECT_TRUE(FindWindow(pelmoray::kPlayerClass));

  // The station's and the viewer's Search Records raise a running player with the show request;
  // what the player does not take from outside is dropped (no answer).
  EXPECT_TRUE(SendMessage(pelmoray::kPlayerClass, kBusShowWindow, 1, 1).has_value())
      << "the show request was dropped";
  EXPECT_FALSE(SendMessage(pelmoray::kPlayerClass, 2037).has_value());

  ASSERT_TRUE(first->Signal(SIGTERM));
  const auto status = first->WaitExit(kEndTimeout);
  ASSERT_TRUE(status.has_value()) << "SIGTERM did not end the player";
  ASSERT_TRUE(WIFEXITED(*status)) << "the player was ended by signal " << WTERMSIG(*status)
                                  << " instead of ending in order";
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_FALSE(FindWindow(pelmoray::kPlayerClass)) << "the name outlived the player";
}

// With the start-up password set, the program waits in its login box before it shows any record:
// it runs, but it does not take its name on the bus (it listens only once logged in). The box
// itself cannot be reached from outside the process on the offscreen platform; the login dialog's
// own tests drive it in process. Until the login, SIGTERM ends it with the default action (its
// handlers are installed once the window runs), which loses nothing: nothing is open yet.
TEST_F(PelmorayProgramTest, WithAPasswordItWaitsInTheLoginBoxBeforeShowingRecords) {
  std::string scrambled;
  ASSERT_EQ(ScrambleText("secret", 8, scrambled), 1);
  fs::create_directories(data_home_ / "halvorantis");
  ASSERT_TRUE(testing::WriteFileBytes(data_home_ / "halvorantis" / "halvorantis.Ini",
                                      "[Preference]\nfHasMask=1\nMaskData=" + scrambled + "\n"));
  auto program = Start();
  // Up and waiting: its log is open (it got past its start-up checks) ...
  EXPECT_TRUE(testing::WaitFor(
      [&] { return fs::exists(data_home_ / "halvorantis" / "Pelmoray.Log"); }, kStartTimeout));
  // ... yet it neither ends nor listens for a while.
  EXPECT_FALSE(testing::WaitFor([] { return FindWindow(pelmoray::kPlayerClass); }, 3s))
      << "the player listens before the password was given";
  EXPECT_FALSE(program->WaitExit(0ms).has_value()) << "the player ended instead of asking";
  // A SIGTERM while it asks answers the box with Cancel and ends the player in order.
  ASSERT_TRUE(program->Signal(SIGTERM));
  const auto status = program->WaitExit(kEndTimeout);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_FALSE(FindWindow(pelmoray::kPlayerClass));
}

}  // namespace
}  // namespace halv::player_e2e

int main(int argc, char** argv) { return halv::player_e2e::PlayerE2eMain(argc, argv); }
