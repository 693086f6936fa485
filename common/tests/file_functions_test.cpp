/*
 * Runs the path, folder, file, network address and data folder helpers and compares their results,
 * mostly 1 for success and 0 for refusal. The file and folder tests work on real entries in a
 * TempDir of their own, so no test depends on what another left on disk. Many look at the disk
 * again after the call, because a right return value alone would not show that a refused call
 * changed nothing. In the permission tests the order of the local objects matters, since their
 * destructors undo the set-up in reverse.
 */
#include "common/file_functions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/file_access.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;
using halv::testing::ReadFileBytes;
using halv::testing::TempDir;
using halv::testing::WriteFileBytes;

namespace {

// Directory iteration gives no fixed order, so callers can compare the result directly only when
// they expect one name or none.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  return names;
}

// Makes a folder read-only for the test's life, so TempDir can still clean it up.
class ReadOnly {
 public:
  // Mode 0555 takes away writing but keeps reading and searching, so Names can still list the
  // folder while the guard lives.
  explicit ReadOnly(const fs::path& dir) : dir_(dir) { ::chmod(dir_.c_str(), 0555); }
  ~ReadOnly() { ::chmod(dir_.c_str(), 0755); }
  // A copy would restore write permission when it died, while the first guard was still meant to
  // hold the folder read-only.
  ReadOnly(const ReadOnly&) = delete;
  ReadOnly& operator=(const ReadOnly&) = delete;

 private:
  fs::path dir_;
};

TEST(JoinPathTest, PutsExactlyOneSlash) {
  EXPECT_EQ(halv::JoinPath("/a/b", "c.jpg"), "/a/b/c.jpg");
  EXPECT_EQ(halv::JoinPath("/a/b/", "c.jpg"), "/a/b/c.jpg");
  EXPECT_EQ(halv::JoinPath("/", "c.jpg"), "/c.jpg");
  // An empty folder adds no slash; "/c.jpg" would turn a relative name into one at the root.
  EXPECT_EQ(halv::JoinPath("", "c.jpg"), "c.jpg");
}

TEST(SplitPathTest, SplitsAtTheLastSlash) {
  struct Case {
    const char* path;
    int result;
    const char* folder;
    const char* name;
  };
  const Case cases[] = {
      {"/home/u/data/kx0001.avi", 1, "/home/u/data", "kx0001.avi"},
      {"/home/u/data/", 1, "/home/u/data", ""},
      {"/file", 1, "/", "file"},
      {"rel/dir/f.txt", 1, "rel/dir", "f.txt"},
      {"/d\xc3\xa9j\xc3\xa0/\xc3\xa9t\xc3\xa9.bmp", 1, "/d\xc3\xa9j\xc3\xa0",
       "\xc3\xa9t\xc3\xa9.bmp"},
      {"bare.txt", 0, "untouched", "untouched"},
      {"", 0, "untouched", "untouched"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The preset text shows whether a refused split wrote to its outputs: for "bare.txt" both must
    // still read "untouched".
    std::string folder = "untouched", name = "untouched";
    EXPECT_EQ(SplitPath(c.path, &folder, &name), c.result);
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(name, c.name);
  }
  EXPECT_EQ(SplitPath("/a/b", nullptr, nullptr), 1);
}

TEST(MakePathTest, CreatesEveryMissingLevel) {
  for (const char* suffix : {"one/two/three", "one/two/three/", "x//y/z"}) {
    SCOPED_TRACE(suffix);
    // Each suffix needs a fresh folder, or "one/two/three/" would find the levels the first round
    // made and create nothing.
    TempDir dir;
    const std::string path = dir.str() + "/" + suffix;
    ASSERT_EQ(MakePath(path), 1);
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(MakePath(path), 1);  // already there
  }
}

TEST(MakePathTest, FailsWhenAParentIsAFile) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "file", "x"));
  EXPECT_EQ(MakePath(dir.str() + "/file/sub/leaf"), 0);
  EXPECT_EQ(MakePath(""), 0);
}

TEST(EnsureFolderTest, ExistingFolderLeavesNoProbeBehind) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "keep.txt", "x"));
  for (int i = 0; i < 20; ++i) ASSERT_EQ(EnsureFolder(dir.str()), 1);
  ASSERT_EQ(EnsureFolder(dir.str() + "/"), 1);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"keep.txt"});
}

TEST(EnsureFolderTest, CreatesAMissingFolderButNotItsParents) {
  TempDir dir;
  EXPECT_EQ(EnsureFolder(dir.str() + "/new"), 1);
  EXPECT_TRUE(fs::is_directory(dir / "new"));
  // With "a" missing the call must fail and leave "a" uncreated, whereas MakePath would build both
  // levels.
  EXPECT_EQ(EnsureFolder(dir.str() + "/a/b"), 0);
  EXPECT_FALSE(fs::exists(dir / "a"));
}

TEST(EnsureFolderTest, RefusesAFileAndAnEmptyPath) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "plain", "x"));
  EXPECT_EQ(EnsureFolder(dir.str() + "/plain"), 0);
  EXPECT_EQ(EnsureFolder(""), 0);
}

TEST(EnsureFolderTest, RefusesAReadOnlyFolder) {
  // Root bypasses permission bits, so the read-only mode means something only without that
  // override. Declared first, this object outlives the guard and the TempDir.
  halv::testing::WithoutFileAccessOverride asUser;
  TempDir dir;
  fs::create_directory(dir / "ro");
  ReadOnly guard(dir / "ro");
  EXPECT_EQ(EnsureFolder((dir / "ro").string()), 0);
  EXPECT_EQ(MakePath((dir / "ro/sub").string()), 0);
  EXPECT_TRUE(Names(dir / "ro").empty());
}

TEST(FileExistsTest, OnlyReadableFilesCount) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "f", "data"));
  ASSERT_TRUE(WriteFileBytes(dir / "empty", ""));
  fs::create_directory(dir / "d");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    int result;
  };
  // The last path needs its explicit length 3, because building it from the bare literal would
  // stop at the NUL and test plain "f".
  const Case cases[] = {
      {(dir / "f").string(), 1},
      {(dir / "empty").string(), 1},
      {(dir / "fifo").string(), 1},  // must not block waiting for a writer
      {(dir / "d").string(), 0},
      {(dir / "missing").string(), 0},
      {(dir / "f/under-a-file").string(), 0},
      {"", 0},
      {std::string("f\0x", 3), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileExists(c.path), c.result);
  }
}

TEST(FileExistsTest, UnreadableFileCountsAsMissing) {
  halv::testing::WithoutFileAccessOverride asUser;
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "secret", "x"));
  ::chmod((dir / "secret").c_str(), 0);
  EXPECT_EQ(FileExists((dir / "secret").string()), 0);
}

TEST(DeleteIfExistsTest, RemovesFilesAndAcceptsMissingOnes) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "f", "x"));
  EXPECT_EQ(DeleteIfExists((dir / "f").string()), 1);
  EXPECT_FALSE(fs::exists(dir / "f"));
  EXPECT_EQ(DeleteIfExists((dir / "f").string()), 1);
  EXPECT_EQ(DeleteIfExists((dir / "nofolder/f").string()), 1);
  fs::create_directory(dir / "d");
  // The folder is empty, so a plain std::remove would have deleted it; the 0 shows that folders
  // are refused whatever they hold.
  EXPECT_EQ(DeleteIfExists((dir / "d").string()), 0);
  EXPECT_TRUE(fs::is_directory(dir / "d"));
}

TEST(RenameIfFreeTest, RenamesOnlyOntoAFreeName) {
  TempDir dir;
  const auto a = (dir / "a").string(), b = (dir / "b").string(), c = (dir / "c").string();
  ASSERT_TRUE(WriteFileBytes(a, "first"));
  ASSERT_TRUE(WriteFileBytes(b, "second"));

  EXPECT_EQ(RenameIfFree(a, b), 0);  // never overwrites
  EXPECT_EQ(ReadFileBytes(a), "first");
  EXPECT_EQ(ReadFileBytes(b), "second");

  EXPECT_EQ(RenameIfFree(a, c), 1);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(ReadFileBytes(c), "first");

  EXPECT_EQ(RenameIfFree(a, (dir / "d").string()), 0);  // the old file is gone
  EXPECT_EQ(RenameIfFree("", c), 0);
  // By now c exists, so only the empty target can cause this refusal.
  EXPECT_EQ(RenameIfFree(c, ""), 0);
}

TEST(GetLocalIpAddressTest, GivesADottedAddressOrNothing) {
  // The preset value proves that a failed lookup clears the output and does not just leave it
  // alone.
  std::string out = "stale";
  if (GetLocalIpAddress(out) == 0) {
    EXPECT_EQ(out, "");  // a machine without a network interface up
    return;
  }
  int parts[4] = {-1, -1, -1, -1};
  char tail = 0;
  ASSERT_EQ(
      std::sscanf(out.c_str(), "%d.%d.%d.%d%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail),
      4)
      << out;
  for (int part : parts) {
    EXPECT_GE(part, 0);
    EXPECT_LE(part, 255);
  }
  EXPECT_NE(parts[0], 127) << out;
  EXPECT_NE(out[0], '0') << out;
}

class AppDataFolderTest : public halv::testing::IsolatedEnvTest {};

TEST_F(AppDataFolderTest, IsTheDataHome) {
  std::string out;
  ASSERT_EQ(GetAppDataFolder(out), 1);
  EXPECT_EQ(out, data_home_.string());
}

TEST_F(AppDataFolderTest, FallsBackToHomeForARelativeDataHome) {
  // Replaces the variable for this test only; the expected path under home_ shows that the
  // relative value is ignored, not resolved against the working directory.
  halv::testing::ScopedEnv relative("XDG_DATA_HOME", "relative/share");
  std::string out;
  ASSERT_EQ(GetAppDataFolder(out), 1);
  EXPECT_EQ(out, (home_ / ".local/share").string());
}

}  // namespace
