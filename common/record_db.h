// CRecordDB: the index of every recorded clip of one storage folder, kept whole in memory as a
// tree of years, months, days and records and stored as <folder>/rdb.ndx. The station, the viewer
// and the player use the same class on the same file; each keeps it on one thread.
//
// Records are filed under the local calendar date of their start. A lookup by time t looks in the
// day of t's local date, then in the day before (a clip that runs past midnight), for the first
// record with start <= t < end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/record_db_format.h"

// The nodes of the last insert, so that a run of inserts into one day finds it without a search.
// Indexes into the tree; a stale cursor is noticed by its keys and looked up again.
struct RecordDbCursor {
  int year = -1;
  int month = -1;
  int day = -1;
};

// Where a search found something: indexes into the root's years, the year's months, the month's
// days and the day's records. Valid until the tree changes.
struct RecordDbPosition {
  size_t year = 0;
  size_t month = 0;
  size_t day = 0;
  size_t record = 0;
};

// Now, as stored in the index. Tests replace it.
using RecordDbClock = std::function<RecordTime()>;

class CRecordDB {
 public:
  static constexpr std::string_view kIndexName = "rdb.ndx";

  CRecordDB();
  virtual ~CRecordDB();
  CRecordDB(const CRecordDB&) = delete;
  CRecordDB& operator=(const CRecordDB&) = delete;

  // Keeps the folder; the index path becomes folder + "/rdb.ndx".
  void SetFolder(std::string_view folder);
  const std::string& GetFolder() const { return folder_; }
  const std::filesystem::path& GetIndexPath() const { return indexPath_; }

  // Switches to the index of `folder`: load it, or rebuild it from the day folders and save. 1
  // done; 0 failed, with the old folder and tree kept.
  int Open(std::string_view folder);
  // Reads the current index again, or rebuilds it (without saving) when it cannot be read. 1/0,
  // the old tree kept on failure.
  int Reload();
  // Reads rdb.ndx into a new tree and replaces the current one. 0 when the file is missing or not
  // a valid index (logged), the current tree kept.
  int Load();
  // Writes the index: a temporary file, flushed, renamed over rdb.ndx, the folder flushed, all
  // under the lock file rdb.ndx.lock that every writer of the folder takes. 1 done or no tree to
  // save; 0 when anything failed (rdb.ndx is then as it was).
  int Save();
  // Replaces the tree by an empty root. 1.
  int New();
  // Frees the tree (with the flag: first deletes every record's clip file and rdb.ndx), then an
  // empty root. 1.
  int Clear(int deleteFiles);

  // Inserts one record. 1 inserted; 0 refused: a record already covers its start or has the same
  // start, or its path is not NUL-terminated.
  int AddRecord(const RecordDbEntry& entry);
  // Deletes the record that matches t (optionally with its clip file). 1 done, 0 no such record.
  int DeleteRecord(RecordTime t, int deleteFile);
  // Deletes the day of t's local date with all its records (optionally their files). 1/0.
  int DeleteDay(RecordTime t, int deleteFiles);
  // Deletes the oldest records, with their clip files, while they start before t. 1 (a file that
  // cannot be deleted does not stop it).
  int DeleteBefore(RecordTime t);

  // The day of t's local date when it holds records. 1 found / 0.
  int FindDay(RecordTime t, RecordDbPosition* where = nullptr) const;
  // The first record with start <= t < end in the day of t, else in the day before; or none.
  const RecordDbEntry* FindRecord(RecordTime t, RecordDbPosition* where = nullptr) const;

  // Writes the whole index to `indexFile` (replaced whole). With the copy flag every clip is also
  // copied into destFolder's day folders, and a copied record is written with the path of its
  // copy, so that the copy never points back at the originals. 1/0.
  int Write(const std::filesystem::path& indexFile, std::string_view destFolder, int copyFiles);

  // Replaces the tree by one built from the clips in the day folders ("%Y-%m-%d", clip names
  // "kxHHMMSSHHMMSSf.avi"). 1; 0 when the storage folder cannot be read (tree kept).
  int Rebuild();
  // Adds the clips found in the day folders that the tree lacks (after a crash the file may be
  // older than the clips). The number of records added, or -1 when the folder cannot be read.
  int AddMissingRecords();

  // 1 when there is no tree, or its earliest start is not before its latest end.
  int IsEmpty() const;
  RecordTime GetEarliest() const;
  RecordTime GetLatest() const;
  // 1 when the tree changed since it was loaded or saved.
  int IsChanged() const;

  // Writes the index as <folder>/rdb.ndx with a copy of every clip in <folder>/<%Y-%m-%d>, each
  // written record naming its copy (a record whose copy failed is left out). Refused (0) for the
  // index folder itself and for a folder inside one of its day folders. 1 all done (also without
  // a tree); 0 refused, or something not copied or written. The index and its clips are only read.
  int BackupTo(std::string_view folder);

  // Copies the clip to destFolder + "/" + its file name, replacing a file of that name through a
  // temporary file renamed into place. A target that is the clip itself is left alone (1). 1/0.
  static int CopyRecordFile(std::string_view destFolder, std::string_view clipPath);
  // CopyRecordFile for every record of the day. 1 when all were copied.
  static int CopyDayFiles(std::string_view destFolder, const RecordDbNode& day);
  // destFolder + "/" + "%Y-%m-%d".
  static std::string MakeDayFolderName(std::string_view destFolder, int year, int month, int day);

  // The tree for those who show it (none before Open, New or Load).
  const RecordDbRoot* Root() const { return root_.get(); }

  void SetClock(RecordDbClock clock);
  // Runs between the temporary file's flush and its rename in Save: a seam for crash tests.
  void SetBeforeRenameHook(std::function<void()> hook);

 private:
  int Insert(RecordDbCursor& cursor, const RecordDbEntry& entry);
  size_t FindOrAddYear(uint16_t year);
  size_t FindOrAddMonth(RecordDbNode& year, uint8_t month);
  size_t FindOrAddDay(RecordDbNode& month, uint8_t day);
  static size_t InsertEntry(RecordDbNode& day, const RecordDbEntry& entry);
  int ScanFolder(RecordDbCursor& cursor, int* added);
  void RemoveRecordAt(const RecordDbPosition& where, bool deleteFile);
  void RecomputeAbove(size_t year, size_t month);
  void DeleteClip(std::string_view path) const;
  std::unique_ptr<RecordDbRoot> InitRoot() const;
  RecordTime Now() const;

  std::unique_ptr<RecordDbRoot> root_;
  std::string folder_;
  std::filesystem::path indexPath_;
  RecordDbClock clock_;
  std::function<void()> beforeRename_;
};

// The byte length of a regular file that can be opened for reading; 0 otherwise.
uint64_t GetRecordFileSize(std::string_view path);
