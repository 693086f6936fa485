#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <thread>

extern char** environ;

namespace halv {

namespace {

bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// A program is named by absolute path; a bare name is looked up in PATH only when asked. A
// relative path with a folder in it would depend on our working folder: refused.
bool ProgramAcceptable(const std::filesystem::path& program, bool searchPath) {
  const std::string& p = program.native();
  if (p.empty() || HasNul(p)) return false;
  if (program.is_absolute()) return true;
  return searchPath && p.find('/') == std::string::npos;
}

class SpawnAttr {
 public:
  SpawnAttr() { ok_ = ::posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttr() {
    if (ok_) ::posix_spawnattr_destroy(&attr_);
  }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_{};
  bool ok_ = false;
};

class FileActions {
 public:
  FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

// Our environment with the extra variables laid over it; none when a name or value is unusable.
std::optional<std::vector<std::string>> BuildEnvironment(const LaunchOptions& options) {
  std::vector<std::string> env;
  for (const auto& [name, value] : options.extraEnv)
    if (name.empty() || name.find('=') != std::string::npos || HasNul(name) || HasNul(value))
      return std::nullopt;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& extra : options.extraEnv) replaced = replaced || extra.first == name;
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [name, value] : options.extraEnv) env.push_back(name + "=" + value);
  return env;
}

std::vector<char*> PointerArray(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

enum class Grouping { kNewSession, kNewProcessGroup };

std::optional<pid_t> Spawn(const std::filesystem::path& program, std::span<const std::string> args,
                           const LaunchOptions& options, Grouping grouping) {
  if (!ProgramAcceptable(program, options.searchPath)) return std::nullopt;
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(program.native());
  for (const auto& a : args) {
    if (HasNul(a)) return std::nullopt;  // would be cut short silently
    argv.push_back(a);
  }
  auto env = BuildEnvironment(options);
  if (!env || HasNul(options.workDir.native())) return std::nullopt;

  FileActions actions;
  SpawnAttr attr;
  if (!actions.ok() || !attr.ok()) return std::nullopt;
  // stdin from /dev/null; stdout and stderr stay ours; every other descriptor is closed in the
  // child whether or not its owner remembered close-on-exec.
  if (::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) !=
          0 ||
      ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1) != 0)
    return std::nullopt;
  if (!options.workDir.empty() &&
      ::posix_spawn_file_actions_addchdir_np(actions.get(), options.workDir.c_str()) != 0)
    return std::nullopt;

  // Ignored signals (we ignore SIGPIPE) would stay ignored across exec; the child starts clean.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  flags |= grouping == Grouping::kNewSession ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
  if (::posix_spawnattr_setsigmask(attr.get(), &none) != 0 ||
      ::posix_spawnattr_setsigdefault(attr.get(), &all) != 0 ||
      ::posix_spawnattr_setpgroup(attr.get(), 0) != 0 ||
      ::posix_spawnattr_setflags(attr.get(), flags) != 0)
    return std::nullopt;

  auto argvp = PointerArray(argv);
  auto envp = PointerArray(*env);
  pid_t pid = -1;
  int rc = options.searchPath ? ::posix_spawnp(&pid, argv[0].c_str(), actions.get(), attr.get(),
                                               argvp.data(), envp.data())
                              : ::posix_spawn(&pid, argv[0].c_str(), actions.get(), attr.get(),
                                              argvp.data(), envp.data());
  if (rc != 0 || pid <= 0) return std::nullopt;
  return pid;
}

pid_t WaitRetrying(pid_t pid, int* status, int flags) {
  pid_t r;
  do {
    r = ::waitpid(pid, status, flags);
  } while (r < 0 && errno == EINTR);
  return r;
}

void FillResult(int status, ProcessResult& result) {
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.termSignal = WTERMSIG(status);
  }
}

// Waits until the child ends or the deadline passes; true when it ended (and is then reaped).
bool WaitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline, int* status) {
  using namespace std::chrono;
  // Through syscall(): the libc wrapper's header lacks C linkage on some systems.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    bool ended = false;
    for (;;) {
      auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
      pollfd p{pidfd, POLLIN, 0};
      int r = ::poll(&p, 1, left > 0 ? static_cast<int>(std::min<long long>(left, INT_MAX)) : 0);
      if (r < 0 && errno == EINTR) continue;
      ended = r > 0;
      break;
    }
    ::close(pidfd);
    return ended && WaitRetrying(pid, status, 0) == pid;
  }
  // Kernels without pidfd: poll the child's state at a short interval.
  for (;;) {
    if (WaitRetrying(pid, status, WNOHANG) == pid) return true;
    if (steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
}

}  // namespace

std::optional<pid_t> LaunchDetached(const std::filesystem::path& program,
                                    std::span<const std::string> args,
                                    const LaunchOptions& options) {
  auto pid = Spawn(program, args, options, Grouping::kNewSession);
  if (!pid) return std::nullopt;
  // A thread blocked in waitpid on this one pid reaps it when it ends. Neither a SIGCHLD handler
  // nor SIG_IGN is used: both are process-wide and would take exit statuses away from RunProcess,
  // Qt and GStreamer, which wait for their own children.
  try {
    std::thread([child = *pid] {
      int status = 0;
      WaitRetrying(child, &status, 0);
    }).detach();
  } catch (...) {
    // Without a thread the child is still running; it stays a zombie only until we exit.
  }
  return pid;
}

ProcessResult RunProcess(std::span<const std::string> argv, std::chrono::milliseconds timeout,
                         const LaunchOptions& options) {
  ProcessResult result;
  if (argv.empty()) return result;
  auto deadline =
      std::chrono::steady_clock::now() + std::max(timeout, std::chrono::milliseconds(0));
  auto pid = Spawn(argv[0], argv.subspan(1), options, Grouping::kNewProcessGroup);
  if (!pid) return result;
  result.started = true;
  int status = 0;
  if (!WaitUntil(*pid, deadline, &status)) {
    // The child leads its own process group, so this also ends whatever it started.
    ::kill(-*pid, SIGKILL);
    result.timedOut = true;
    if (WaitRetrying(*pid, &status, 0) != *pid) return result;
  }
  FillResult(status, result);
  return result;
}

}  // namespace halv
