// The real program lindqvar started as a user starts it, with its own data and runtime folders on
// the offscreen platform: it claims its name on the message bus, a second start leaves the first
// one alone and ends, it answers the player's index request and nothing else from outside,
// SIGTERM ends it in order (also with the program lock set), and it announces itself to a
// "SkypeTest" endpoint when one listens.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/record_storage.h"
#include "common/scramble.h"
#include "platform/message_bus.h"
#include "testing/program_process.h"
#include "testing/temp_dir.h"
#include "viewer/app/lindqvar_app.h"
#include "viewer/core/remote_view_ids.h"
#include "viewer/core/viewer_main_frame.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace lq = halv::lindqvar;
using halv::testing::ProgramProcess;
using halv::testing::ReadFileBytes;
using halv::testing::WaitFor;

// Sanitizer builds start slowly; every wait is bounded all the same.
constexpr auto kStartTimeout = 60s;
constexpr auto kEndTimeout = 30s;

class LindqvarProgramTest : public halv::testing::IsolatedEnvTest {
 protected:
  fs::path DataFolder() const { return data_home_ / "lindqvar"; }
  // The viewer's settings file, by the rule the viewer itself follows.
  fs::path SettingsFile() const {
    return lq::SetupViewerFolders(HALV_BIN_DIR, DataFolder()).settings_file;
  }
  std::unique_ptr<ProgramProcess> Start() const {
    auto env = ProgramEnv();
    env.emplace_back("GST_REGISTRY_FORK", "no");
    auto program = std::make_unique<ProgramProcess>(fs::path(HALV_BIN_DIR) / "lindqvar", env);
    EXPECT_TRUE(program->started());
    return program;
  }
  static bool Listening() { return halv::FindWindow(lq::kViewerClass); }
  // Ends the program with SIGTERM and expects an ordered end with status 0.
  void EndWithSigterm(ProgramProcess& program) {
    ASSERT_TRUE(program.Signal(SIGTERM));
    const auto status = program.WaitExit(kEndTimeout);
    ASSERT_TRUE(status.has_value()) << "SIGTERM did not end the viewer";
    ASSERT_TRUE(WIFEXITED(*status))
        << "the viewer was ended by signal " << WTERMSIG(*status) << " instead of ending in order";
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_FALSE(Listening()) << "the name outlived the viewer";
    EXPECT_NE(ReadFileBytes(DataFolder() / "Lindqvar.Log").find("Asked to end (SIGTERM)."),
              std::string::npos);
  }
  void TearDown() override {
    if (HasFailure())
      std::fprintf(stderr, "Lindqvar.Log:\n%s\n",
                   ReadFileBytes(DataFolder() / "Lindqvar.Log").c_str());
  }
};

TEST_F(LindqvarProgramTest, ClaimsItsNameOneInstanceAndEndsOnSigterm) {
  auto first = Start();
  ASSERT_TRUE(WaitFor(Listening, kStartTimeout)) << "the viewer never claimed its name";

  // A second start hands over to the first and ends; the first goes on.
  auto second = Start();
  const auto second_status = second->WaitExit(kStartTimeout);
  ASSERT_TRUE(second_status.has_value()) << "the second start did not end";
  ASSERT_TRUE(WIFEXITED(*second_status)) << "signal " << WTERMSIG(*second_status);
  EXPECT_EQ(WEXITSTATUS(*second_status), 0);
  EXPECT_FALSE(first->WaitExit(0ms).has_value()) << "the first viewer ended";
  EXPECT_TRUE(Listening());

  EndWithSigterm(*first);
  // The settings were written at the frame's end (the first-run copy of the shipped file has
  // none of the viewer's own keys).
  EXPECT_NE(ReadFileBytes(SettingsFile()).find("nTimeout=3"), std::string::npos);
}

// From outside the viewer takes the player's index requests, and answers Update with 2038 to the
// player; its own commands and internal messages are dropped.
TEST_F(LindqvarProgramTest, AnswersThePlayersIndexRequestsAndNothingElse) {
  auto program = Start();
  ASSERT_TRUE(WaitFor(Listening, kStartTimeout));

  auto player = halv::BusEndpoint::Claim(lq::kPlayerClass);
  ASSERT_NE(player, nullptr);
  player->AcceptOnly({CRecordStorage::kRecordDbUpdated});
  std::vector<uint32_t> answers;
  player->SetHandler([&](const halv::BusMessage& m) -> int64_t {
    answers.push_back(m.msg);
    return 0;
  });

  EXPECT_EQ(halv::SendMessage(lq::kViewerClass, CRecordStorage::kUpdateRecordDb), 1);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (answers.empty() && std::chrono::steady_clock::now() < deadline)
    player->WaitAndDispatch(100ms);
  EXPECT_EQ(answers, std::vector<uint32_t>{CRecordStorage::kRecordDbUpdated});
  EXPECT_TRUE(fs::exists(DataFolder() / "records" / "rdb.ndx"));
  EXPECT_EQ(halv::SendMessage(lq::kViewerClass, CRecordStorage::kDeleteAllRecords), 1);

  for (const uint32_t outside :
       {static_cast<uint32_t>(halv::viewer::ID_CONNECT), lq::WM_FRAME_TICK, lq::WM_CLOSE_FRAME,
        static_cast<uint32_t>(CRecordStorage::kRecordDbUpdated)}) {
    SCOPED_TRACE(outside);
    EXPECT_EQ(halv::SendMessage(lq::kViewerClass, outside), std::nullopt)
        << "a message from outside reached the viewer";
  }
  EXPECT_FALSE(program->WaitExit(0ms).has_value());
  EndWithSigterm(*program);
}

// The program lock makes the viewer start logged out; a signal still ends it in order.
TEST_F(LindqvarProgramTest, WithTheProgramLockSetSigtermStillEndsItInOrder) {
  std::string scrambled;
  ASSERT_EQ(ScrambleText("secret", 8, scrambled), 1);
  fs::create_directories(DataFolder());
  ASSERT_TRUE(halv::testing::WriteFileBytes(
      SettingsFile(), "[Preference]\nfHasMask=1\nMaskData=" + scrambled + "\n"));
  auto program = Start();
  ASSERT_TRUE(WaitFor(Listening, kStartTimeout));
  EndWithSigterm(*program);
  const std::string settings = ReadFileBytes(SettingsFile());
  EXPECT_NE(settings.find("fHasMask=1"), std::string::npos) << settings;
  EXPECT_NE(settings.find("nTimeout=3"), std::string::npos) << "not written at the end";
}

TEST_F(LindqvarProgramTest, AnnouncesItselfToASkypeTestEndpoint) {
  auto test_window = halv::BusEndpoint::Claim(lq::kAnnounceClass);
  ASSERT_NE(test_window, nullptr);
  test_window->AcceptOnly({lq::WM_ANNOUNCE_WINDOW});
  std::vector<halv::BusMessage> got;
  test_window->SetHandler([&](const halv::BusMessage& m) -> int64_t {
    got.push_back(m);
    return 0;
  });

  auto program = Start();
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (got.empty() && std::chrono::steady_clock::now() < deadline)
    test_window->WaitAndDispatch(100ms);
  ASSERT_EQ(got.size(), 1u) << "no announcement came";
  const halv::BusMessage& m = got.front();
  EXPECT_EQ(m.msg, lq::WM_ANNOUNCE_WINDOW);
  EXPECT_EQ(m.wParam, static_cast<uint64_t>(program->pid())) << "wParam names the viewer";
  EXPECT_EQ(m.sender_pid, program->pid());
  EXPECT_EQ(m.lParam, 0);
  EXPECT_EQ(m.sender_class, lq::kViewerClass);
  // The viewer runs on after its announcement, and is reachable by its class.
  EXPECT_TRUE(Listening());
  EndWithSigterm(*program);
}

}  // namespace
