#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "platform/message_bus.h"
#include "platform/tests/forked_child.h"
#include "testing/file_access.h"
#include "testing/temp_dir.h"

using halv::BusEndpoint;
using halv::BusMessage;
using halv::SingleInstance;
using halv::testing::ForkedChild;
using halv::testing::IsolatedEnvTest;
using halv::testing::ScopedEnv;
using halv::testing::SignalPipe;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using State = SingleInstance::State;

namespace {

class SingleInstanceTest : public IsolatedEnvTest {};

// What a second start reports, as its exit code.
int SecondStart(const char* cls, milliseconds patience = milliseconds(2500)) {
  SingleInstance second(cls, patience);
  return static_cast<int>(second.state());
}

// The first copy's window: listens on its class with the lock it holds and records activations.
struct FirstWindow {
  std::unique_ptr<BusEndpoint> endpoint;
  std::optional<BusMessage> activated;

  explicit FirstWindow(const SingleInstance& instance)
      : endpoint(BusEndpoint::Listen(instance.lock())) {
    if (endpoint)
      endpoint->SetHandler([this](const BusMessage& m) -> int64_t {
        if (m.msg == halv::kBusActivate) activated = m;
        return 0;
      });
  }
  bool AwaitActivation(milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (!activated && Clock::now() < deadline) endpoint->WaitAndDispatch(milliseconds(20));
    return activated.has_value();
  }
};

TEST_F(SingleInstanceTest, SecondStartActivatesTheFirstAndEnds) {
  // The first copy may start listening only a while after taking its lock (its window is not
  // made yet); the second must keep asking meanwhile.
  for (int listen_after_ms : {0, 500}) {
    SingleInstance first("TOstravan");
    ASSERT_TRUE(first.IsFirst());
    ForkedChild second([] {
      ::setenv("XDG_ACTIVATION_TOKEN", "tok-123_abc", 1);
      return SecondStart("TOstravan");
    });
    std::this_thread::sleep_for(milliseconds(listen_after_ms));
    FirstWindow window(first);
    ASSERT_TRUE(window.endpoint);
    ASSERT_TRUE(window.AwaitActivation(milliseconds(5000))) << listen_after_ms;
    EXPECT_EQ(second.Wait(milliseconds(5000)), static_cast<int>(State::kActivated));
    EXPECT_EQ(window.activated->sender_pid, second.pid());
    EXPECT_EQ(window.activated->wParam, halv::kTokenXdgActivation);
    EXPECT_EQ(window.activated->text, "tok-123_abc");
  }
}

TEST_F(SingleInstanceTest, ActivationTokenChoice) {
  struct Case {
    const char* xdg;
    const char* startup;
    uint64_t kind;
    const char* text;
  };
  const Case cases[] = {
      {nullptr, nullptr, halv::kTokenNone, ""},
      {nullptr, "launcher-42_TIME1", halv::kTokenStartupId, "launcher-42_TIME1"},
      {"x1", "s1", halv::kTokenXdgActivation, "x1"},
      {"bad token\n", "s2", halv::kTokenStartupId, "s2"},  // not usable, so the other one
      {"", nullptr, halv::kTokenNone, ""},
  };
  for (const Case& c : cases) {
    std::optional<ScopedEnv> xdg, startup;
    xdg.emplace("XDG_ACTIVATION_TOKEN");
    startup.emplace("DESKTOP_STARTUP_ID");
    if (c.xdg) xdg.emplace("XDG_ACTIVATION_TOKEN", c.xdg);
    if (c.startup) startup.emplace("DESKTOP_STARTUP_ID", c.startup);
    BusMessage m = halv::MakeActivateMessage();
    EXPECT_EQ(m.msg, halv::kBusActivate);
    EXPECT_EQ(m.wParam, c.kind) << (c.xdg ? c.xdg : "-");
    EXPECT_EQ(m.text, c.text);
    EXPECT_FALSE(halv::EncodeBusMessage(m).empty());
  }
}

TEST_F(SingleInstanceTest, AFirstThatNeverListensLeavesTheSecondUnansweredInBoundedTime) {
  SingleInstance first("TPelmoray");
  ASSERT_TRUE(first.IsFirst());
  auto start = Clock::now();
  SingleInstance second("TPelmoray", milliseconds(300), milliseconds(50));
  auto took = Clock::now() - start;
  EXPECT_EQ(second.state(), State::kUnanswered);
  EXPECT_TRUE(second.AlreadyRunning());
  EXPECT_FALSE(second.lock());
  EXPECT_GE(took, milliseconds(250));
  // Bounded by the patience given, well short of the default one (2.5 s) even on a loaded machine.
  EXPECT_LT(took, milliseconds(2000));
}

TEST_F(SingleInstanceTest, SecondBecomesFirstWhenTheFirstEndsWhileItWaits) {
  SignalPipe go;
  // Forked before the lock exists, so the child holds no copy of it.
  ForkedChild second([&] {
    if (!go.Await(milliseconds(5000))) return 100;
    return SecondStart("TLindqvar", milliseconds(3000));
  });
  auto first = std::make_unique<SingleInstance>("TLindqvar");
  ASSERT_TRUE(first->IsFirst());
  go.Signal();
  std::this_thread::sleep_for(milliseconds(300));
  first.reset();
  EXPECT_EQ(second.Wait(milliseconds(5000)), static_cast<int>(State::kFirst));
}

TEST_F(SingleInstanceTest, AKilledFirstLeavesNothingInTheWay) {
  SignalPipe ready;
  ForkedChild crashed([&] {
    SingleInstance first("TOstravan");
    auto endpoint = BusEndpoint::Listen(first.lock());
    if (!first.IsFirst() || !endpoint) return 1;
    ready.Signal();
    ::pause();
    return 0;
  });
  ASSERT_TRUE(ready.Await(milliseconds(5000)));
  crashed.KillAndReap();

  SingleInstance next("TOstravan", milliseconds(200));
  ASSERT_TRUE(next.IsFirst());
  auto endpoint = BusEndpoint::Listen(next.lock());
  ASSERT_TRUE(endpoint) << "the stale socket of the killed copy is replaced";
  EXPECT_TRUE(halv::FindWindow("TOstravan"));
  // The lock belongs to the single instance: no one else claims the class meanwhile.
  EXPECT_FALSE(BusEndpoint::Claim("TOstravan"));
}

// A runtime folder another user made first is refused; the copies still meet in the private
// fall-back, so the second one finds the first instead of running beside it.
TEST_F(SingleInstanceTest, ForeignRuntimeFolderStillGivesOneInstance) {
  ASSERT_TRUE(halv::testing::PlantForeignFolder(runtime_dir_ / "halvorantis"));
  SingleInstance first("TOstravan", milliseconds(200));
  ASSERT_TRUE(first.IsFirst());
  FirstWindow window(first);
  ASSERT_TRUE(window.endpoint);
  EXPECT_TRUE(std::filesystem::exists(data_home_ / "halvorantis" / "run" / "TOstravan.sock"));

  ForkedChild second([] { return SecondStart("TOstravan"); });
  EXPECT_TRUE(window.AwaitActivation(milliseconds(5000)));
  EXPECT_EQ(second.Wait(milliseconds(5000)), static_cast<int>(State::kActivated));
}

TEST_F(SingleInstanceTest, UnusableRuntimeFolderOrClassIsReported) {
  EXPECT_EQ(SingleInstance("../TOstravan").state(), State::kUnavailable);
  // Neither the runtime folder nor its fall-back in the data folder can be used.
  std::filesystem::create_directories(runtime_dir_);
  std::filesystem::create_directory_symlink(root_.path(), runtime_dir_ / "halvorantis");
  std::filesystem::create_directories(data_home_ / "halvorantis");
  halv::testing::WriteFileBytes(data_home_ / "halvorantis" / "run", "x");
  SingleInstance blocked("TOstravan");
  EXPECT_EQ(blocked.state(), State::kUnavailable);
  EXPECT_FALSE(blocked.IsFirst());
  EXPECT_FALSE(blocked.AlreadyRunning());
}

}  // namespace
