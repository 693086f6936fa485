#include "common/log_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/file_size_limit.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using halv::testing::ReadFileBytes;
using halv::testing::ScopedEnv;
using halv::testing::TempDir;
using halv::testing::WriteFileBytes;

// Splits a log into its lines; the text after the last CR LF (if any) is returned as a line too.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t next; (next = bytes.find("\r\n", at)) != std::string::npos; at = next + 2)
    lines.push_back(bytes.substr(at, next - at));
  if (at < bytes.size()) lines.push_back(bytes.substr(at));
  return lines;
}

std::string RepeatLines(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "2020-01-01 00:00:00 - old " + std::to_string(i) + "\r\n";
  return out;
}

const std::regex kLine(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d - (.*))");

class LogFileTest : public ::testing::Test {
 protected:
  void TearDown() override { CLogFile::Close(); }
  void OpenEnabled() {
    CLogFile::Open(log_);
    CLogFile::Enable(true);
  }
  std::string Log() const { return ReadFileBytes(log_); }
  std::string Old() const { return ReadFileBytes(old_); }

  TempDir dir_;
  fs::path log_ = dir_ / "Ostravane.Log";
  fs::path old_ = dir_ / "Ostravane.Log1";
};

// A class logs by deriving, as the station's classes do.
class Recorder : public CLogFile {
 public:
  void Started() { Write("recorder started"); }
};

TEST_F(LogFileTest, LineIsLocalTimeDashTextCrLf) {
  // A zone far from UTC, so a line stamped in UTC would show.
  ScopedEnv tz("TZ", "HLV-05:30");
  tzset();
  OpenEnabled();
  const std::time_t before = std::time(nullptr);
  Recorder().Started();
  const std::time_t after = std::time(nullptr);

  const std::string bytes = Log();
  ASSERT_TRUE(std::regex_match(
      bytes, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d - recorder started\r\n)")))
      << bytes;
  std::set<std::string> expected;
  for (std::time_t t = before; t <= after; ++t) {
    std::time_t shifted = t + 5 * 3600 + 30 * 60;
    std::tm utc{};
    gmtime_r(&shifted, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    expected.insert(text);
  }
  EXPECT_TRUE(expected.count(bytes.substr(0, 19))) << bytes;
}

TEST_F(LogFileTest, WritesOnlyWhileOpenAndEnabled) {
  struct Case {
    const char* name;
    void (*setup)(const fs::path& log);
    size_t lines;
  };
  const Case cases[] = {
      {"opened, not enabled", [](const fs::path& p) { CLogFile::Open(p); }, 0},
      {"opened and enabled",
       [](const fs::path& p) {
         CLogFile::Open(p);
         CLogFile::Enable(true);
       },
       1},
      {"enabled then disabled",
       [](const fs::path& p) {
         CLogFile::Open(p);
         CLogFile::Enable(true);
         CLogFile::Enable(false);
       },
       0},
      {"enabled before a new Open",
       [](const fs::path& p) {
         CLogFile::Open(p);
         CLogFile::Enable(true);
         CLogFile::Open(p);  // Open clears the flag
       },
       0},
      {"closed",
       [](const fs::path& p) {
         CLogFile::Open(p);
         CLogFile::Enable(true);
         CLogFile::Close();
         CLogFile::Enable(true);  // no path: still nothing
       },
       0},
      {"opened without a path",
       [](const fs::path& p) {
         CLogFile::Open(p);
         CLogFile::Open();
         CLogFile::Enable(true);
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log_);
    c.setup(log_);
    CLogFile::Write("line");
    EXPECT_EQ(Lines(Log()).size(), c.lines);
    CLogFile::Close();
  }
}

TEST_F(LogFileTest, HundredthLineMovesTheLogToItsOneFile) {
  ASSERT_TRUE(WriteFileBytes(
      old_, "an older rotation, longer than what replaces it\r\n" + RepeatLines(150)));
  OpenEnabled();
  for (int i = 1; i <= 99; ++i) CLogFile::Write("line " + std::to_string(i));
  EXPECT_EQ(Lines(Log()).size(), 99u);
  EXPECT_EQ(CLogFile::CountLines(), 99);

  CLogFile::Write("line 100");
  const auto rotated = Lines(Old());
  ASSERT_EQ(rotated.size(), 100u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(rotated.front(), m, kLine));
  EXPECT_EQ(m[1], "line 1");
  ASSERT_TRUE(std::regex_match(rotated.back(), m, kLine));
  EXPECT_EQ(m[1], "line 100");
  EXPECT_TRUE(fs::exists(log_));
  EXPECT_EQ(fs::file_size(log_), 0u);
  EXPECT_EQ(CLogFile::CountLines(), 0);

  CLogFile::Write("line 101");
  EXPECT_EQ(Lines(Log()).size(), 1u);
  EXPECT_EQ(Lines(Old()).size(), 100u);
}

TEST_F(LogFileTest, OpenCountsTheFileAndRotatesFullOnes) {
  struct Case {
    int existing;      // lines already in the file
    int written;       // lines written after Open
    bool rotated;      // whether the "1" file holds the old lines
    size_t remaining;  // lines left in the log
  };
  const Case cases[] = {
      {0, 0, false, 0},  {99, 0, false, 99}, {99, 1, true, 0},
      {100, 0, true, 0}, {150, 0, true, 0},  {150, 2, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.existing << " existing, " << c.written << " written");
    fs::remove(old_);
    const std::string before = RepeatLines(c.existing);
    ASSERT_TRUE(WriteFileBytes(log_, before));
    OpenEnabled();
    for (int i = 0; i < c.written; ++i) CLogFile::Write("new");
    EXPECT_EQ(fs::exists(old_), c.rotated);
    if (c.rotated && c.written == 0) {
      EXPECT_EQ(Old(), before);
    }
    EXPECT_EQ(Lines(Log()).size(), c.remaining);
    CLogFile::Close();
  }
}

TEST_F(LogFileTest, OpenCreatesAMissingFileEmpty) {
  CLogFile::Open(log_);
  EXPECT_TRUE(fs::exists(log_));
  EXPECT_EQ(fs::file_size(log_), 0u);
  EXPECT_EQ(CLogFile::CountLines(), 0);
  EXPECT_FALSE(fs::exists(old_));
}

TEST_F(LogFileTest, OpenInAMissingFolderLosesLinesQuietly) {
  const fs::path nowhere = dir_ / "missing" / "Lindqvar.Log";
  CLogFile::Open(nowhere);
  CLogFile::Enable(true);
  for (int i = 0; i < 120; ++i) CLogFile::Write("lost");
  EXPECT_FALSE(fs::exists(nowhere));
  EXPECT_EQ(CLogFile::CountLines(), 0);
}

TEST_F(LogFileTest, CrLfInsideTextCountsOnceUntilTheNextOpen) {
  OpenEnabled();
  for (int i = 0; i < 98; ++i) CLogFile::Write("plain");
  CLogFile::Write("first half\r\nsecond half");  // the 99th line written, two pairs in the file
  EXPECT_FALSE(fs::exists(old_)) << "rotated on pairs, not on lines written";
  EXPECT_EQ(CLogFile::CountLines(), 100);

  CLogFile::Open(log_);  // counts the pairs: 100, so it rotates
  EXPECT_EQ(Lines(Old()).size(), 100u);
  EXPECT_EQ(fs::file_size(log_), 0u);
}

TEST_F(LogFileTest, FileDeletedBehindTheProgramIsNotRecreated) {
  OpenEnabled();
  CLogFile::Write("kept");
  fs::remove(log_);
  CLogFile::Write("lost");
  EXPECT_FALSE(fs::exists(log_));
  EXPECT_EQ(CLogFile::CountLines(), 0);
}

TEST_F(LogFileTest, ExplicitRotateReplacesTheOneFile) {
  ASSERT_TRUE(WriteFileBytes(old_, RepeatLines(50)));
  OpenEnabled();
  CLogFile::Write("a");
  CLogFile::Write("b");
  CLogFile::Rotate();
  EXPECT_EQ(Lines(Old()).size(), 2u);
  EXPECT_EQ(fs::file_size(log_), 0u);
  // The count restarted: 99 more lines do not rotate again.
  for (int i = 0; i < 99; ++i) CLogFile::Write("c");
  EXPECT_EQ(Lines(Old()).size(), 2u);
  EXPECT_EQ(Lines(Log()).size(), 99u);
}

// Long lines from several threads: each must arrive whole, none may be lost.
TEST_F(LogFileTest, ThreadsNeverInterleaveOrLoseLines) {
  constexpr int kThreads = 8;
  constexpr int kEach = 12;  // 96 lines: below the rotation, so every line stays in one file
  const std::string padding(3000, 'x');
  OpenEnabled();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &padding] {
      for (int i = 0; i < kEach; ++i)
        CLogFile::Write("t" + std::to_string(t) + "-n" + std::to_string(i) + " " + padding);
    });
  for (auto& th : threads) th.join();

  const std::regex whole(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d - (t\d+-n\d+) x{3000})");
  std::set<std::string> seen;
  for (const auto& line : Lines(Log())) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, whole)) << line.substr(0, 60);
    seen.insert(m[1]);
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
}

TEST_F(LogFileTest, RotationUnderConcurrentWritersKeepsWholeFiles) {
  constexpr int kThreads = 8;
  constexpr int kEach = 25;  // 200 lines: exactly two rotations
  OpenEnabled();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < kEach; ++i) CLogFile::Write("busy");
    });
  for (auto& th : threads) th.join();
  const auto rotated = Lines(Old());
  EXPECT_EQ(rotated.size(), 100u);
  for (const auto& line : rotated) ASSERT_TRUE(std::regex_match(line, kLine)) << line;
  EXPECT_EQ(fs::file_size(log_), 0u);
}

// Threads that keep logging while the program closes and reopens its log: no destroyed lock, no
// torn line (the sanitizers watch the first).
TEST_F(LogFileTest, CloseWhileOtherThreadsWriteIsSafe) {
  OpenEnabled();
  std::atomic<bool> stop{false};
  std::atomic<int> writes{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&stop, &writes] {
      while (!stop.load()) {
        CLogFile::Write("still logging");
        ++writes;
      }
    });
  // Keep closing and reopening until the writers have really run in between.
  for (int round = 0; round < 200 || writes.load() < 2000; ++round) {
    CLogFile::Close();
    OpenEnabled();
  }
  CLogFile::Close();
  const size_t afterClose = Lines(Log()).size() + Lines(Old()).size();
  stop = true;
  for (auto& th : threads) th.join();
  EXPECT_EQ(Lines(Log()).size() + Lines(Old()).size(), afterClose) << "lines written after Close";
  for (const fs::path& p : {log_, old_})
    for (const auto& line : Lines(ReadFileBytes(p)))
      ASSERT_TRUE(std::regex_match(line, kLine)) << line;
}

// A disk that fills up in the middle of a line: the line is lost whole, and the next one starts a
// line of its own instead of continuing the partial one. The limit leaves room for none, some or
// all but one byte of the line.
TEST_F(LogFileTest, ALineThatDoesNotFitIsNotWrittenAtAll) {
  const std::string lost(200, 'x');
  const auto code = halv::testing::RunInChild([&] {
    OpenEnabled();
    CLogFile::Write("first");
    for (const size_t room : {size_t{0}, size_t{1}, size_t{40}, lost.size() + 23}) {
      const auto size = static_cast<rlim_t>(fs::file_size(log_));
      if (!halv::testing::LimitFileSize(size + room)) return 2;
      CLogFile::Write(lost);
      if (!halv::testing::LimitFileSize(RLIM_INFINITY)) return 3;
      CLogFile::Write("after " + std::to_string(room));
    }
    return CLogFile::CountLines() == 5 ? 0 : 4;
  });
  ASSERT_EQ(code, 0);
  std::vector<std::string> texts;
  for (const auto& line : Lines(Log())) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, kLine)) << line;
    texts.push_back(match[1]);
  }
  EXPECT_EQ(texts,
            (std::vector<std::string>{"first", "after 0", "after 1", "after 40", "after 223"}));
}

}  // namespace
