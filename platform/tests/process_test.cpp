/*
 * Starts real programs through halv::RunProcess and halv::LaunchDetached and judges them by the
 * returned result, by the files they write and by what /proc says. RunProcess returns once the
 * child has ended or its time is up, so its output can be read straight away. LaunchDetached
 * returns a pid while the child may still be running, so a test that needs its output or its end
 * polls with Eventually. Arguments make a round trip: a script writes them NUL-terminated, and
 * SplitNul turns them back into a list to compare.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "testing/temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using halv::LaunchOptions;
using halv::ProcessResult;
using halv::testing::ReadFileBytes;
using halv::testing::ScopedEnv;
using halv::testing::TempDir;
using halv::testing::WriteFileBytes;

namespace {

// Splits NUL-terminated records.
std::vector<std::string> SplitNul(const std::string& bytes) {
  // An argument cannot contain a NUL, so empty ones and ones with line breaks survive: the bytes
  // a, NUL, NUL, b, NUL give "a", "" and "b". Bytes after the last NUL are dropped.
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == '\0') {
      out.push_back(bytes.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

// Polls `ready` for up to five seconds.
template <typename F>
bool Eventually(F ready) {
  for (int i = 0; i < 500; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One more look, so that a condition met during the last sleep still counts.
  return ready();
}

// State of a process as /proc shows it: 0 when it is gone.
char ProcState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  // The line reads like "42 (sh) S 1". The name in parentheses may itself hold spaces or a closing
  // parenthesis, so the last one is searched for, and the state letter stands two characters after
  // it. A line without that shape gives '?', to keep it apart from a process that is gone.
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

class ProcessTest : public ::testing::Test {
 protected:
  // A script that writes each of its arguments, NUL-terminated, to $OUT, then marks it done.
  fs::path ArgvScript() {
    fs::path script = dir_ / "argv.sh";
    // The rename at the end puts the whole list in place at once, so whoever waits for $OUT never
    // reads half of it. printf is used because echo could swallow "-n" or change backslashes.
    WriteFileBytes(script,
                   "#!/bin/sh\n"
                   "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$OUT.tmp\"\n"
                   "mv \"$OUT.tmp\" \"$OUT\"\n");
    ::chmod(script.c_str(), 0700);
    return script;
  }

  TempDir dir_;
};

// Each entry would be split, dropped, expanded or run if a shell parsed it unquoted, and some
// would leave a file named pwned or redirected behind. The two bytes of the umlaut form a literal
// of their own because a hex escape would take in the "be" that follows.
const std::vector<std::string> kHostileArgs = {
    "with space",
    "\"double\" 'single'",
    "semi;colon && echo x",
    "$(touch pwned)",
    "`touch pwned`",
    "*",
    "",
    "-n",
    "back\\slash",
    "line\nbreak",
    "\xC3\x9C"
    "berwachung",
    "> redirected",
};

TEST_F(ProcessTest, ExitStatusesAndStartFailures) {
  struct Case {
    std::vector<std::string> argv;
    bool searchPath;
    // False when the program could not be run at all. That is told apart from a program that ran
    // and failed, so no exit code such as a shell's 127 stands in for it.
    bool started;
    bool exited;
    // Stays -1 unless the child exited by itself; a child ended by a signal has its number in
    // termSignal instead.
    int exitCode;
    int termSignal;
  };
  // The string with a NUL inside is built with its length, 3, since the constructor would
  // otherwise stop after "a".
  const Case cases[] = {
      {{"/bin/true"}, false, true, true, 0, 0},
      {{"/bin/false"}, false, true, true, 1, 0},
      {{"/bin/sh", "-c", "exit 7"}, false, true, true, 7, 0},
      {{"/bin/sh", "-c", "kill -TERM $$"}, false, true, false, -1, SIGTERM},
      {{"true"}, true, true, true, 0, 0},  // PATH only when asked
      {{"true"}, false, false, false, -1, 0},
      {{"bin/true"}, true, false, false, -1, 0},  // relative path with a folder
      {{"/nonexistent/program"}, false, false, false, -1, 0},
      {{"/etc/passwd"}, false, false, false, -1, 0},  // not executable
      {{}, false, false, false, -1, 0},
      {{"/bin/echo", std::string("a\0b", 3)}, false, false, false, -1, 0},  // would be cut
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.empty() ? "(empty)"
                                : c.argv[0] + " " + (c.argv.size() > 1 ? c.argv[1] : ""));
    LaunchOptions options;
    options.searchPath = c.searchPath;
    ProcessResult r = halv::RunProcess(c.argv, 10s, options);
    EXPECT_EQ(r.started, c.started);
    EXPECT_EQ(r.exited, c.exited);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.termSignal, c.termSignal);
    EXPECT_FALSE(r.timedOut);
  }
}

TEST_F(ProcessTest, ArgumentsArriveLiterallyWithoutAShell) {
  const fs::path script = ArgvScript();
  const fs::path out = dir_ / "argv.out";
  // The script's "$@" leaves out its own path, so the output must equal kHostileArgs exactly.
  std::vector<std::string> argv = {script.string()};
  argv.insert(argv.end(), kHostileArgs.begin(), kHostileArgs.end());
  LaunchOptions options;
  options.extraEnv = {{"OUT", out.string()}};
  // A command that did run would leave its file in the working folder, which is where the checks
  // below look.
  options.workDir = dir_.path();

  ProcessResult r = halv::RunProcess(argv, 10s, options);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(SplitNul(ReadFileBytes(out)), kHostileArgs);
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
  EXPECT_FALSE(fs::exists(dir_ / "redirected"));
}

TEST_F(ProcessTest, TimeOutKillsTheChildAndWhatItStarted) {
  const fs::path pidFile = dir_ / "bg.pid";
  LaunchOptions options;
  options.extraEnv = {{"PIDFILE", pidFile.string()}};
  const auto start = std::chrono::steady_clock::now();
  // The shell starts a sleep in the background, notes its pid and then waits. Without the wait it
  // would exit at once and the 300 ms would never run out.
  ProcessResult r = halv::RunProcess(
      {{"/bin/sh", "-c", "/bin/sleep 30 & echo $! > \"$PIDFILE\"; wait"}}, 300ms, options);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.timedOut);
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.termSignal, SIGKILL);
  // Far below the 30 seconds of the sleep, so waiting for the background process to end would fail
  // here.
  EXPECT_LT(took, 10s);

  const std::string pidText = ReadFileBytes(pidFile);
  // std::stoi throws on an empty string, so stop before it.
  ASSERT_FALSE(pidText.empty());
  const pid_t background = std::stoi(pidText);
  // Killed with the group: gone, or a zombie waiting for whoever adopted it.
  EXPECT_TRUE(Eventually([&] {
    char s = ProcState(background);
    return s == 0 || s == 'Z';
  }));
}

TEST_F(ProcessTest, ChildStartsCleanInTheAskedFolderAndEnvironment) {
  const fs::path out = dir_ / "state.out";
  const fs::path work = dir_ / "work folder";
  fs::create_directory(work);
  // A descriptor of ours without close-on-exec, SIGPIPE ignored as the programs do.
  const int leaked = ::open("/dev/null", O_RDONLY);
  // Numbers 0 to 2 are the standard streams, which the child has open anyway, so only a higher one
  // can show a leak.
  ASSERT_GE(leaked, 3);
  // An ignored signal stays ignored across exec, so the child would inherit this unless it is
  // reset.
  auto oldPipe = std::signal(SIGPIPE, SIG_IGN);
  // Set in the parent too, so that the value in extraEnv has to win over an inherited one.
  ScopedEnv outer("HALV_PROBE", "outer");
  LaunchOptions options;
  options.extraEnv = {{"OUT", out.string()}, {"HALV_PROBE", "inner"}};
  options.workDir = work;
  const std::string fd = std::to_string(leaked);
  // The script looks at /proc/$$, the shell itself, because /proc/self would be the readlink or
  // grep it starts. Its five lines are read back below in the same order.
  ProcessResult r = halv::RunProcess({{"/bin/sh", "-c",
                                       "{ pwd; echo \"$HALV_PROBE\"; readlink /proc/$$/fd/0;"
                                       "  if [ -e /proc/$$/fd/" +
                                           fd +
                                           " ]; then echo open; else echo closed; fi;"
                                           "  grep SigIgn /proc/$$/status; } > \"$OUT\""}},
                                     10s, options);
  // Restored before the first ASSERT after the run, which could leave the test early.
  std::signal(SIGPIPE, oldPipe);
  ::close(leaked);
  ASSERT_TRUE(r.exited);
  std::istringstream lines(ReadFileBytes(out));
  std::string pwd, probe, stdinTarget, fdState, sigIgn;
  std::getline(lines, pwd);
  std::getline(lines, probe);
  std::getline(lines, stdinTarget);
  std::getline(lines, fdState);
  std::getline(lines, sigIgn);
  EXPECT_EQ(pwd, work.string());
  EXPECT_EQ(probe, "inner");
  EXPECT_EQ(stdinTarget, "/dev/null");
  EXPECT_EQ(fdState, "closed");
  ASSERT_TRUE(sigIgn.starts_with("SigIgn:")) << sigIgn;
  // The prefix is 7 characters long and the rest is a hex mask, in which signal n is bit n - 1.
  // SIGPIPE is 13 on Linux, so its bit is 0x1000.
  const unsigned long long ignored = std::stoull(sigIgn.substr(7), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << "SIGPIPE must not stay ignored";
}

TEST_F(ProcessTest, DetachedLaunchPassesArgumentsAndLeavesNoZombie) {
  const fs::path script = ArgvScript();
  const fs::path out = dir_ / "detached.out";
  LaunchOptions options;
  options.extraEnv = {{"OUT", out.string()}};
  options.workDir = dir_.path();
  auto pid = halv::LaunchDetached(script, kHostileArgs, options);
  ASSERT_TRUE(pid);
  // Existence is enough, as the script renames its finished output into place.
  ASSERT_TRUE(Eventually([&] { return fs::exists(out); }));
  EXPECT_EQ(SplitNul(ReadFileBytes(out)), kHostileArgs);
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
  // Once it ends it is reaped, not left as a zombie of ours.
  EXPECT_TRUE(Eventually([&] { return ProcState(*pid) == 0; })) << ProcState(*pid);
}

TEST_F(ProcessTest, DetachedChildLeadsItsOwnSession) {
  // Sleeps for a second so that the process is still there when its session is asked for.
  auto pid = halv::LaunchDetached("/bin/sleep", std::vector<std::string>{"1"});
  ASSERT_TRUE(pid);
  // A session has the pid of its leader as its id. There is no polling, so the session must be in
  // place when LaunchDetached returns.
  EXPECT_EQ(::getsid(*pid), *pid);
  EXPECT_NE(::getsid(*pid), ::getsid(0));
}

TEST_F(ProcessTest, DetachedLaunchRefusesWhatCannotStart) {
  struct Case {
    fs::path program;
    LaunchOptions options;
  };
  // The options are given in the order extraEnv, workDir, searchPath. A name such as "A=B" cannot
  // be told apart in the environment: "A=B=x" reads as A with the value "B=x".
  const Case cases[] = {
      {"/nonexistent/program", {}},
      {"sleep", {}},                               // no PATH search unless asked
      {"/bin/true", {{{"A=B", "x"}}, {}, false}},  // unusable variable name
      {"/bin/true", {{{"", "x"}}, {}, false}},
      {"/bin/true", {{}, "/nonexistent/folder", false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program.string());
    // Though the child is detached, a failed start or an unusable folder must still reach the
    // caller as an empty result.
    EXPECT_FALSE(halv::LaunchDetached(c.program, {}, c.options));
  }
}

}  // namespace
