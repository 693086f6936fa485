// CRecordDB on real folders: insert and search at the edges of records and days, deletion with
// the clip files (and only those), rebuilding and merging from the day folders, and saves that a
// failure or a killed writer cannot turn into a lost index.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/avi_writer.h"
#include "common/clip_name.h"
#include "common/clip_trailer.h"
#include "common/record_clip_files.h"
#include "common/record_db.h"
#include "testing/avi_formats.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;
using halv::testing::ReadFileBytes;
using halv::testing::ScopedEnv;
using halv::testing::TempDir;
using halv::testing::WriteFileBytes;

namespace {

// Takes the calendar year and a month from 1 to 12, while struct tm counts years from 1900 and
// months from 0. timegm reads the fields as UTC whatever TZ says.
RecordTime Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  struct tm tm {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return static_cast<RecordTime>(timegm(&tm));
}

// Puts only the clock time of the end in the name, not its date. A clip from 23:00:00 to 00:15:00
// with event 1 becomes kx2300000015001.avi, and a reader has to work out that it ends a day later.
std::string ClipName(RecordTime start, RecordTime end, int event) {
  const time_t s = start, e = end;
  struct tm a {
  }, b{};
  gmtime_r(&s, &a);
  gmtime_r(&e, &b);
  char name[64];
  std::snprintf(name, sizeof name, "kx%02d%02d%02d%02d%02d%02d%d.avi", a.tm_hour, a.tm_min,
                a.tm_sec, b.tm_hour, b.tm_min, b.tm_sec, event);
  return name;
}

// Callers pass the start of a clip, so one that crosses midnight lies in the folder of the day it
// began.
std::string DayName(RecordTime t) {
  const time_t s = t;
  struct tm a {};
  gmtime_r(&s, &a);
  char name[48];
  std::snprintf(name, sizeof name, "%04d-%02d-%02d", a.tm_year + 1900, a.tm_mon + 1, a.tm_mday);
  return name;
}

class RecordDbTest : public halv::testing::IsolatedEnvTest {
 protected:
  // TZ is set by the member initializer before the body runs, and tzset makes the C library take
  // it up. With UTC as local time, the names built with gmtime_r agree with the local dates the
  // index works with.
  RecordDbTest() : tz_("TZ", "UTC") {
    tzset();
    store_ = root_.path() / "store";
    fs::create_directories(store_);
    // The clock is pinned so that the tests do not depend on when they run.
    db_.SetClock([] { return Utc(2006, 4, 2); });
    db_.SetFolder(store_.string());
    // Gives db_ an empty tree in memory, since the new folder holds no rdb.ndx to load. Starts()
    // relies on it, because it follows Root() without a null check.
    db_.New();
  }
  ~RecordDbTest() override { tzset(); }

  // The entry of a clip in its day folder; with `size` the file is made too.
  RecordDbEntry Clip(RecordTime start, RecordTime end, int event = 0, size_t size = 0) {
    // Only builds the entry; the caller has to add it. Tests that want a clip on disk which the
    // index does not know call this and drop the result.
    const fs::path day = store_ / DayName(start);
    const fs::path path = day / ClipName(start, end, event);
    if (size) {
      fs::create_directories(day);
      // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
      // function that returns an entry.
      EXPECT_TRUE(WriteFileBytes(path, std::string(size, 'v')));
    }
    RecordDbEntry e;
    EXPECT_TRUE(e.SetPath(path.string()));
    e.event = event;
    e.start = start;
    e.end = end;
    // Entries without a file count as 1000 bytes, so five of them total 5000.
    e.size = size ? size : 1000;
    return e;
  }

  // Collects the starts in tree order without sorting, so comparing the result also checks the
  // order of days and records.
  std::vector<RecordTime> Starts() const {
    std::vector<RecordTime> out;
    for (const auto& y : db_.Root()->years)
      for (const auto& m : y.children)
        for (const auto& d : m.children)
          for (const auto& e : d.records) out.push_back(e.start);
    return out;
  }

  fs::path Index() const { return store_ / "rdb.ndx"; }

  ScopedEnv tz_;
  fs::path store_;
  CRecordDB db_;
};

TEST_F(RecordDbTest, InsertKeepsStartOrderAndRefusesWhatIsAlreadyCovered) {
  const RecordTime t = Utc(2006, 3, 31, 10);
  // The later clip goes in first, so the second insert has to go in front of it.
  ASSERT_EQ(db_.AddRecord(Clip(t + 300, t + 400)), 1);
  ASSERT_EQ(db_.AddRecord(Clip(t + 100, t + 200)), 1);
  struct Case {
    const char* name;
    RecordTime start, end;
    int result;
  } cases[] = {
      {"same start", t + 300, t + 350, 0},
      {"start inside a record", t + 350, t + 450, 0},
      {"start on another's end", t + 200, t + 250, 1},
      {"empty record", t + 500, t + 500, 1},
      {"same start as the empty one", t + 500, t + 600, 0},
      {"before all", t, t + 50, 1},
  };
  // The cases build on each other: each runs against the index left by those before it. Only the
  // new start is tested against existing records, with their end excluded, so t + 200 is free
  // although a record ends there. The empty record still occupies its own start.
  for (const auto& c : cases) EXPECT_EQ(db_.AddRecord(Clip(c.start, c.end)), c.result) << c.name;
  EXPECT_EQ(Starts(), (std::vector<RecordTime>{t, t + 100, t + 200, t + 300, t + 500}));
  EXPECT_EQ(db_.GetEarliest(), t);
  // The latest time is the end of the empty record, t + 500, not the t + 400 of the last clip with
  // a length.
  EXPECT_EQ(db_.GetLatest(), t + 500);
  EXPECT_EQ(db_.Root()->bytes, 5000u);
  EXPECT_EQ(db_.IsChanged(), 1);

  RecordDbEntry noNul = Clip(t + 900, t + 950);
  // Without a NUL the path has no end. The time t + 900 is free, so the path is what gets the
  // entry refused.
  noNul.path.fill('x');
  EXPECT_EQ(db_.AddRecord(noNul), 0);
}

TEST_F(RecordDbTest, SearchAtRecordAndDayEdges) {
  // Day D ends with a clip across midnight; day D+1 starts where it ends.
  const RecordTime night = Utc(2006, 3, 31, 23, 50);
  const RecordTime midnight = Utc(2006, 4, 1);
  // The clip that begins at 23:50 ends at 00:10 on 1 April but belongs to 31 March. A search for
  // 00:05 therefore has to look at the day before as well.
  const RecordTime next = midnight + 600;
  ASSERT_EQ(db_.AddRecord(Clip(Utc(2006, 3, 31, 12), Utc(2006, 3, 31, 13))), 1);
  ASSERT_EQ(db_.AddRecord(Clip(night, next)), 1);
  ASSERT_EQ(db_.AddRecord(Clip(next, next + 600)), 1);

  struct Case {
    const char* name;
    RecordTime t;
    RecordTime expectStart;  // 0: nothing
  } cases[] = {
      {"a record's start", night, night},
      {"after midnight inside yesterday's clip", midnight + 300, night},
      {"the end of the midnight clip", next, next},
      {"the end of the last clip", next + 600, 0},
      {"between clips", Utc(2006, 3, 31, 13, 30), 0},
      {"a day without records", Utc(2006, 4, 5), 0},
      {"the end of a lone clip", Utc(2006, 3, 31, 13), 0},
  };
  for (const auto& c : cases) {
    const RecordDbEntry* e = db_.FindRecord(c.t);
    // A null result is mapped to 0, which is the start of none of these records, so a miss and a
    // hit share one comparison.
    EXPECT_EQ(e ? e->start : 0, c.expectStart) << c.name;
  }

  // Deleting the day of the first clip of D+1 deletes D+1, not the day before.
  ASSERT_EQ(db_.DeleteDay(next, 0), 1);
  EXPECT_EQ(Starts(), (std::vector<RecordTime>{Utc(2006, 3, 31, 12), night}));
  // With 1 April gone, the same call finds no day and returns 0.
  EXPECT_EQ(db_.DeleteDay(next, 0), 0);
}

TEST_F(RecordDbTest, OverlappingRecordsGiveTheFirstMatch) {
  const RecordTime t = Utc(2006, 3, 31, 10);
  ASSERT_EQ(db_.AddRecord(Clip(t + 100, t + 200)), 1);
  // Starts before the first and reaches past it: accepted, and the earlier of the two.
  ASSERT_EQ(db_.AddRecord(Clip(t, t + 1000)), 1);
  ASSERT_EQ(db_.AddRecord(Clip(t + 1000, t + 1100)), 1);
  // Both records contain t + 150, and the one that starts earlier wins.
  EXPECT_EQ(db_.FindRecord(t + 150)->start, t);
  EXPECT_EQ(db_.FindRecord(t + 999)->start, t);
  // The wide record ends at t + 1000 and excludes that moment, so the record starting there is
  // found.
  EXPECT_EQ(db_.FindRecord(t + 1000)->start, t + 1000);
}

TEST_F(RecordDbTest, DeletingRecordsLeavesTheExpectedFile) {
  const RecordTime a = Utc(2006, 3, 30, 10), b = Utc(2006, 3, 31, 10);
  ASSERT_EQ(db_.AddRecord(Clip(a, a + 60)), 1);
  ASSERT_EQ(db_.AddRecord(Clip(b, b + 60)), 1);

  EXPECT_EQ(db_.DeleteRecord(b + 60, 0), 0);  // its end matches nothing
  // A record is named by any time inside it, not just by its start.
  ASSERT_EQ(db_.DeleteRecord(b + 30, 0), 1);
  ASSERT_EQ(db_.Save(), 1);
  // Root, year, month, two days (one emptied) and one record.
  EXPECT_EQ(ReadFileBytes(Index()).size(), 56u + 40 + 40 + 2 * 40 + 288);
  // The totals shrink to the one record left.
  EXPECT_EQ(db_.GetEarliest(), a);
  EXPECT_EQ(db_.GetLatest(), a + 60);

  // The emptied day is used again by the next record of its date.
  ASSERT_EQ(db_.AddRecord(Clip(b + 100, b + 160)), 1);
  // Still two days, so the emptied node was filled again and not doubled.
  EXPECT_EQ(db_.Root()->years[0].children[0].children.size(), 2u);
  ASSERT_EQ(db_.DeleteRecord(b + 100, 0), 1);

  ASSERT_EQ(db_.DeleteRecord(a, 0), 1);
  ASSERT_EQ(db_.Save(), 1);
  // Once no record is left the empty nodes go too, and only the 56-byte root is written.
  EXPECT_EQ(ReadFileBytes(Index()).size(), 56u);
  EXPECT_EQ(db_.IsEmpty(), 1);
  // A successful save clears the changed flag.
  EXPECT_EQ(db_.IsChanged(), 0);
}

TEST_F(RecordDbTest, DeleteBeforeTakesTheOldestByPlaceEvenWhenNoTimeMatchesIt) {
  const RecordTime t = Utc(2006, 3, 31, 10);
  // An empty record first (as a clock change can make), then two ordinary ones.
  ASSERT_EQ(db_.AddRecord(Clip(t, t, 0, 10)), 1);
  ASSERT_EQ(db_.AddRecord(Clip(t + 60, t + 120, 0, 10)), 1);
  ASSERT_EQ(db_.AddRecord(Clip(t + 3700, t + 3800, 0, 10)), 1);
  ASSERT_EQ(db_.DeleteBefore(t + 3600), 1);
  // The last clip starts 100 seconds after the limit, so its entry and its file both stay.
  EXPECT_EQ(Starts(), (std::vector<RecordTime>{t + 3700}));
  EXPECT_FALSE(fs::exists(store_ / DayName(t) / ClipName(t, t, 0)));
  EXPECT_FALSE(fs::exists(store_ / DayName(t) / ClipName(t + 60, t + 120, 0)));
  EXPECT_TRUE(fs::exists(store_ / DayName(t) / ClipName(t + 3700, t + 3800, 0)));
}

TEST_F(RecordDbTest, OnlyClipFilesInsideTheStorageFolderAreDeleted) {
  const RecordTime t = Utc(2006, 3, 31, 8);
  TempDir outside;
  const fs::path day = store_ / DayName(t);
  fs::create_directories(day);

  const RecordDbEntry real = Clip(t, t + 60, 1, 10);
  // A clip-named file outside the storage folder.
  const fs::path foreign = outside / ClipName(t + 100, t + 160, 0);
  ASSERT_TRUE(WriteFileBytes(foreign, "keep"));
  // A clip-named link inside, pointing at a file outside.
  const fs::path victim = outside / "victim.txt";
  ASSERT_TRUE(WriteFileBytes(victim, "keep"));
  const fs::path link = day / ClipName(t + 200, t + 260, 0);
  fs::create_symlink(victim, link);
  // A file inside without a clip name.
  const fs::path other = day / "notes.avi";
  ASSERT_TRUE(WriteFileBytes(other, "keep"));
  // A path that climbs out of the storage folder.
  const fs::path climbing = store_ / ".." / "store-not" / ClipName(t + 300, t + 360, 0);
  fs::create_directories(climbing.parent_path());
  ASSERT_TRUE(WriteFileBytes(climbing, "keep"));

  ASSERT_EQ(db_.AddRecord(real), 1);
  const std::pair<fs::path, RecordTime> planted[] = {
      {foreign, t + 100}, {link, t + 200}, {other, t + 400}, {climbing, t + 300}};
  // The starts lie 100 seconds apart and each record lasts 60, so none is refused as covered.
  for (const auto& [path, start] : planted) {
    RecordDbEntry e;
    ASSERT_TRUE(e.SetPath(path.string()));
    e.start = start;
    e.end = start + 60;
    e.size = 4;
    // The index accepts any of these paths; what may be removed from disk is decided when
    // deleting.
    ASSERT_EQ(db_.AddRecord(e), 1) << path;
  }

  // Saving first puts an rdb.ndx on disk, so that its removal by Clear can be seen.
  ASSERT_EQ(db_.Save(), 1);
  // Reports success although four of the listed files are left in place; their entries go all the
  // same.
  ASSERT_EQ(db_.Clear(1), 1);
  EXPECT_FALSE(fs::exists(real.Path()));
  EXPECT_FALSE(fs::exists(Index()));
  EXPECT_EQ(ReadFileBytes(foreign), "keep");
  EXPECT_EQ(ReadFileBytes(victim), "keep");
  // The link itself stays as well, not just the file it points to.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFileBytes(other), "keep");
  EXPECT_EQ(ReadFileBytes(climbing), "keep");
  EXPECT_EQ(db_.IsEmpty(), 1);

  // A file already gone does not matter.
  ASSERT_EQ(db_.AddRecord(real), 1);
  // Clear already removed the file of this clip, and the deletion still returns 1.
  EXPECT_EQ(db_.DeleteDay(t, 1), 1);
}

TEST_F(RecordDbTest, RebuildReadsDayFoldersAndClipNames) {
  // Creates the day folder as needed. An ASSERT in here leaves only the lambda, not the test.
  const auto file = [&](const std::string& rel, size_t size) {
    fs::create_directories((store_ / rel).parent_path());
    ASSERT_TRUE(WriteFileBytes(store_ / rel, std::string(size, 'v')));
  };
  file("2006-03-31/kx2300000015001.avi", 10);  // ends after midnight
  // An end moves to the next day when its hour is smaller than the start hour. Here both are 10,
  // so the end stays on the same day at 10:20, before the 10:30 start.
  file("2006-03-31/kx1030001020000.avi", 20);  // end hour = start hour, smaller minute
  // Later than the pinned clock of 2 April 2006, and still indexed.
  file("2006-04-30/kx0100000102000.avi", 30);
  file("2007-03-31/kx0100000102000.avi", 40);  // same day number, other year
  // Not indexed:
  file("kx0900000910000.avi", 1);             // in the storage folder itself
  file("abcd/kx0900000910000.avi", 1);        // not a date
  file("2006-02-30/kx0900000910000.avi", 1);  // not a real date
  file("2006-3-31x/kx0900000910000.avi", 1);
  file("2006-03-30/kx0900000910000.avi", 0);  // empty
  file("2006-03-30/kx0900000910000.avi.part", 1);
  file("2006-03-30/kx0900000910002.avi", 1);  // flag not 0 or 1
  file("2006-03-30/kx2500000910000.avi", 1);  // hour 25
  file("2006-03-30/KX0900000910000.avi", 1);
  // Both the link's name and its target would pass as a clip, so it is left out for being a link.
  // Its folder exists because of the files made above.
  fs::create_symlink(store_ / "2006-03-31/kx2300000015001.avi",
                     store_ / "2006-03-30/kx0800000810000.avi");

  ASSERT_EQ(db_.Rebuild(), 1);
  struct Want {
    RecordTime start, end;
    int event;
    uint64_t size;
  } want[] = {
      {Utc(2006, 3, 31, 10, 30), Utc(2006, 3, 31, 10, 20), 0, 20},
      {1143846000, 1143850500, 1, 10},
      {Utc(2006, 4, 30, 1), Utc(2006, 4, 30, 1, 2), 0, 30},
      {Utc(2007, 3, 31, 1), Utc(2007, 3, 31, 1, 2), 0, 40},
  };
  // Must stop the test on a mismatch, because the loop below indexes want by i.
  ASSERT_EQ(Starts().size(), std::size(want));
  size_t i = 0;
  for (const auto& y : db_.Root()->years)
    for (const auto& m : y.children)
      for (const auto& d : m.children)
        for (const auto& e : d.records) {
          EXPECT_EQ(e.start, want[i].start) << i;
          EXPECT_EQ(e.end, want[i].end) << i;
          EXPECT_EQ(e.event, want[i].event) << i;
          EXPECT_EQ(e.size, want[i].size) << i;
          // Each record must hang under the nodes of its own start date; this would show 31 March
          // 2006 and 31 March 2007 mixed up.
          EXPECT_EQ(halv::LocalDateOf(e.start), (halv::LocalDate{y.key, m.key, d.key})) << i;
          ++i;
        }
  EXPECT_EQ(db_.Root()->years.size(), 2u);
}

TEST_F(RecordDbTest, MissingClipsAreAddedOnceToALoadedIndex) {
  const RecordTime t = Utc(2006, 3, 31, 9);
  ASSERT_EQ(db_.AddRecord(Clip(t, t + 60, 0, 10)), 1);
  ASSERT_EQ(db_.Save(), 1);
  // Makes the file and drops the entry, so neither db_ nor the saved rdb.ndx knows this clip.
  Clip(t + 60, t + 120, 1, 10);  // recorded after the last save

  CRecordDB other;
  ASSERT_EQ(other.Open(store_.string()), 1);
  // Open takes a readable index as it is and does not look for further clips.
  ASSERT_EQ(other.FindRecord(t + 60), nullptr);
  // Returns the number of clips added: the one already listed is not counted, and a second call
  // adds 0.
  EXPECT_EQ(other.AddMissingRecords(), 1);
  ASSERT_NE(other.FindRecord(t + 60), nullptr);
  EXPECT_EQ(other.FindRecord(t + 60)->event, 1);
  EXPECT_EQ(other.AddMissingRecords(), 0);

  CRecordDB nowhere;
  nowhere.SetFolder((store_ / "missing").string());
  // A folder that cannot be read gives -1, distinct from 0 for nothing missing.
  EXPECT_EQ(nowhere.AddMissingRecords(), -1);
}

// A clip under its provisional name (start = end) without a trailer is being recorded: neither a
// rebuild nor the merge of a loaded index lists it, so nobody deletes it from under the recorder.
// One that has its trailer finished within its first second and is a record like any other.
TEST_F(RecordDbTest, ClipsStillBeingRecordedAreNotIndexed) {
  fs::create_directories(store_ / "2006-03-31");
  const fs::path recording = store_ / "2006-03-31/kx0900000900000.avi";
  const fs::path finished = store_ / "2006-03-31/kx1000001000000.avi";
  // Both clips are written and closed in the same way, so the trailer added to the second one
  // below is the only difference that matters.
  for (const fs::path& path : {recording, finished}) {
    halv::AviWriter writer;
    ASSERT_EQ(writer.Open(path.string(), halv::testing::Qv01Format(), nullptr), 1);
    const std::vector<uint8_t> picture(1000, 0x5a);
    ASSERT_EQ(writer.WriteVideo(picture, true, 0), 1);
    ASSERT_EQ(writer.Close(uint64_t{66'666}), 1);
  }
  const auto start = static_cast<uint32_t>(Utc(2006, 3, 31, 10));
  // Start and end are the same second, so the name still looks provisional and only the trailer
  // marks the clip as finished.
  ASSERT_EQ(halv::WriteExtraInfo(finished.string(), start, start, {}, nullptr), 1);
  ASSERT_TRUE(halv::IsProvisionalClipName(recording.filename().string()));

  ASSERT_EQ(db_.Rebuild(), 1);
  EXPECT_EQ(Starts(), (std::vector<RecordTime>{Utc(2006, 3, 31, 10)}));
  ASSERT_EQ(db_.Save(), 1);
  CRecordDB other;
  ASSERT_EQ(other.Open(store_.string()), 1);
  // The loaded index already has the finished clip, and the other one is skipped here just as in
  // the rebuild.
  EXPECT_EQ(other.AddMissingRecords(), 0);
  EXPECT_EQ(other.FindRecord(Utc(2006, 3, 31, 9)), nullptr);
}

TEST_F(RecordDbTest, ADamagedIndexIsRebuiltByOpenAndByReload) {
  const RecordTime t = Utc(2006, 3, 31, 9);
  Clip(t, t + 60, 0, 10);
  // One hundred bytes are more than a root needs, so it is the content that makes this file
  // unreadable, not its length.
  ASSERT_TRUE(WriteFileBytes(Index(), std::string(100, '\x7f')));

  CRecordDB reloaded;
  reloaded.SetFolder(store_.string());
  // Load only reports the damage; rebuilding from the day folders is left to Reload and Open.
  EXPECT_EQ(reloaded.Load(), 0);
  ASSERT_EQ(reloaded.Reload(), 1);
  EXPECT_NE(reloaded.FindRecord(t), nullptr);
  // The damaged file must still be there, since the Open below has to meet it too.
  EXPECT_EQ(ReadFileBytes(Index()), std::string(100, '\x7f'));  // not saved

  CRecordDB opened;
  ASSERT_EQ(opened.Open(store_.string()), 1);
  EXPECT_NE(opened.FindRecord(t), nullptr);
  CRecordDB check;
  check.SetFolder(store_.string());
  // Load does not rebuild, so success here proves that Open wrote a good file.
  ASSERT_EQ(check.Load(), 1);  // saved after the rebuild
  EXPECT_NE(check.FindRecord(t), nullptr);

  // A folder that cannot be read keeps the old folder and tree.
  EXPECT_EQ(opened.Open((store_ / "missing").string()), 0);
  EXPECT_EQ(opened.GetFolder(), store_.string());
  EXPECT_NE(opened.FindRecord(t), nullptr);
}

TEST_F(RecordDbTest, SaveReportsFailureAndKeepsTheOldFile) {
  const RecordTime t = Utc(2006, 3, 31, 9);
  ASSERT_EQ(db_.AddRecord(Clip(t, t + 60)), 1);
  ASSERT_EQ(db_.Save(), 1);
  const std::string saved = ReadFileBytes(Index());

  CRecordDB gone;
  gone.SetFolder((store_ / "no-such-folder").string());
  gone.New();
  EXPECT_EQ(gone.Save(), 0);

  // A folder where the index should be: the rename over it fails.
  CRecordDB blocked;
  const fs::path other = root_.path() / "other";
  // A file cannot be renamed over a directory, so the save gets as far as its last step and fails
  // there.
  fs::create_directories(other / "rdb.ndx");
  blocked.SetFolder(other.string());
  blocked.New();
  ASSERT_EQ(blocked.AddRecord(Clip(t, t + 60)), 1);
  EXPECT_EQ(blocked.Save(), 0);
  // The flag stays set after a failed save, so the change still counts as unsaved.
  EXPECT_EQ(blocked.IsChanged(), 1);
  // The two entries are the rdb.ndx directory and the lock file, so the temporary file was removed
  // after the failure.
  EXPECT_EQ(std::distance(fs::directory_iterator(other), fs::directory_iterator()), 2);  // + lock

  EXPECT_EQ(ReadFileBytes(Index()), saved);
}

TEST_F(RecordDbTest, AWriterKilledBeforeItsRenameLeavesTheOldIndex) {
  const RecordTime t = Utc(2006, 3, 31, 9);
  ASSERT_EQ(db_.AddRecord(Clip(t, t + 60)), 1);
  ASSERT_EQ(db_.Save(), 1);
  const std::string saved = ReadFileBytes(Index());

  // The child works on its own copy of db_, so the record it adds never appears in the parent's
  // memory.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    db_.AddRecord(Clip(t + 100, t + 160));
    // The hook runs when the new file is written but not yet renamed. SIGKILL cannot be caught, so
    // no cleanup runs and the temporary file is left behind.
    db_.SetBeforeRenameHook([] { ::kill(::getpid(), SIGKILL); });
    db_.Save();
    // Reached only if the hook did not fire. _exit skips destructors, so the child does not remove
    // the folders the parent still uses, and the WIFSIGNALED check then fails.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  EXPECT_EQ(ReadFileBytes(Index()), saved);
  CRecordDB after;
  after.SetFolder(store_.string());
  ASSERT_EQ(after.Load(), 1);
  EXPECT_EQ(after.FindRecord(t + 100), nullptr);
  // The next writer clears the dead one's temporary file.
  ASSERT_EQ(after.Save(), 1);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(store_))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // The lock file stays after a save; just the temporary file has to be gone.
  EXPECT_EQ(names, (std::vector<std::string>{"rdb.ndx", "rdb.ndx.lock"}));
}

TEST_F(RecordDbTest, CopyModeCopiesClipsAndPointsTheCopyAtThem) {
  const RecordTime t = Utc(2006, 3, 31, 9);
  const RecordDbEntry a = Clip(t, t + 60, 0, 10);
  ASSERT_EQ(db_.AddRecord(a), 1);
  TempDir dest;
  // The arguments are the index file to write, the folder that receives the clips, and 1 to copy
  // them too.
  ASSERT_EQ(db_.Write(dest / "rdb.ndx", dest.str(), 1), 1);
  const fs::path copy = dest / "2006-03-31" / ClipName(t, t + 60, 0);
  EXPECT_EQ(ReadFileBytes(copy), std::string(10, 'v'));

  CRecordDB backup;
  backup.SetFolder(dest.str());
  ASSERT_EQ(backup.Load(), 1);
  ASSERT_NE(backup.FindRecord(t), nullptr);
  // The backup's index must name the copy, or working with the backup would reach the original
  // clip.
  EXPECT_EQ(backup.FindRecord(t)->Path(), copy.string());
  // Deleting in the backup leaves the original.
  EXPECT_EQ(backup.DeleteDay(t, 1), 1);
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_TRUE(fs::exists(a.Path()));
}

TEST(RecordClipNames, DayFoldersAndClipNames) {
  struct Folder {
    const char* name;
    bool ok;
  } folders[] = {{"2006-03-31", true},  {"2004-02-29", true},   {"2006-02-29", false},
                 {"2006-13-01", false}, {"2006-00-10", false},  {"1969-12-31", false},
                 {"2006-3-31", false},  {"2006-03-31 ", false}, {"2006_03_31", false}};
  // The form is strict (four, two and two digits with dashes, nothing after) and the date must
  // exist: 29 February passes for 2004 but not for 2006.
  for (const auto& f : folders)
    EXPECT_EQ(halv::ParseDayFolderName(f.name).has_value(), f.ok) << f.name;

  struct Name {
    const char* name;
    bool ok;
  } names[] = {{"kx2300000015001.avi", true},  {"kx0000000000000.avi", true},
               {"kx2360000015001.avi", false}, {"kx2300000015001.AVI", false},
               {"kx230000001500.avi", false},  {"kx2300000015001.avi.part", false},
               {"kx23000000150a1.avi", false}, {"xk2300000015001.avi", false}};
  // Digits alone are not enough, as minute 60 is refused, and both prefix and extension must be in
  // lower case.
  for (const auto& n : names) EXPECT_EQ(halv::ParseClipName(n.name).has_value(), n.ok) << n.name;

  // Crosses a month end in a leap year; the next two lines cross a year end in each direction.
  EXPECT_EQ(halv::PreviousDate({2008, 3, 1}), (halv::LocalDate{2008, 2, 29}));
  EXPECT_EQ(halv::PreviousDate({2007, 1, 1}), (halv::LocalDate{2006, 12, 31}));
  EXPECT_EQ(halv::NextDate({2006, 12, 31}), (halv::LocalDate{2007, 1, 1}));
  // A trailing slash on the base folder is not doubled, and month and day are padded to two
  // digits.
  EXPECT_EQ(CRecordDB::MakeDayFolderName("/b/", 2006, 3, 1), "/b/2006-03-01");
}

}  // namespace
