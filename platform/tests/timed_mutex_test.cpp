// The timed mutex: a wait for a held mutex ends at its deadline without the lock, a free one is
// taken at once, and an unlock hands the mutex to a waiter.
#include "platform/timed_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(TimedMutex, AWaitEndsAtItsDeadlineWhileAnotherThreadHoldsIt) {
  halv::TimedMutex m;
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    const std::lock_guard lock(m);
    held = true;
    while (!release) std::this_thread::sleep_for(1ms);
  });
  while (!held) std::this_thread::sleep_for(1ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(m.try_lock_for(50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  EXPECT_FALSE(m.try_lock());

  // Released while a waiter waits: the waiter gets it well before its deadline.
  std::thread waiter([&] {
    const std::unique_lock lock(m, std::chrono::steady_clock::now() + 10s);
    EXPECT_TRUE(lock.owns_lock());
  });
  std::this_thread::sleep_for(20ms);
  release = true;
  holder.join();
  waiter.join();
  EXPECT_TRUE(m.try_lock());
  m.unlock();
}

}  // namespace
