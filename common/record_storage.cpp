#include "common/record_storage.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <utility>

#include "common/file_functions.h"
#include "common/record_clip_files.h"
#include "common/record_db_tree.h"
#include "platform/disk_space.h"

namespace {

// "%Y-%m-%d", with " %H:%M:%S" when `withClock`, in local time.
std::string FormatLocal(std::time_t t, bool withClock) {
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return {};
  char text[64];
  const size_t n =
      std::strftime(text, sizeof text, withClock ? "%Y-%m-%d %H:%M:%S" : "%Y-%m-%d", &tm);
  return std::string(text, n);
}

// Records in the tree; recycling compares it before and after a step to see that the step freed
// something, so a record the index cannot remove never keeps the loop turning.
size_t CountRecords(const RecordDbRoot* root) {
  size_t n = 0;
  if (!root) return 0;
  for (const RecordDbNode& year : root->years)
    for (const RecordDbNode& month : year.children)
      for (const RecordDbNode& day : month.children) n += day.records.size();
  return n;
}

}  // namespace

CRecordStorage::CRecordStorage()
    : freeSpace_([](const std::string& folder) { return halv::FreeDiskMegabytes(folder); }),
      clock_([] { return std::time(nullptr); }) {}

CRecordStorage::~CRecordStorage() {
  if (saveOnDestroy_) index_.Save();
}

void CRecordStorage::SetFreeSpaceSource(FreeSpaceSource source) { freeSpace_ = std::move(source); }
void CRecordStorage::SetClock(Clock clock) { clock_ = std::move(clock); }
void CRecordStorage::SetFolderBrowser(FolderBrowser browser) { browser_ = std::move(browser); }

int CRecordStorage::SetFolder(std::optional<std::string_view> folder, const ViewRefill& refill) {
  std::string chosen;
  if (folder) {
    chosen.assign(*folder);
  } else if (!browser_ || browser_(chosen) != 1) {
    return 0;
  }
  if (chosen.empty() || chosen.size() > kMaxFolderBytes) return 0;
  if (!MakePath(chosen)) return 0;
  storage_ = std::move(chosen);
  dayFolder_.clear();
  dayFolderMade_ = false;
  if (index_.Open(storage_) == 1) {
    // The file may be older than the clips when the program died after recording; the clips it
    // lacks would otherwise never be shown or recycled.
    if (index_.AddMissingRecords() > 0) index_.Save();
    if (refill) refill(index_);
  }
  return 1;
}

std::string CRecordStorage::GetDayFolder() {
  if (storage_.empty()) return {};
  const std::string date = FormatLocal(clock_(), false);
  std::string candidate = halv::JoinPath(storage_, date);
  if (dayFolderMade_ && candidate == dayFolder_) return dayFolder_;
  dayFolder_ = std::move(candidate);
  dayFolderMade_ = MakePath(dayFolder_) == 1;
  return dayFolderMade_ ? dayFolder_ : storage_;
}

int CRecordStorage::SetMinimumFree(uint64_t megabytes) {
  minFree_ = megabytes;
  return storage_.empty() ? 1 : HasEnoughSpace();
}

int CRecordStorage::HasEnoughSpace() {
  if (freeSpace_) {
    if (const std::optional<uint64_t> measured = freeSpace_(storage_)) free_ = *measured;
  }
  return free_ > minFree_ ? 1 : 0;
}

void CRecordStorage::LogRecycle(std::string_view text) const {
  if (logRecycling_) Write(text);
}

void CRecordStorage::WhenSpaceFreed(std::function<void()> task) {
  if (task) waitingForSpace_.push_back(std::move(task));
}

int CRecordStorage::RunWhenSpaceFreed() {
  if (waitingForSpace_.empty() || HasEnoughSpace() != 1) return 0;
  return RunWaitingNow();
}

int CRecordStorage::RunWaitingNow() {
  // Taken first: a task may add work of its own.
  std::vector<std::function<void()>> tasks;
  tasks.swap(waitingForSpace_);
  for (auto& task : tasks) task();
  return static_cast<int>(tasks.size());
}

int CRecordStorage::Recycle() {
  if (free_ > minFree_) {
    RunWhenSpaceFreed();
    return 1;
  }
  if (!recycling_) return 0;
  LogRecycle("Recycle: BEGIN");
  while (!HasEnoughSpace()) {
    if (index_.IsEmpty()) break;
    const RecordTime start = index_.GetEarliest();
    const RecordTime stop =
        static_cast<RecordTime>(std::min<uint64_t>(uint64_t{start} + 3600, index_.GetLatest()));
    const size_t before = CountRecords(index_.Root());
    const int deleted = DeleteOldestHour(60);
    const bool freedSomething = CountRecords(index_.Root()) < before;
    HasEnoughSpace();
    char line[160];
    std::snprintf(line, sizeof line,
                  "Recycle 1 hour (Start: %s, Stop: %s, Free:%dMB, Minimum Free:%dMB)",
                  FormatLocal(start, true).c_str(), FormatLocal(stop, true).c_str(),
                  static_cast<int>(static_cast<uint32_t>(free_)),
                  static_cast<int>(static_cast<uint32_t>(minFree_)));
    LogRecycle(line);
    if (deleted != 1 || !freedSomething) break;
  }
  LogRecycle(index_.IsEmpty() ? "Recycle: Result->Record DB is empty"
                              : "Recycle: Result->Record DB has records");
  LogRecycle(free_ > minFree_ ? "Recycle Result:Free space is  enough now"
                              : "Recycle Result:Free space is not enough yet");
  LogRecycle("Recycle: END");
  index_.Save();
  const int enough = HasEnoughSpace();
  if (enough == 1) RunWhenSpaceFreed();
  return enough;
}

int CRecordStorage::DeleteOldestHour(int minutes) {
  const int64_t span = int64_t{std::max(minutes, 0)} * 60;
  const int64_t limit = int64_t{index_.GetEarliest()} + span;
  const auto before =
      static_cast<RecordTime>(std::min<int64_t>(limit, std::numeric_limits<RecordTime>::max()));
  return index_.DeleteBefore(before);
}

int CRecordStorage::ClearAll(int deleteFiles, const ViewRefill& refill) {
  index_.Clear(deleteFiles);
  if (refill) refill(index_);
  return 1;
}

int CRecordStorage::DeleteAt(RecordTime t, int deleteFiles, int mode) {
  const int done =
      mode == 1 ? index_.DeleteDay(t, deleteFiles) : index_.DeleteRecord(t, deleteFiles);
  return done == 1 ? 1 : 0;
}

int CRecordStorage::SaveIndex() { return index_.Save() == 1 ? 1 : 0; }

int CRecordStorage::AddRecord(const RecordDbEntry& entry) {
  if (index_.AddRecord(entry) != 1) return 0;
  return SaveIndex() == 1 ? 1 : -1;
}

int CRecordStorage::HandleIndexMessage(uint32_t message, uint64_t wParam) {
  // The player has deleted the file of a single record itself; only the index follows.
  // A time beyond what the index can hold matches nothing.
  const bool inRange = wParam <= std::numeric_limits<RecordTime>::max();
  const auto t = static_cast<RecordTime>(wParam);
  switch (message) {
    case kUpdateRecordDb:
      break;
    case kDeleteRecord:
      if (inRange) DeleteAt(t, 0, 0);
      break;
    case kDeleteRecordDay:
      // With the day's files: the clips finished after the player last read the index are listed
      // only here, and nobody else would ever delete them. Only clip-named files inside the
      // storage folder are deleted.
      if (inRange) DeleteAt(t, 1, 1);
      break;
    case kDeleteAllRecords:
      ClearAll(1);
      break;
    default:
      return -1;
  }
  return SaveIndex();
}

int CRecordStorage::Reload(IRecordTreeSink* tree, bool* rebuilt) {
  // Load keeps the current tree when rdb.ndx cannot be read, and so does a failed rebuild.
  bool fromFolders = false;
  if (index_.Load() != 1) {
    if (index_.Rebuild() != 1) return 0;
    fromFolders = true;
  }
  if (rebuilt) *rebuilt = fromFolders;
  if (tree) FillTree(index_, *tree);
  return 1;
}

int CRecordStorage::Rebuild(IRecordTreeSink* tree) {
  if (index_.Rebuild() != 1) return 0;
  if (tree) FillTree(index_, *tree);
  return SaveIndex();
}

int CRecordStorage::Backup(std::optional<std::string_view> folder) {
  std::string chosen;
  if (folder) {
    chosen.assign(*folder);
  } else if (!browser_ || browser_(chosen) != 1) {
    return 0;
  }
  return index_.BackupTo(chosen);
}

int CRecordStorage::SaveRecordTo(RecordTime t, bool day) {
  RecordDbPosition where;
  const RecordDbEntry* record = nullptr;
  if (day) {
    if (index_.FindDay(t, &where) != 1) return 0;
  } else {
    record = index_.FindRecord(t);
    if (!record) return 0;
  }
  std::string picked;
  if (!browser_ || browser_(picked) != 1 || picked.empty()) return 0;
  const halv::LocalDate date = halv::LocalDateOf(t);
  const std::string target = CRecordDB::MakeDayFolderName(picked, date.year, date.month, date.day);
  if (!MakePath(target)) return 0;
  // The browser ran in between; look again in case the index changed meanwhile.
  if (day) {
    if (index_.FindDay(t, &where) != 1) return 0;
    const RecordDbRoot& root = *index_.Root();
    return CRecordDB::CopyDayFiles(
        target, root.years[where.year].children[where.month].children[where.day]);
  }
  record = index_.FindRecord(t);
  return record ? CRecordDB::CopyRecordFile(target, record->Path()) : 0;
}
