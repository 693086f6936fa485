#include "common/record_storage.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/log_file.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using halv::testing::ReadFileBytes;
using halv::testing::ScopedEnv;
using halv::testing::TempDir;
using halv::testing::WriteFileBytes;

// 2006-03-31 00:00:00 UTC.
constexpr std::time_t kMar31 = 1143763200;
constexpr std::time_t kHour = 3600;

std::vector<std::string> LogLines(const fs::path& log) {
  std::vector<std::string> lines;
  const std::string bytes = ReadFileBytes(log);
  size_t at = 0;
  for (size_t next; (next = bytes.find("\r\n", at)) != std::string::npos; at = next + 2) {
    // Drop the "%Y-%m-%d %H:%M:%S - " stamp.
    lines.push_back(bytes.substr(at + 22, next - at - 22));
  }
  return lines;
}

RecordDbEntry Entry(const fs::path& path, std::time_t start, std::time_t end, uint64_t size) {
  RecordDbEntry e;
  EXPECT_TRUE(e.SetPath(path.string()));
  e.start = static_cast<RecordTime>(start);
  e.end = static_cast<RecordTime>(end);
  e.size = size;
  return e;
}

// The records left in an index, by start time, oldest first.
std::vector<RecordTime> Starts(const CRecordDB& db) {
  std::vector<RecordTime> starts;
  if (const RecordDbRoot* root = db.Root())
    for (const auto& y : root->years)
      for (const auto& m : y.children)
        for (const auto& d : m.children)
          for (const auto& e : d.records) starts.push_back(e.start);
  return starts;
}

class RecordStorageTest : public ::testing::Test {
 protected:
  RecordStorageTest() : tz_("TZ", "UTC") {
    tzset();
    storage_.SetClock([this] { return now_; });
    storage_.SetFolderBrowser([](std::string&) {
      ADD_FAILURE() << "no folder browser in these tests";
      return 0;
    });
  }
  ~RecordStorageTest() override { CLogFile::Close(); }

  void OpenLog() {
    CLogFile::Open(log_);
    CLogFile::Enable(true);
  }

  // A clip file of `bytes` bytes in the day folder `date`, named for its clock times.
  fs::path Clip(const std::string& date, const std::string& name, size_t bytes) {
    const fs::path path = folder_ / date / name;
    fs::create_directories(path.parent_path());
    EXPECT_TRUE(WriteFileBytes(path, std::string(bytes, 'v')));
    return path;
  }

  // A volume of `capacity` MB on which each clip file byte takes one MB, so free space follows
  // the clips that recycling really deletes.
  void FakeVolume(uint64_t capacity) {
    storage_.SetFreeSpaceSource([this, capacity](const std::string& folder) {
      ++probes_;
      uint64_t used = 0;
      for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".avi")
          used += entry.file_size();
      return std::optional<uint64_t>(used < capacity ? capacity - used : 0);
    });
  }

  ScopedEnv tz_;
  TempDir dir_;
  fs::path folder_ = dir_ / "records";
  fs::path log_ = dir_ / "Ostravane.Log";
  std::time_t now_ = kMar31 + 12 * kHour;
  int probes_ = 0;
  CRecordStorage storage_;
};

TEST_F(RecordStorageTest, DayFolderFollowsTheLocalDateAndIsMadeOnTheFirstCallOfADay) {
  ASSERT_EQ(storage_.SetFolder(folder_.string()), 1);
  struct Case {
    std::time_t now;
    const char* folder;
  } const cases[] = {
      {kMar31 + 23 * kHour + 3599, "2006-03-31"},  // last second of the month
      {kMar31 + 24 * kHour, "2006-04-01"},         // midnight: next month
      {1167609599, "2006-12-31"},
      {1167609600, "2007-01-01"},  // next year
      {1172707200, "2007-03-01"},  // after 28 February
  };
  for (const Case& c : cases) {
    now_ = c.now;
    const fs::path expected = folder_ / c.folder;
    ASSERT_FALSE(fs::exists(expected)) << c.folder;
    EXPECT_EQ(storage_.GetDayFolder(), expected.string());
    EXPECT_TRUE(fs::is_directory(expected)) << c.folder;
  }
}

TEST_F(RecordStorageTest, DayFolderUsesLocalTimeNotUtc) {
  ScopedEnv zone("TZ", "HLV-05:30");
  tzset();
  ASSERT_EQ(storage_.SetFolder(folder_.string()), 1);
  now_ = kMar31 + 19 * kHour;  // 00:30 on 1 April at UTC+05:30
  EXPECT_EQ(storage_.GetDayFolder(), (folder_ / "2006-04-01").string());
}

TEST_F(RecordStorageTest, DayFolderFallsBackToTheStorageFolderUntilItCanBeMade) {
  ASSERT_EQ(storage_.SetFolder(folder_.string()), 1);
  const fs::path day = folder_ / "2006-03-31";
  ASSERT_TRUE(WriteFileBytes(day, "in the way"));
  // Every call of the day, not only the first, must give a folder that exists.
  EXPECT_EQ(storage_.GetDayFolder(), folder_.string());
  EXPECT_EQ(storage_.GetDayFolder(), folder_.string());
  fs::remove(day);
  EXPECT_EQ(storage_.GetDayFolder(), day.string());
  EXPECT_TRUE(fs::is_directory(day));
}

TEST_F(RecordStorageTest, NoDayFolderWithoutStorageFolder) {
  EXPECT_EQ(storage_.GetDayFolder(), "");
}

TEST_F(RecordStorageTest, SetFolderRefusalsChangeNothing) {
  ASSERT_EQ(storage_.SetFolder(folder_.string()), 1);
  const fs::path blocked = dir_ / "file";
  ASSERT_TRUE(WriteFileBytes(blocked, "x"));
  // The longest folder whose clip paths still fit in an index record, and one byte more.
  const std::string fits =
      (dir_ / "").string() +
      std::string(CRecordStorage::kMaxFolderBytes - dir_.str().size() - 1, 'f');
  ASSERT_EQ(fits.size(), CRecordStorage::kMaxFolderBytes);
  const std::string tooLong = fits + "g";

  CRecordStorage cancelled;
  cancelled.SetFolderBrowser([](std::string& out) {
    out.clear();
    return 0;
  });
  EXPECT_EQ(cancelled.SetFolder(std::nullopt), 0);
  EXPECT_EQ(cancelled.GetFolder(), "");

  EXPECT_EQ(storage_.SetFolder((blocked / "sub").string()), 0);
  EXPECT_EQ(storage_.SetFolder(tooLong), 0);
  EXPECT_FALSE(fs::exists(tooLong));
  EXPECT_EQ(storage_.GetFolder(), folder_.string());

  EXPECT_EQ(storage_.SetFolder(fits), 1);
  EXPECT_EQ(storage_.GetFolder(), fits);
}

TEST_F(RecordStorageTest, BrowsedFolderIsMadeAndOpened) {
  const fs::path chosen = dir_ / "a" / "b";
  storage_.SetFolderBrowser([&](std::string& out) {
    out = chosen.string();
    return 1;
  });
  int refills = 0;
  EXPECT_EQ(storage_.SetFolder(std::nullopt, [&](const CRecordDB&) { ++refills; }), 1);
  EXPECT_EQ(storage_.GetFolder(), chosen.string());
  EXPECT_TRUE(fs::is_regular_file(chosen / "rdb.ndx"));
  EXPECT_EQ(refills, 1);
}

TEST_F(RecordStorageTest, OpenRebuildsAMissingOrDamagedIndexAndMergesClipsItLacks) {
  const fs::path a = Clip("2006-03-31", "kx2300000015001.avi", 10);
  const fs::path b = Clip("2006-04-01", "kx0015000030000.avi", 10);
  const RecordTime aStart = kMar31 + 23 * kHour;
  const RecordTime bStart = kMar31 + 24 * kHour + 15 * 60;
  // A stale index: written when only the first clip existed.
  std::string stale;
  {
    CRecordDB db;
    db.SetFolder(folder_.string());
    db.New();
    ASSERT_EQ(db.AddRecord(Entry(a, aStart, bStart, 10)), 1);
    ASSERT_EQ(db.Save(), 1);
    stale = ReadFileBytes(folder_ / "rdb.ndx");
  }
  struct Case {
    const char* name;
    std::optional<std::string> index;  // none: no rdb.ndx
  } const cases[] = {
      {"missing", std::nullopt},
      {"garbage", std::string(600, '\xa5')},
      {"stale", stale},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(folder_ / "rdb.ndx");
    if (c.index) {
      ASSERT_TRUE(WriteFileBytes(folder_ / "rdb.ndx", *c.index));
    }
    CRecordStorage storage;
    ASSERT_EQ(storage.SetFolder(folder_.string()), 1);
    EXPECT_EQ(Starts(storage.Index()), (std::vector<RecordTime>{aStart, bStart}));
    // What is on disk has both, so the player sees them without this program saving again.
    CRecordDB onDisk;
    onDisk.SetFolder(folder_.string());
    ASSERT_EQ(onDisk.Load(), 1);
    EXPECT_EQ(Starts(onDisk), (std::vector<RecordTime>{aStart, bStart}));
  }
}

TEST_F(RecordStorageTest, AddedClipReachesTheIndexFileAtOnce) {
  ASSERT_EQ(storage_.SetFolder(folder_.string()), 1);
  const fs::path clip = Clip("2006-03-31", "kx1200001210000.avi", 5);
  const RecordDbEntry entry = Entry(clip, kMar31 + 12 * kHour, kMar31 + 12 * kHour + 600, 5);
  EXPECT_EQ(storage_.AddRecord(entry), 1);
  CRecordDB onDisk;
  onDisk.SetFolder(folder_.string());
  ASSERT_EQ(onDisk.Load(), 1);
  EXPECT_EQ(Starts(onDisk), std::vector<RecordTime>{entry.start});
  // The same start again is refused and nothing is written.
  EXPECT_EQ(storage_.AddRecord(entry), 0);
  // Added in memory but not saved: reported as such.
  fs::remove(folder_ / "rdb.ndx");
  fs::create_directory(folder_ / "rdb.ndx");
  EXPECT_EQ(storage_.AddRecord(Entry(clip, entry.end, entry.end + 60, 5)), -1);
}

TEST_F(RecordStorageTest, FreeSpaceMustExceedTheMinimum) {
  std::optional<uint64_t> measured;
  storage_.SetFreeSpaceSource([&](const std::string&) {
    ++probes_;
    return measured;
  });
  // Without a folder there is nothing to measure yet.
  EXPECT_EQ(storage_.SetMinimumFree(500), 1);
  EXPECT_EQ(probes_, 0);
  ASSERT_EQ(storage_.SetFolder(folder_.string()), 1);
  struct Case {
    std::optional<uint64_t> measured;
    int enough;
    uint64_t kept;
  } const cases[] = {
      {500, 0, 500},
      {501, 1, 501},
      {std::nullopt, 1, 501},  // a failed measurement keeps the last value
      {0, 0, 0},
      {std::nullopt, 0, 0},
      {uint64_t{1} << 40, 1, uint64_t{1} << 40},
  };
  for (const Case& c : cases) {
    measured = c.measured;
    EXPECT_EQ(storage_.HasEnoughSpace(), c.enough);
    EXPECT_EQ(storage_.GetFreeSpace(), c.kept);
  }
  measured = 10;
  EXPECT_EQ(storage_.SetMinimumFree(10), 0);
  EXPECT_EQ(storage_.SetMinimumFree(9), 1);
}

TEST_F(RecordStorageTest, RecycleDeletesWholeOldestHoursUntilEnough) {
  // Three hours of clips of 2, 3 and 4 "MB" on a 20 MB volume: 11 free.
  const fs::path h22a = Clip("2006-03-31", "kx2200002210000.avi", 1);
  const fs::path h22b = Clip("2006-03-31", "kx2210002250001.avi", 1);
  const fs::path h23 = Clip("2006-03-31", "kx2300002350000.avi", 3);
  const fs::path h00 = Clip("2006-04-01", "kx0000000050000.avi", 4);
  FakeVolume(20);
  ASSERT_EQ(storage_.SetFolder(folder_.string()), 1);
  storage_.SetRecycling(1);
  EXPECT_EQ(storage_.SetMinimumFree(15), 0);
  OpenLog();

  EXPECT_EQ(storage_.Recycle(), 1);
  EXPECT_FALSE(fs::exists(h22a));
  EXPECT_FALSE(fs::exists(h22b));
  EXPECT_FALSE(fs::exists(h23));
  EXPECT_TRUE(fs::exists(h00));
  EXPECT_EQ(Starts(storage_.Index()), std::vector<RecordTime>{kMar31 + 24 * kHour});
  EXPECT_EQ(LogLines(log_), (std::vector<std::string>{
                                "Recycle: BEGIN",
                                "Recycle 1 hour (Start: 2006-03-31 22:00:00, Stop: 2006-03-31 "
                                "23:00:00, Free:13MB, Minimum Free:15MB)",
                                "Recycle 1 hour (Start: 2006-03-31 23:00:00, Stop: 2006-04-01 "
                                "00:00:00, Free:16MB, Minimum Free:15MB)",
                                "Recycle: Result->Record DB has records",
                                "Recycle Result:Free space is  enough now",
                                "Recycle: END",
                            }));
  // The index on disk agrees.
  CRecordDB onDisk;
  onDisk.SetFolder(folder_.string());
  ASSERT_EQ(onDisk.Load(), 1);
  EXPECT_EQ(Starts(onDisk), Starts(storage_.Index()));
}

TEST_F(RecordStorageTest, RecycleTakesALongRecordInOneStepAndLogsTheEarlierStop) {
  Clip("2006-03-31", "kx0100000530000.avi", 5);  // 01:00 to 05:30
  FakeVolume(10);
  ASSERT_EQ(storage_.SetFolder(folder_.string()), 1);
  storage_.SetRecycling(1);
  storage_.SetMinimumFree(100);
  OpenLog();
  EXPECT_EQ(storage_.Recycle(), 0);
  const std::vector<std::string> lines = LogLines(log_);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1],
            "Recycle 1 hour (Start: 2006-03-31 01:00:00, Stop: 2006-03-31 02:00:00, "
            "Free:10MB, Minimum Free:100MB)");
  EXPECT_EQ(lines[2], "Recycle: Result->Record DB is empty");
  EXPECT_EQ(lines[3], "Recycle Result:Free space is not enough yet");

  // A record shorter than the hour: Stop is its end.
  Clip("2006-03-31", "kx0700000710000.avi", 1);
  storage_.Index().Rebuild();
  CLogFile::Rotate();
  EXPECT_EQ(storage_.Recycle(), 0);
  EXPECT_EQ(LogLines(log_).at(1),
            "Recycle 1 hour (Start: 2006-03-31 07:00:00, Stop: 2006-03-31 "
            "07:10:00, Free:10MB, Minimum Free:100MB)");
}

TEST_F(RecordStorageTest, RecycleReturnsAtOnceWhenOffOrAlreadyEnough) {
  const fs::path clip = Clip("2006-03-31", "kx0100000110000.avi", 5);
  FakeVolume(10);
  ASSERT_EQ(storage_.SetFolder(folder_.string()), 1);
  OpenLog();

  // Too little space and recycling off: nothing deleted, nothing logged.
  EXPECT_EQ(storage_.SetMinimumFree(8), 0);
  EXPECT_EQ(storage_.Recycle(), 0);
  EXPECT_TRUE(fs::exists(clip));
  EXPECT_EQ(Starts(storage_.Index()).size(), 1u);

  // Enough at the last measurement: believed without measuring again, even though the volume
  // has filled up since.
  storage_.SetRecycling(1);
  EXPECT_EQ(storage_.SetMinimumFree(4), 1);
  Clip("2006-03-31", "kx0200000210000.avi", 5);
  const int probes = probes_;
  EXPECT_EQ(storage_.Recycle(), 1);
  EXPECT_EQ(probes_, probes);
  EXPECT_TRUE(fs::exists(clip));
  EXPECT_EQ(ReadFileBytes(log_), "");
}

TEST_F(RecordStorageTest, RecycleEndsWhenNothingMoreCanBeFreed) {
  // Index entries whose files must not or cannot be deleted: outside the storage folder, a name
  // that is not a clip's, and a folder where the clip should be. Deleting their records frees no
  // space; the loop must still end, leaving those files alone.
  const fs::path outside = dir_ / "kx0000000010000.avi";
  const fs::path notClip = folder_ / "2006-03-31" / "important.avi";
  const fs::path folderClip = folder_ / "2006-03-31" / "kx0200000210000.avi";
  ASSERT_TRUE(WriteFileBytes(outside, "keep"));
  fs::create_directories(folderClip);
  ASSERT_TRUE(WriteFileBytes(notClip, "keep"));
  storage_.SetFreeSpaceSource([](const std::string&) { return std::optional<uint64_t>(1); });
  ASSERT_EQ(storage_.SetFolder(folder_.string()), 1);
  ASSERT_EQ(storage_.Index().AddRecord(Entry(outside, kMar31, kMar31 + 60, 4)), 1);
  ASSERT_EQ(storage_.Index().AddRecord(Entry(notClip, kMar31 + kHour, kMar31 + kHour + 60, 4)), 1);
  ASSERT_EQ(
      storage_.Index().AddRecord(Entry(folderClip, kMar31 + 2 * kHour, kMar31 + 2 * kHour + 60, 4)),
      1);
  storage_.SetRecycling(1);
  storage_.SetMinimumFree(50);

  EXPECT_EQ(storage_.Recycle(), 0);
  EXPECT_TRUE(storage_.Index().IsEmpty());
  EXPECT_EQ(ReadFileBytes(outside), "keep");
  EXPECT_EQ(ReadFileBytes(notClip), "keep");
  EXPECT_TRUE(fs::is_directory(folderClip));
  // An empty index stops at once.
  EXPECT_EQ(storage_.Recycle(), 0);
}

TEST_F(RecordStorageTest, RecycleStepsPastRecordsNoTimeMatches) {
  // A clip across the autumn clock change ends "before" it starts; a clip of no length has
  // start == end. Neither can be found by a time, but recycling still removes them and goes on.
  ScopedEnv zone("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
  tzset();
  const fs::path backwards = Clip("2006-10-29", "kx0250000205000.avi", 1);
  const fs::path good = Clip("2006-10-29", "kx0400000410000.avi", 1);
  FakeVolume(10);
  ASSERT_EQ(storage_.SetFolder(folder_.string()), 1);
  RecordDbEntry empty =
      Entry(folder_ / "2006-10-28" / "kx1000001000000.avi", 1162022400, 1162022400, 1);
  ASSERT_EQ(storage_.Index().AddRecord(empty), 1);
  ASSERT_EQ(Starts(storage_.Index()).size(), 3u);
  storage_.SetRecycling(1);
  storage_.SetMinimumFree(9);
  EXPECT_EQ(storage_.Recycle(), 1);
  EXPECT_FALSE(fs::exists(backwards));
  EXPECT_FALSE(fs::exists(good));
}

TEST_F(RecordStorageTest, MaintenanceMessages) {
  const fs::path a = Clip("2006-03-31", "kx0100000110000.avi", 1);
  const fs::path b = Clip("2006-03-31", "kx0200000210000.avi", 1);
  const fs::path c = Clip("2006-04-01", "kx0100000110000.avi", 1);
  const RecordTime aStart = kMar31 + kHour;
  const RecordTime bStart = kMar31 + 2 * kHour;
  const RecordTime cStart = kMar31 + 25 * kHour;
  auto onDisk = [this] {
    CRecordDB db;
    db.SetFolder(folder_.string());
    return db.Load() == 1 ? Starts(db) : std::vector<RecordTime>{999};
  };
  ASSERT_EQ(storage_.SetFolder(folder_.string()), 1);
  ASSERT_EQ(onDisk(), (std::vector<RecordTime>{aStart, bStart, cStart}));

  // A time that matches no record changes nothing, and the index is still saved: an entry added
  // in memory reaches the file.
  const fs::path d = Clip("2006-04-01", "kx0300000310000.avi", 1);
  ASSERT_EQ(storage_.Index().AddRecord(Entry(d, kMar31 + 27 * kHour, kMar31 + 27 * kHour + 600, 1)),
            1);
  EXPECT_EQ(storage_.HandleIndexMessage(CRecordStorage::kDeleteRecord, kMar31 + 5 * kHour), 1);
  EXPECT_EQ(onDisk(), (std::vector<RecordTime>{aStart, bStart, cStart, kMar31 + 27 * kHour}));

  // A single record leaves its file to the player, which deleted it.
  EXPECT_EQ(storage_.HandleIndexMessage(CRecordStorage::kDeleteRecord, aStart), 1);
  EXPECT_EQ(onDisk(), (std::vector<RecordTime>{bStart, cStart, kMar31 + 27 * kHour}));
  EXPECT_TRUE(fs::exists(a));
  // A day goes with its files: d was finished after the player read the index, so only this
  // index lists it, and it would otherwise lie on the disk for ever, never recycled.
  const fs::path stray = folder_ / "2006-04-01" / "notes.txt";
  ASSERT_TRUE(WriteFileBytes(stray, "kept"));
  EXPECT_EQ(storage_.HandleIndexMessage(CRecordStorage::kDeleteRecordDay, cStart), 1);
  EXPECT_EQ(onDisk(), (std::vector<RecordTime>{bStart}));
  EXPECT_FALSE(fs::exists(c));
  EXPECT_FALSE(fs::exists(d));
  EXPECT_TRUE(fs::exists(stray));
  EXPECT_TRUE(fs::exists(b));
  // A time the index cannot hold is not cut down to one it can.
  EXPECT_EQ(
      storage_.HandleIndexMessage(CRecordStorage::kDeleteRecord, (uint64_t{1} << 32) + bStart), 1);
  EXPECT_EQ(onDisk(), (std::vector<RecordTime>{bStart}));

  EXPECT_EQ(storage_.HandleIndexMessage(CRecordStorage::kUpdateRecordDb, 0), 1);
  EXPECT_EQ(storage_.HandleIndexMessage(0x0400, 0), -1);

  // Deleting all removes every clip this index still lists, even those the player never knew
  // about, and leaves an empty index.
  EXPECT_EQ(storage_.HandleIndexMessage(CRecordStorage::kDeleteAllRecords, 0), 1);
  EXPECT_FALSE(fs::exists(b));
  EXPECT_TRUE(fs::exists(a));
  EXPECT_EQ(fs::file_size(folder_ / "rdb.ndx"), 56u);

  // A failed save is reported, so the player is not told the file is current.
  fs::remove(folder_ / "rdb.ndx");
  fs::create_directory(folder_ / "rdb.ndx");
  EXPECT_EQ(storage_.HandleIndexMessage(CRecordStorage::kUpdateRecordDb, 0), 0);
}

TEST_F(RecordStorageTest, ClearAllDoesNotSave) {
  const fs::path clip = Clip("2006-03-31", "kx0100000110000.avi", 1);
  ASSERT_EQ(storage_.SetFolder(folder_.string()), 1);
  const std::string before = ReadFileBytes(folder_ / "rdb.ndx");
  int refills = 0;
  EXPECT_EQ(storage_.ClearAll(0,
                              [&](const CRecordDB& db) {
                                ++refills;
                                EXPECT_TRUE(db.IsEmpty());
                              }),
            1);
  EXPECT_EQ(refills, 1);
  EXPECT_TRUE(fs::exists(clip));
  EXPECT_EQ(ReadFileBytes(folder_ / "rdb.ndx"), before);
}

TEST_F(RecordStorageTest, DestructorSavesTheIndex) {
  const fs::path clip = Clip("2006-03-31", "kx0100000110000.avi", 1);
  {
    CRecordStorage storage;
    ASSERT_EQ(storage.SetFolder(folder_.string()), 1);
    ASSERT_EQ(storage.DeleteAt(kMar31 + kHour, 0, 0), 1);
    EXPECT_EQ(storage.DeleteAt(kMar31 + kHour, 0, 0), 0);
  }
  EXPECT_EQ(fs::file_size(folder_ / "rdb.ndx"), 56u);
  EXPECT_TRUE(fs::exists(clip));
}

// Unmounts the small volume when the test ends, however it ends.
class TmpfsMount {
 public:
  explicit TmpfsMount(const fs::path& at) : at_(at) {
    fs::create_directories(at);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=8m") == 0;
  }
  ~TmpfsMount() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

TEST_F(RecordStorageTest, RecyclesOnARealSmallVolume) {
  const fs::path volume = dir_ / "vol";
  TmpfsMount mount(volume);
  if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  folder_ = volume / "records";
  constexpr size_t kMB = 1 << 20;
  // Two 1 MB clips in each of three hours: 6 of 8 MB used, under 2 MB free.
  const std::vector<fs::path> clips = {
      Clip("2006-03-31", "kx2200002210000.avi", kMB),
      Clip("2006-03-31", "kx2230002240001.avi", kMB),
      Clip("2006-03-31", "kx2300002310000.avi", kMB),
      Clip("2006-03-31", "kx2330002340000.avi", kMB),
      Clip("2006-04-01", "kx0000000010000.avi", kMB),
      Clip("2006-04-01", "kx0030000040000.avi", kMB),
  };
  CRecordStorage storage;  // the real free-space measurement
  ASSERT_EQ(storage.SetFolder(folder_.string()), 1);
  storage.SetRecycling(1);
  EXPECT_EQ(storage.SetMinimumFree(2), 0);
  EXPECT_EQ(storage.GetFreeSpace(), 1u);

  // The oldest hour is enough to have more than 2 MB free.
  EXPECT_EQ(storage.Recycle(), 1);
  for (size_t i = 0; i < clips.size(); ++i) EXPECT_EQ(fs::exists(clips[i]), i >= 2) << clips[i];
  EXPECT_EQ(storage.GetFreeSpace(), 3u);

  // More than the volume can ever hold: everything goes, then the loop ends.
  storage.SetMinimumFree(64);
  EXPECT_EQ(storage.Recycle(), 0);
  for (const fs::path& clip : clips) EXPECT_FALSE(fs::exists(clip)) << clip;
  EXPECT_TRUE(storage.Index().IsEmpty());
  EXPECT_EQ(fs::file_size(folder_ / "rdb.ndx"), 56u);
  EXPECT_GE(storage.GetFreeSpace(), 7u);
}

}  // namespace
