// A pool's threads are really gone once the wait says so, and the wait is bounded while one runs.
#include "platform/qt_pool_threads.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <atomic>
#include <memory>

#include "testing/qt_test_main.h"

namespace {

using namespace std::chrono_literals;

TEST(QtPoolThreadsTest, TheWaitEndsOnlyWhenThePoolsThreadsAreGone) {
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  auto pool = std::make_unique<QThreadPool>();
  pool->start([&started, &release] {
    started = true;
    while (!release) QThread::msleep(1);
  });
  for (int i = 0; i < 10000 && !started; ++i) QThread::msleep(1);
  ASSERT_TRUE(started);
  // A thread at work is one of the pool's: the wait gives up after its bound.
  EXPECT_FALSE(halv::WaitForQtPoolThreadsToEnd(50ms));
  release = true;
  pool.reset();  // waits for the work, not for the thread's end
  EXPECT_TRUE(halv::WaitForQtPoolThreadsToEnd(10s));
}

}  // namespace

int main(int argc, char** argv) { return halv::testing::QtTestMain(argc, argv); }
