// Helpers of the tests that draw on a real X server: a private Xvfb on a free display number, and
// the count of pixels two screen pictures differ in.
#pragma once

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QRect>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace halv::testing {

// A private X server of `size` ("800x600x24") on the first free display number from `first`
// (spread by the process id, so parallel tests rarely meet); none when Xvfb is not installed.
// The server dies with the object, and with the test process even when it is killed.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const std::string& size = "800x600x24", int first = 400) {
    using namespace std::chrono_literals;
    namespace fs = std::filesystem;
    const char* xvfb = "/usr/bin/Xvfb";
    if (::access(xvfb, X_OK) != 0) return;
    for (int n = first + ::getpid() % 300; n < 1000; ++n) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock") || fs::exists(socket)) continue;
      std::vector<std::string> args{
          xvfb, ":" + std::to_string(n), "-screen", "0", size, "-nolisten", "tcp"};
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      const pid_t parent = ::getpid();
      pid_ = ::fork();
      if (pid_ < 0) return;
      if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
        ::execv(xvfb, argv.data());
        ::_exit(127);
      }
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (!fs::exists(socket) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
      if (fs::exists(socket)) {
        display_ = ":" + std::to_string(n);
        return;
      }
      Stop();  // another server took the number meanwhile, or this one failed
    }
  }
  ~VirtualDisplay() { Stop(); }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool available() const { return !display_.empty(); }
  const std::string& display() const { return display_; }

 private:
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  pid_t pid_ = -1;
  std::string display_;
};

// Pixels of `area` (all of `a` when empty) that differ between two pictures of one size,
// counting only those where `counted` holds (all when empty); -1 when the sizes differ.
inline int Differing(const QImage& a, const QImage& b, QRect area = {},
                     const std::function<bool(QPoint)>& counted = {}) {
  if (a.size() != b.size()) return -1;
  if (area.isEmpty()) area = a.rect();
  area &= a.rect();
  int differ = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if ((!counted || counted(QPoint(x, y))) &&
          (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF))
        ++differ;
    }
  }
  return differ;
}

}  // namespace halv::testing
