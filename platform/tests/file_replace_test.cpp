/*
 * Checks file replacement from the outside, by the bytes, the modes and the folder listing it
 * leaves. Each test works in its own temporary folder, so a listing shows exactly what the calls
 * left there, a forgotten temporary included.
 */
#include "platform/file_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace fs = std::filesystem;
using halv::ReplaceFileContents;
using halv::testing::ReadFileBytes;
using halv::testing::TempDir;

namespace {

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting lets the lists be compared directly.
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  // Drops the file type bits and keeps the permission, set-id and sticky bits.
  return st.st_mode & 07777;
}

TEST(ReplaceFileContentsTest, WritesWholeFilesAndLeavesNoTemporary) {
  TempDir dir;
  const fs::path path = dir / "pic.jpg";
  ASSERT_TRUE(ReplaceFileContents(path, std::string(5000, 'a')));
  ASSERT_TRUE(ReplaceFileContents(path, "bc"));
  EXPECT_EQ(ReadFileBytes(path), "bc");  // no old bytes past the new end
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"pic.jpg"});

  // A missing parent folder, an empty path and a path without a file name are all refused, and the
  // listing below shows that none of them left anything behind.
  EXPECT_FALSE(ReplaceFileContents(dir / "missing/pic.jpg", "x"));
  EXPECT_FALSE(ReplaceFileContents("", "x"));
  EXPECT_FALSE(ReplaceFileContents(dir.str() + "/", "x"));
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"pic.jpg"});
}

TEST(ReplaceFileContentsTest, ModesOfNewAndExistingFiles) {
  TempDir dir;
  // The mask belongs to the whole process, so results are collected in variables and asserted only
  // after it is restored; a failing ASSERT returns at once and would leave it changed.
  const mode_t old = ::umask(022);
  const bool plain = ReplaceFileContents(dir / "plain", "1");
  const bool again = plain && ReplaceFileContents(dir / "plain", "2");
  halv::ReplaceOptions shared;
  // With no mode given, the umask decides: 0666 without 022 is 0644.
  shared.newFileMode.reset();
  const bool lax = ReplaceFileContents(dir / "shared", "1", shared);
  ::umask(old);
  ASSERT_TRUE(plain && again && lax);
  EXPECT_EQ(ModeOf(dir / "plain"), 0600u);   // private unless asked otherwise, and it stays so
  EXPECT_EQ(ModeOf(dir / "shared"), 0644u);  // what a plain create gives

  halv::ReplaceOptions secret;
  secret.newFileMode = 0600;
  ASSERT_TRUE(ReplaceFileContents(dir / "private", "1", secret));
  EXPECT_EQ(ModeOf(dir / "private"), 0600u);

  ::chmod((dir / "private").c_str(), 0640);  // the user loosened it: that choice stays
  ASSERT_TRUE(ReplaceFileContents(dir / "private", "2", secret));
  EXPECT_EQ(ModeOf(dir / "private"), 0640u);
  // Now the existing 0640 no longer counts and newFileMode applies again.
  secret.keepExistingMode = false;
  ASSERT_TRUE(ReplaceFileContents(dir / "private", "3", secret));
  EXPECT_EQ(ModeOf(dir / "private"), 0600u);
}

TEST(ReplaceFileContentsTest, TheHookSeesACompleteTemporaryAndAFailedRenameCleansUp) {
  TempDir dir;
  const fs::path path = dir / "rdb.ndx";
  halv::ReplaceOptions options;
  options.beforeRename = [&] {
    auto names = Names(dir.path());
    // A single name also proves that the target does not exist yet when the hook runs. The
    // assertion leaves only the lambda, and guards names[0].
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].starts_with("rdb.ndx.tmp."));
    EXPECT_EQ(ReadFileBytes(dir / names[0]), "whole");
  };
  ASSERT_TRUE(ReplaceFileContents(path, "whole", options));
  EXPECT_EQ(ReadFileBytes(path), "whole");

  // A folder in the way makes the rename fail: false, and nothing of ours is left behind.
  fs::create_directories(dir / "busy" / "inside");
  // A plain file cannot be renamed over a folder, so this fails after the temporary was written.
  EXPECT_FALSE(ReplaceFileContents(dir / "busy", "x"));
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"busy", "rdb.ndx"}));
}

}  // namespace
