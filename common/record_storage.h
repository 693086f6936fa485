// CRecordStorage: the folder the clips are recorded into. It hands out the day folder for each new
// clip, watches the free space of the volume against a minimum, recycles the oldest records one
// hour at a time when space runs short, and owns the folder's record index, saving it whenever a
// clip is added, so that a finished clip is on record even if the program dies. The station, the
// viewer and the player each hold one; each uses it on one thread (the viewer under its own lock).
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/log_file.h"
#include "common/record_db.h"
#include "common/record_tree_sink.h"

class CRecordStorage : public CLogFile {
 public:
  // The record-index maintenance messages the player posts to the station (or, without one, to the
  // viewer). Fixed numbers, the same in every program of the suite.
  static constexpr uint32_t kUpdateRecordDb = 2037;   // save, then answer the player
  static constexpr uint32_t kRecordDbUpdated = 2038;  // the answer: the index on disk is current
  static constexpr uint32_t kDeleteRecord = 2039;     // wParam: start time of the record
  static constexpr uint32_t kDeleteRecordDay = 2040;  // wParam: start of the day's first record
  static constexpr uint32_t kDeleteAllRecords = 2041;

  // Clips are named "kx" + 12 clock digits + flag + ".avi" and lie in "/YYYY-MM-DD/" folders;
  // a longer storage folder would give clip paths that do not fit in an index record.
  static constexpr size_t kMaxFolderBytes = kRecordPathSize - 1 - 12 - 19;

  // Free megabytes of the volume holding a folder; none when it cannot be measured.
  using FreeSpaceSource = std::function<std::optional<uint64_t>(const std::string& folder)>;
  // The wall clock (for the day folder's date).
  using Clock = std::function<std::time_t()>;
  // Refills a view from the index after it changed (the player's record tree); empty: no view.
  using ViewRefill = std::function<void(const CRecordDB& index)>;
  // Asks the user for a folder: 1 with the folder, 0 when cancelled.
  using FolderBrowser = std::function<int(std::string& out)>;

  CRecordStorage();
  // Saves the index (unless SetSaveOnDestroy(false)).
  ~CRecordStorage() override;
  CRecordStorage(const CRecordStorage&) = delete;
  CRecordStorage& operator=(const CRecordStorage&) = delete;

  // Chooses the storage folder (the browser asks for one when `folder` is none), creates it with
  // its parents and opens its index; clips in the day folders that the index lacks are added and
  // saved. 1 done (also when the index could not be opened: the old one stays in use); 0 cancelled,
  // refused (too long) or not creatable, with nothing changed.
  int SetFolder(std::optional<std::string_view> folder, const ViewRefill& refill = {});
  const std::string& GetFolder() const { return storage_; }

  // The folder for a new clip: storage folder + "/" + today's local date "%Y-%m-%d", created when
  // needed. While it cannot be created, every call tries again and meanwhile hands out the storage
  // folder itself. Empty when no storage folder is set.
  std::string GetDayFolder();

  // Keeps the minimum in MB; with a storage folder set returns HasEnoughSpace, else 1.
  int SetMinimumFree(uint64_t megabytes);
  uint64_t GetMinimumFree() const { return minFree_; }
  // Measures the free space (a failed measurement keeps the last value). 1 when it is greater
  // than the minimum.
  int HasEnoughSpace();
  // The last measured free space in MB.
  uint64_t GetFreeSpace() const { return free_; }

  // Frees space by deleting the oldest hour of records at a time until the free space exceeds the
  // minimum, the index is empty, or a step frees nothing. Saves the index. 1 when there is enough
  // space afterwards. Returns 1 at once while the last measurement was enough, and 0 without
  // deleting when recycling is off.
  int Recycle();
  // Work that waits for free space, such as a clip cut by a full disk that still needs its index
  // and its entry: run (in order, once) by the first Recycle that leaves enough space, or by
  // RunWhenSpaceFreed when there is enough space. Held in memory only.
  void WhenSpaceFreed(std::function<void()> task);
  // Runs the waiting work when the free space is enough; the number of tasks run.
  int RunWhenSpaceFreed();
  // Runs the waiting work whatever the free space, as the recording ends for good: a task that
  // still finds no room leaves its work to the next start.
  int RunWaitingNow();
  size_t WaitingForSpace() const { return waitingForSpace_.size(); }
  // Deletes every record (with its clip file) that starts within `minutes` of the oldest one.
  // The index's result: 1 done.
  int DeleteOldestHour(int minutes = 60);

  // Empties the index (with the flag: deleting every listed clip and rdb.ndx first), then refills
  // the view. Does not save. 1.
  int ClearAll(int deleteFiles, const ViewRefill& refill = {});
  // Deletes the record (mode 0) or the day (mode 1) that holds t. 1 when one was deleted.
  int DeleteAt(RecordTime t, int deleteFiles, int mode);
  // Writes the index. 1/0.
  int SaveIndex();

  // Adds a finished clip to the index and saves it at once. 1 added and saved; 0 refused (a
  // record already covers its start); -1 added but the save failed.
  int AddRecord(const RecordDbEntry& entry);

  // The receiver's side of the maintenance messages: performs the action and saves. For
  // kUpdateRecordDb the result is the save's (1: answer the player with kRecordDbUpdated); for the
  // deletions 1 when the save succeeded; -1 for any other message.
  int HandleIndexMessage(uint32_t message, uint64_t wParam);

  // ---- The player's maintenance of the index it shows ----

  // 1 when the index holds no records.
  int IsEmpty() const { return index_.IsEmpty(); }
  // Reads rdb.ndx again, or rebuilds the index from the day folders when it cannot be read, never
  // saving; then refills the tree (when given). 1 done (`rebuilt` tells which); 0 when neither
  // worked, with the index and the tree as they were.
  int Reload(IRecordTreeSink* tree, bool* rebuilt = nullptr);
  // Rebuilds the index from the day folders, refills the tree (when given) and saves. 1 done; 0
  // when the folder cannot be read (nothing changed) or the save failed.
  int Rebuild(IRecordTreeSink* tree);
  // Backs the index and its clips up into `folder` (none: the folder browser asks; cancelled: 0)
  // with CRecordDB::BackupTo. 1/0.
  int Backup(std::optional<std::string_view> folder);
  // Copies the record that holds t (`day`: every record of t's day) into <picked>/<%Y-%m-%d of t>,
  // the folder picked with the folder browser and the day folder made when missing. 0 before any
  // browser when there is no such record or day; 0 cancelled or failed; 1 copied.
  int SaveRecordTo(RecordTime t, bool day);
  // Whether the destructor saves the index. The player turns it off: it saves only what it changed
  // itself, never a stale copy over the station's.
  void SetSaveOnDestroy(bool on) { saveOnDestroy_ = on; }

  CRecordDB& Index() { return index_; }
  const CRecordDB& Index() const { return index_; }

  // The recycling switch ([Preference] bRecycle), set by the main frame. Off by default.
  void SetRecycling(int on) { recycling_ = on != 0 ? 1 : 0; }
  int GetRecycling() const { return recycling_; }

  // Recycling writes its steps to the program's log; the viewer's runs silently.
  void SetRecycleLogging(bool on) { logRecycling_ = on; }

  void SetFreeSpaceSource(FreeSpaceSource source);
  void SetClock(Clock clock);
  // The program's folder chooser (ui_common/folder_chooser.h); without one, SetFolder without a
  // folder fails as if the user cancelled.
  void SetFolderBrowser(FolderBrowser browser);

 private:
  void LogRecycle(std::string_view text) const;

  int recycling_ = 0;
  CRecordDB index_;
  uint64_t minFree_ = 100;
  uint64_t free_ = 100;
  std::string storage_;
  std::string dayFolder_;
  bool dayFolderMade_ = false;
  bool logRecycling_ = true;
  bool saveOnDestroy_ = true;
  FreeSpaceSource freeSpace_;
  Clock clock_;
  FolderBrowser browser_;
  std::vector<std::function<void()>> waitingForSpace_;
};
