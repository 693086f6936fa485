// The Qt task loop: posts from other threads run on the loop's thread in order, timers tick until
// killed, and nothing posted reaches a loop that is gone, also while a thread keeps posting as the
// loop goes (the sanitizers watch for freed memory).
#include "ui_common/qt_task_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "testing/qt_test_main.h"

namespace halv {
namespace {

using namespace std::chrono_literals;

// Processes events until `done` holds or `limit` has passed; whether it held.
bool RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return done();
}

// Processes what is queued now, for a little while.
void RunEventsFor(std::chrono::milliseconds span) {
  RunEventsUntil([] { return false; }, span);
}

TEST(QtTaskLoopTest, PostsFromAnotherThreadRunOnTheLoopsThreadInOrder) {
  QtTaskLoop loop;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::thread poster([&loop, &order, &threads] {
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(loop.Poster().Post([i, &order, &threads] {
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      }));
    }
  });
  poster.join();
  ASSERT_TRUE(RunEventsUntil([&order] { return order.size() == 3; }, 2s));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  for (const std::thread::id id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(QtTaskLoopTest, TimersTickUntilKilledAndAreReplacedById) {
  QtTaskLoop loop;
  int first = 0;
  int second = 0;
  loop.SetTimer(4, 5, [&first] { ++first; });
  ASSERT_TRUE(RunEventsUntil([&first] { return first >= 2; }, 2s)) << "the timer repeats";
  loop.SetTimer(4, 5, [&second] { ++second; });
  const int first_before = first;
  ASSERT_TRUE(RunEventsUntil([&second] { return second >= 1; }, 2s));
  EXPECT_EQ(first, first_before) << "the replaced tick runs no more";

  // A tick that stops its own timer runs once.
  int own = 0;
  loop.SetTimer(5, 5, [&loop, &own] {
    ++own;
    loop.KillTimer(5);
  });
  ASSERT_TRUE(RunEventsUntil([&own] { return own == 1; }, 2s));
  loop.KillTimer(4);
  EXPECT_FALSE(loop.TimerActive(4));
  EXPECT_FALSE(loop.TimerActive(5));
  const int stopped = second;
  RunEventsFor(50ms);
  EXPECT_EQ(second, stopped);
  EXPECT_EQ(own, 1);
}

TEST(QtTaskLoopTest, NothingPostedRunsOnceTheLoopIsGone) {
  std::atomic<int> ran{0};
  auto loop = std::make_unique<QtTaskLoop>();
  const TaskPoster poster = loop->Poster();
  // Queued while the loop lived, not yet run when it went.
  EXPECT_TRUE(poster.Post([&ran] { ++ran; }));
  loop->SetTimer(4, 1, [&ran] { ++ran; });
  loop.reset();

  // Posted from another thread afterwards, as a streaming thread would.
  bool accepted = true;
  std::thread late([&poster, &ran, &accepted] { accepted = poster.Post([&ran] { ++ran; }); });
  late.join();
  EXPECT_FALSE(accepted);
  EXPECT_FALSE(TaskPoster().Post([&ran] { ++ran; })) << "a poster of no loop queues nothing";
  RunEventsFor(50ms);
  EXPECT_EQ(ran.load(), 0);
}

TEST(QtTaskLoopTest, AThreadPostingAsTheLoopGoesReachesNothingOfIt) {
  std::atomic<int> ran{0};
  std::atomic<bool> started{false};
  auto loop = std::make_unique<QtTaskLoop>();
  const TaskPoster poster = loop->Poster();
  std::thread streaming([&poster, &ran, &started] {
    // Bounded: it stops at the first refused post, or after this many.
    for (int i = 0; i < 200000; ++i) {
      if (!poster.Post([&ran] { ++ran; })) return;
      started = true;
    }
    ADD_FAILURE() << "the loop never refused a post";
  });
  ASSERT_TRUE(RunEventsUntil([&started] { return started.load(); }, 2s));
  RunEventsFor(5ms);  // some of its work runs while the loop lives
  loop.reset();
  const int at_end = ran.load();
  streaming.join();
  RunEventsFor(50ms);
  EXPECT_EQ(ran.load(), at_end) << "work queued before the loop went ran after it";
}

}  // namespace
}  // namespace halv

int main(int argc, char** argv) { return halv::testing::QtTestMain<QCoreApplication>(argc, argv); }
