// An FTP server for the tests.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "station/notify/tests/smtp_test_server.h"

extern char** environ;

namespace halv::testing {

// ftp_server.py (pyftpdlib) in one of its modes ("user <root> <user> <password> <home>",
// "anon <root>", ...), on the port it announces; ended with the object.
class FtpTestServer {
 public:
  explicit FtpTestServer(std::vector<std::string> args) {
    args.insert(args.begin(), {kSystemPython, NotifyTestScript("ftp_server.py").string()});
    // The child's ends are closed here once it has them; ours stay with the object.
    UniqueFd child_in, child_out;
    if (!MakePipe(child_in, stdin_) || !MakePipe(stdout_, child_out)) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, child_in.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, child_out.get(), 1);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    child_in.reset();
    child_out.reset();
    // "PORT <n>\n", within a bound.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pid_ > 0 && line.find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd p{stdout_.get(), POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[64];
      const ssize_t n = ::read(stdout_.get(), buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<size_t>(n));
    }
    if (line.rfind("PORT ", 0) == 0) port_ = std::stoi(line.substr(5));
  }
  ~FtpTestServer() {
    stdin_ = UniqueFd();
    stdout_ = UniqueFd();
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  FtpTestServer(const FtpTestServer&) = delete;
  FtpTestServer& operator=(const FtpTestServer&) = delete;

  int port() const { return port_; }
  std::string Address(const std::string& rest) const {
    return "127.0.0.1:" + std::to_string(port_) + rest;
  }

 private:
  // A pipe whose two ends close with their owners; false when none could be had.
  static bool MakePipe(UniqueFd& read_end, UniqueFd& write_end) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    read_end.reset(ends[0]);
    write_end.reset(ends[1]);
    return true;
  }

  pid_t pid_ = -1;
  UniqueFd stdin_, stdout_;
  int port_ = 0;
};

}  // namespace halv::testing
