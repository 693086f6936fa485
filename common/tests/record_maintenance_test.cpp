// The player's maintenance of a record index: reload, rebuild, backup, copies of records and days.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "common/record_db_tree.h"
#include "common/record_storage.h"
#include "common/tests/record_tree_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace halv::testing;

// Paths and starts of an index file as read back.
std::vector<std::string> PathsIn(const fs::path& folder) {
  CRecordDB db;
  db.SetFolder(folder.string());
  std::vector<std::string> paths;
  if (db.Load() != 1) return {"<no index>"};
  for (const auto& y : db.Root()->years)
    for (const auto& m : y.children)
      for (const auto& d : m.children)
        for (const auto& e : d.records) paths.emplace_back(e.Path());
  return paths;
}

class MaintenanceTest : public ::testing::Test {
 protected:
  MaintenanceTest() : tz_("TZ", "UTC") {
    tzset();
    a_ = MakeClip(folder_, "2006-03-31", "kx0100000110000.avi", "first clip");
    b_ = MakeClip(folder_, "2006-03-31", "kx0200000210001.avi", "second clip");
    c_ = MakeClip(folder_, "2006-04-01", "kx0300000310000.avi", "third clip");
    storage_.SetSaveOnDestroy(false);
    storage_.SetFolderBrowser([this](std::string& out) {
      ++browsed_;
      if (picked_.empty()) return 0;
      out = picked_;
      return 1;
    });
  }

  ScopedEnv tz_;
  TempDir dir_;
  fs::path folder_ = dir_ / "records";
  fs::path a_, b_, c_;
  CRecordStorage storage_;
  RecordingTree tree_;
  std::string picked_;
  int browsed_ = 0;
};

// A missing or garbled rdb.ndx: the reload rebuilds from the day folders and fills the tree,
// but writes nothing.
TEST_F(MaintenanceTest, ReloadRebuildsWithoutWritingTheIndex) {
  ASSERT_EQ(storage_.SetFolder(folder_.string()), 1);
  const fs::path index = folder_ / "rdb.ndx";
  for (const bool garbled : {false, true}) {
    SCOPED_TRACE(garbled ? "garbled" : "missing");
    fs::remove(index);
    if (garbled) {
      ASSERT_TRUE(WriteFileBytes(index, "not an index at all"));
    }
    bool rebuilt = false;
    ASSERT_EQ(storage_.Reload(&tree_, &rebuilt), 1);
    EXPECT_TRUE(rebuilt);
    EXPECT_EQ(tree_.lines.size(), 5u);
    if (garbled) {
      EXPECT_EQ(ReadFileBytes(index), "not an index at all");
    } else {
      EXPECT_FALSE(fs::exists(index));
    }
  }
  // A readable file is taken as it is.
  ASSERT_EQ(storage_.SaveIndex(), 1);
  ASSERT_EQ(storage_.DeleteAt(kMar31 + kHour, 0, 0), 1);
  bool rebuilt = true;
  ASSERT_EQ(storage_.Reload(&tree_, &rebuilt), 1);
  EXPECT_FALSE(rebuilt);
  EXPECT_NE(storage_.Index().FindRecord(kMar31 + kHour), nullptr);
}

// A reload that can neither load nor rebuild keeps the index and the tree.
TEST_F(MaintenanceTest, FailedReloadKeepsIndexAndTree) {
  ASSERT_EQ(storage_.SetFolder(folder_.string()), 1);
  FillTree(storage_.Index(), tree_);
  const auto before = tree_.lines;
  fs::remove_all(folder_);
  EXPECT_EQ(storage_.Reload(&tree_), 0);
  EXPECT_EQ(tree_.lines, before);
  EXPECT_FALSE(storage_.IsEmpty());
}

TEST_F(MaintenanceTest, RebuildFillsAndSaves) {
  ASSERT_EQ(storage_.SetFolder(folder_.string()), 1);
  fs::remove(folder_ / "rdb.ndx");
  ASSERT_EQ(storage_.Rebuild(&tree_), 1);
  EXPECT_EQ(tree_.lines.size(), 5u);
  EXPECT_EQ(PathsIn(folder_).size(), 3u);
}

// The backup holds rdb.ndx naming the copies, one day folder per day, and the originals stay.
TEST_F(MaintenanceTest, BackupCopiesClipsAndNamesTheCopies) {
  ASSERT_EQ(storage_.SetFolder(folder_.string()), 1);
  const std::string sourceIndex = ReadFileBytes(folder_ / "rdb.ndx");
  const fs::path backup = dir_ / "backup";
  picked_ = backup.string();
  ASSERT_EQ(storage_.Backup(std::nullopt), 1);
  EXPECT_EQ(browsed_, 1);
  EXPECT_EQ(PathsIn(backup),
            (std::vector<std::string>{(backup / "2006-03-31" / "kx0100000110000.avi").string(),
                                      (backup / "2006-03-31" / "kx0200000210001.avi").string(),
                                      (backup / "2006-04-01" / "kx0300000310000.avi").string()}));
  EXPECT_EQ(ReadFileBytes(backup / "2006-04-01" / "kx0300000310000.avi"), "third clip");
  EXPECT_EQ(ReadFileBytes(a_), "first clip");
  EXPECT_EQ(ReadFileBytes(folder_ / "rdb.ndx"), sourceIndex);
  // Nothing but the copies and the index, no temporary files.
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(backup)) files += e.is_regular_file();
  EXPECT_EQ(files, 4);
}

// Into the index folder, or into one of its day folders, a backup would overwrite the live index
// or mix copies with the clips: refused, nothing written.
TEST_F(MaintenanceTest, BackupIntoTheIndexFolderIsRefused) {
  ASSERT_EQ(storage_.SetFolder(folder_.string()), 1);
  const std::string index = ReadFileBytes(folder_ / "rdb.ndx");
  for (const fs::path& target :
       {folder_, folder_ / ".", folder_ / "2006-03-31", folder_ / "2006-03-31" / "sub"}) {
    SCOPED_TRACE(target.string());
    EXPECT_EQ(storage_.Backup(target.string()), 0);
    EXPECT_EQ(ReadFileBytes(folder_ / "rdb.ndx"), index);
    EXPECT_EQ(ReadFileBytes(a_), "first clip");
  }
  EXPECT_FALSE(fs::exists(folder_ / "2006-03-31" / "sub"));
  EXPECT_FALSE(fs::exists(folder_ / "2006-03-31" / "rdb.ndx"));
  // A plain sub-folder of the index folder is another folder.
  EXPECT_EQ(storage_.Backup((folder_ / "copy").string()), 1);
  EXPECT_EQ(PathsIn(folder_ / "copy").size(), 3u);
}

// A clip that cannot be copied is left out of the backup's index, which never names an original.
TEST_F(MaintenanceTest, BackupLeavesOutWhatCouldNotBeCopied) {
  ASSERT_EQ(storage_.SetFolder(folder_.string()), 1);
  fs::remove(b_);
  const fs::path backup = dir_ / "backup";
  EXPECT_EQ(storage_.Backup(backup.string()), 0);
  const auto paths = PathsIn(backup);
  ASSERT_EQ(paths.size(), 2u);
  for (const auto& p : paths) EXPECT_EQ(p.rfind(backup.string(), 0), 0u) << p;
}

TEST_F(MaintenanceTest, SaveRecordToCopiesARecordOrADayIntoTheDateFolder) {
  ASSERT_EQ(storage_.SetFolder(folder_.string()), 1);
  const fs::path target = dir_ / "picked";
  picked_ = target.string();
  // A whole day, the day folder made.
  ASSERT_EQ(storage_.SaveRecordTo(kMar31 + kHour, true), 1);
  EXPECT_EQ(ReadFileBytes(target / "2006-03-31" / "kx0100000110000.avi"), "first clip");
  EXPECT_EQ(ReadFileBytes(target / "2006-03-31" / "kx0200000210001.avi"), "second clip");
  EXPECT_FALSE(fs::exists(target / "2006-04-01"));
  // One record, replacing a file of its name.
  fs::create_directories(target / "2006-04-01");
  ASSERT_TRUE(WriteFileBytes(target / "2006-04-01" / "kx0300000310000.avi", "older"));
  ASSERT_EQ(storage_.SaveRecordTo(kMar31 + 27 * kHour + 60, false), 1);
  EXPECT_EQ(ReadFileBytes(target / "2006-04-01" / "kx0300000310000.avi"), "third clip");
  EXPECT_EQ(browsed_, 2);
  // Cancelled: nothing.
  picked_.clear();
  EXPECT_EQ(storage_.SaveRecordTo(kMar31 + kHour, false), 0);
}

TEST_F(MaintenanceTest, SaveRecordToWithoutSuchRecordAsksNothing) {
  ASSERT_EQ(storage_.SetFolder(folder_.string()), 1);
  picked_ = (dir_ / "picked").string();
  EXPECT_EQ(storage_.SaveRecordTo(kMar31 + 12 * kHour, false), 0);
  EXPECT_EQ(storage_.SaveRecordTo(kMar31 + 5 * 24 * kHour, true), 0);
  EXPECT_EQ(browsed_, 0);
  EXPECT_FALSE(fs::exists(dir_ / "picked"));
}

// The storage folder picked as the target: each clip would be copied onto itself. It keeps its
// bytes (a copy that opened the target for writing first would have emptied it).
TEST_F(MaintenanceTest, CopyOntoItselfKeepsTheClip) {
  ASSERT_EQ(storage_.SetFolder(folder_.string()), 1);
  picked_ = folder_.string();
  EXPECT_EQ(storage_.SaveRecordTo(kMar31 + kHour, true), 1);
  EXPECT_EQ(storage_.SaveRecordTo(kMar31 + 27 * kHour, false), 1);
  EXPECT_EQ(ReadFileBytes(a_), "first clip");
  EXPECT_EQ(ReadFileBytes(b_), "second clip");
  EXPECT_EQ(ReadFileBytes(c_), "third clip");
  // Also through a link to the clip's folder.
  fs::create_directory_symlink(folder_ / "2006-03-31", dir_ / "link");
  EXPECT_EQ(CRecordDB::CopyRecordFile((dir_ / "link").string(), a_.string()), 1);
  EXPECT_EQ(ReadFileBytes(a_), "first clip");
  for (const auto& e : fs::recursive_directory_iterator(folder_))
    EXPECT_EQ(e.path().string().find(".tmp."), std::string::npos) << e.path();
}

TEST_F(MaintenanceTest, CopyOfAMissingOrNonRegularSourceFails) {
  const fs::path target = dir_ / "t";
  fs::create_directories(target);
  EXPECT_EQ(CRecordDB::CopyRecordFile(target.string(), (folder_ / "none.avi").string()), 0);
  EXPECT_EQ(CRecordDB::CopyRecordFile(target.string(), (folder_ / "2006-03-31").string()), 0);
  ASSERT_EQ(::mkfifo((folder_ / "kx0000000000000.avi").c_str(), 0600), 0);
  EXPECT_EQ(CRecordDB::CopyRecordFile(target.string(), (folder_ / "kx0000000000000.avi").string()),
            0);
  EXPECT_TRUE(fs::is_empty(target));
}

}  // namespace
