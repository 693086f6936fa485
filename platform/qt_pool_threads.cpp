/*
 * Polls the kernel's list of this process's threads every 2 ms until none carries the pool name or
 * the bound has passed.
 */
#include "platform/qt_pool_threads.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace halv {
namespace {

// The name Qt gives every pool thread; the kernel keeps it whole (15 characters).
constexpr std::string_view kPooledThreadName = "Thread (pooled)";

bool AnyPooledThread() {
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    // A thread can end between the listing and this read; its name then cannot be read and it is
    // passed over.
    if (std::getline(comm, name) && name == kPooledThreadName) return true;
  }
  return false;
}

}  // namespace

bool WaitForQtPoolThreadsToEnd(std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  // Looking comes before the deadline test, so a zero bound still looks once.
  while (AnyPooledThread()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace halv
