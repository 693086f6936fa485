// Starting other programs: the sibling programs, the user's event program, helper tools. Always an
// argument vector handed to posix_spawn, never a shell, so no character of an argument has any
// meaning beyond itself.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace halv {

struct LaunchOptions {
  // Set in the child's environment on top of ours (replacing a variable of the same name).
  std::vector<std::pair<std::string, std::string>> extraEnv;
  // The child's working folder; empty keeps ours.
  std::filesystem::path workDir;
  // Look a bare program name up in PATH. Off by default: programs are named by absolute path.
  bool searchPath = false;
};

// Starts `program` with `args` (argv[1] onwards) and does not wait for it. The child gets its own
// session, stdin from /dev/null, default signal handling and none of our descriptors beyond
// stdout and stderr. It is reaped when it ends, so it never lingers as a zombie. None when the
// program cannot be started (missing, not executable, relative path without searchPath).
std::optional<pid_t> LaunchDetached(const std::filesystem::path& program,
                                    std::span<const std::string> args,
                                    const LaunchOptions& options = {});

struct ProcessResult {
  bool started = false;
  bool exited = false;  // ended by exit(); exitCode is valid
  int exitCode = -1;
  int termSignal = 0;     // the signal that ended it, when it did not exit
  bool timedOut = false;  // killed because it outlived the time-out
};

// Runs argv[0] (absolute, or looked up in PATH with options.searchPath) with argv[1..] and waits at
// most `timeout` for it. On time-out the child and everything it started in its process group is
// killed with SIGKILL and reaped before this returns.
ProcessResult RunProcess(std::span<const std::string> argv, std::chrono::milliseconds timeout,
                         const LaunchOptions& options = {});

}  // namespace halv
