/*
 * Checks which folders halv::paths picks and how it makes them, on a real file system, comparing
 * both the returned path and the mode bits left on disk. The tests steer the choice through
 * environment variables and through folders under root_, home_, data_home_ and runtime_dir_. Two
 * tests are tables: a row's function plants an obstacle, the library is called, and the reason it
 * gives is compared. Their loops clear the path before planting, so no row sees what the one
 * before it left.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "testing/file_access.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;
using halv::testing::IsolatedEnvTest;
using halv::testing::ScopedEnv;

namespace {

// Uses lstat, so a symlink would report its own mode and not that of its target. The mask drops
// the file type: a folder with st_mode 040700 gives 0700.
mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

class PathsTest : public IsolatedEnvTest {};

TEST_F(PathsTest, ProgramFolderHoldsTheRunningExecutable) {
  fs::path folder = halv::paths::ProgramFolder();
  EXPECT_TRUE(fs::is_directory(folder));
  // Ties the test to the file name of its own binary, so renaming the binary breaks it.
  EXPECT_TRUE(fs::exists(folder / "platform_paths_test"));
}

TEST_F(PathsTest, DataFolderFollowsXdgThenHome) {
  auto dir = halv::paths::DataFolder("halvorantis");
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, data_home_ / "halvorantis");
  EXPECT_EQ(ModeOf(*dir), 0700u);

  ScopedEnv noXdg("XDG_DATA_HOME");
  auto fromHome = halv::paths::DataFolder("lindqvar");
  ASSERT_TRUE(fromHome);
  EXPECT_EQ(*fromHome, home_ / ".local/share/lindqvar");  // parents made on the way
  EXPECT_TRUE(fs::is_directory(*fromHome));

  // Stacked on noXdg, which is still in scope; the two are destroyed in reverse order.
  ScopedEnv relative("XDG_DATA_HOME", "relative/path");  // not absolute: ignored
  EXPECT_EQ(*halv::paths::DataHome(), home_ / ".local/share");
}

TEST_F(PathsTest, RuntimeFolderIsPrivateAndTightened) {
  auto dir = halv::paths::RuntimeFolder();
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, runtime_dir_ / "halvorantis");
  EXPECT_EQ(ModeOf(*dir), 0700u);

  ::chmod(dir->c_str(), 0755);
  // The folder now exists with mode 0755. The second call has to tighten it again, not refuse it;
  // a folder with mode 0777 is refused in the next test.
  ASSERT_TRUE(halv::paths::RuntimeFolder());
  EXPECT_EQ(ModeOf(*dir), 0700u);
}

// Whatever stands in the way of the usual runtime folder, every program of the suite takes the
// same private folder under the data folder instead, which nobody else can have made.
TEST_F(PathsTest, RuntimeFolderRefusedFallsBackToTheDataFolder) {
  const fs::path usual = runtime_dir_ / "halvorantis";
  const fs::path fallback = data_home_ / "halvorantis" / "run";
  struct Case {
    const char* what;
    std::function<void()> plant;
    halv::paths::FolderRefusal why;
  };
  // Only root can give a folder to another user, so the expected reason in the first row depends
  // on who runs the test. The functions capture by reference and plant nothing until the loop
  // calls them.
  const Case cases[] = {
      {"made first by another user", [&] { ASSERT_TRUE(halv::testing::PlantForeignFolder(usual)); },
       ::getuid() == 0 ? halv::paths::FolderRefusal::kOtherOwner
                       : halv::paths::FolderRefusal::kOpenToOthers},
      {"open to others",
       [&] {
         // The mode of a new folder is cut by the umask, so 0777 needs its own chmod.
         fs::create_directory(usual);
         ::chmod(usual.c_str(), 0777);
       },
       halv::paths::FolderRefusal::kOpenToOthers},
      {"a symlink",
       [&] {
         fs::create_directories(root_ / "elsewhere");
         fs::create_directory_symlink(root_ / "elsewhere", usual);
       },
       halv::paths::FolderRefusal::kSymlink},
      {"a file", [&] { halv::testing::WriteFileBytes(usual, "x"); },
       halv::paths::FolderRefusal::kNotAFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // For the symlink row this removes the link and not the folder it leads to.
    fs::remove_all(usual);
    fs::remove_all(data_home_ / "halvorantis");
    // An ASSERT inside the function leaves only that function: a failed plant is recorded, and the
    // loop still goes on to the checks below.
    c.plant();
    const auto choice = halv::paths::ChooseRuntimeFolder();
    ASSERT_TRUE(choice.folder);
    EXPECT_EQ(*choice.folder, fallback);
    EXPECT_EQ(choice.refused, usual);
    EXPECT_EQ(choice.why, c.why);
    EXPECT_EQ(ModeOf(fallback), 0700u);
    // By now the fallback exists, so this call also shows that a folder made earlier is accepted
    // again.
    EXPECT_EQ(halv::paths::RuntimeFolder(), fallback) << "every program finds the same folder";
  }
  // The fall-back is held to the same rules: when it cannot be used either, there is none.
  fs::remove_all(data_home_ / "halvorantis");
  // The file planted by the last row still blocks the usual folder, so both choices are now
  // blocked. Only the parent is made here, leaving the name of the fallback free for a file.
  fs::create_directories(data_home_ / "halvorantis");
  halv::testing::WriteFileBytes(fallback, "x");
  EXPECT_FALSE(halv::paths::RuntimeFolder());
  fs::remove(fallback);
  ASSERT_TRUE(halv::testing::PlantForeignFolder(fallback));
  EXPECT_FALSE(halv::paths::RuntimeFolder());
}

// A data folder may be a symlink to a folder elsewhere (another disk); what counts is the
// folder it leads to. A real folder is never one of someone else's or open to others.
TEST_F(PathsTest, PrivateFolderFollowsOwnSymlinksAndRefusesUnsafeTargets) {
  using halv::paths::FolderRefusal;
  using halv::paths::Symlinks;
  const fs::path target = root_ / "disk" / "recordings";
  const fs::path link = root_ / "halvorantis";
  struct Case {
    const char* what;
    std::function<void()> make_target;
    // Expected when links are followed. With kRefuse the answer is kSymlink in every row, whatever
    // the target is.
    FolderRefusal followed;
  };
  const Case cases[] = {
      {"own private target", [&] { fs::create_directories(target); }, FolderRefusal::kNone},
      {"own target readable by others",
       [&] {
         fs::create_directories(target);
         ::chmod(target.c_str(), 0755);
       },
       FolderRefusal::kNone},
      {"target open to others",
       [&] {
         fs::create_directories(target);
         ::chmod(target.c_str(), 0777);
       },
       FolderRefusal::kOpenToOthers},
      {"target of another user", [&] { ASSERT_TRUE(halv::testing::PlantForeignFolder(target)); },
       ::getuid() == 0 ? FolderRefusal::kOtherOwner : FolderRefusal::kOpenToOthers},
      {"dangling", [] {}, FolderRefusal::kCannotMake},
      {"target is a file",
       [&] {
         fs::create_directories(target.parent_path());
         halv::testing::WriteFileBytes(target, "x");
       },
       FolderRefusal::kNotAFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ / "disk");
    // Does not follow the link, so it works although the target is already gone, and does nothing
    // in the first round, when there is no link yet.
    fs::remove(link);
    c.make_target();
    // A link can be made without its target, which is what the dangling row relies on.
    fs::create_directory_symlink(target, link);
    EXPECT_EQ(halv::paths::MakePrivateFolder(link, Symlinks::kFollowOwned), c.followed);
    EXPECT_EQ(halv::paths::MakePrivateFolder(link, Symlinks::kRefuse), FolderRefusal::kSymlink);
    EXPECT_TRUE(fs::is_symlink(link)) << "the link itself stays";
  }
  // The user's own mode of the target is kept.
  fs::remove_all(root_ / "disk");
  fs::create_directories(target);
  ::chmod(target.c_str(), 0750);
  fs::remove(link);
  fs::create_directory_symlink(target, link);
  ASSERT_EQ(halv::paths::MakePrivateFolder(link, Symlinks::kFollowOwned), FolderRefusal::kNone);
  // Asks for the target and not the link, since ModeOf would report the link's own mode. 0750 must
  // survive, unlike the runtime folder, which is brought back to 0700.
  EXPECT_EQ(ModeOf(target), 0750u);
}

TEST_F(PathsTest, RuntimeFolderWithoutXdgUsesTmpPerUser) {
  ScopedEnv noXdg("XDG_RUNTIME_DIR");
  auto dir = halv::paths::RuntimeFolder();
  ASSERT_TRUE(dir);
  // All users share /tmp, so the user id keeps their folders apart: user 1000 gets
  // /tmp/halvorantis-1000.
  EXPECT_EQ(*dir, fs::path("/tmp") / ("halvorantis-" + std::to_string(::getuid())));
  EXPECT_EQ(ModeOf(*dir), 0700u);
}

}  // namespace
