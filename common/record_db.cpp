/*
 * Keeps the record index as a tree of years, months and days, sorted by key, with each day's
 * records sorted by start. A lookup turns a time into its local date, finds that day's node and
 * searches its records. Inserting widens the totals from day to root, while removing recomputes
 * them, and both mark the root as changed. Open sets the folder that Load and Save depend on, and
 * a successful Save clears the change mark.
 */
#include "common/record_db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "common/file_functions.h"
#include "common/log_file.h"
#include "common/record_clip_files.h"
#include "platform/file_replace.h"
#include "platform/ini_file_io.h"
#include "platform/unique_fd.h"

using halv::LocalDate;

namespace {

// Missing is kept apart from failed because Load stays silent about an absent index but logs one
// it refuses.
enum class ReadResult { kOk, kMissing, kFailed };

// The whole file in one buffer of its size (a large index is read in one go, with no copying as
// it grows). Only a regular file within the size bound is read.
ReadResult ReadIndexFile(const std::filesystem::path& path, std::unique_ptr<uint8_t[]>& data,
                         size_t& size) {
  // O_NONBLOCK so that a FIFO planted at the path cannot hang us; it is refused below.
  halv::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kFailed;
  struct stat st {};
  // The negative test comes before the cast, which would turn such a size into a huge one.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<uint64_t>(st.st_size) > halv::kMaxRecordDbFileBytes)
    return ReadResult::kFailed;
  // One byte more than the size, to notice a file that grew meanwhile.
  const size_t want = static_cast<size_t>(st.st_size);
  data = std::make_unique_for_overwrite<uint8_t[]>(want + 1);
  size = halv::ReadUpTo(fd.get(), std::span(data.get(), want + 1));
  // With a size of 100 the buffer has 101 bytes; reading all 101 means the file grew, and it is
  // refused. A shorter read passes and is left to the parser to judge.
  return size <= want ? ReadResult::kOk : ReadResult::kFailed;
}

// Needs nodes sorted by key. The pointer, or null when the key is absent, holds until the vector
// changes.
template <typename Nodes>
auto FindKey(Nodes& nodes, int key) -> decltype(nodes.data()) {
  auto it = std::lower_bound(nodes.begin(), nodes.end(), key,
                             [](const RecordDbNode& n, int k) { return n.key < k; });
  return it != nodes.end() && it->key == key ? &*it : nullptr;
}

// The position of the day node of `date`, when it holds records.
bool LocateDay(const RecordDbRoot& root, LocalDate date, RecordDbPosition& pos) {
  const RecordDbNode* year = FindKey(root.years, date.year);
  if (!year) return false;
  const RecordDbNode* month = FindKey(year->children, date.month);
  if (!month) return false;
  const RecordDbNode* day = FindKey(month->children, date.day);
  if (!day || day->records.empty()) return false;
  // Pointer differences give the indexes. pos is written only once all three levels are found, and
  // its record index is left alone.
  pos.year = static_cast<size_t>(year - root.years.data());
  pos.month = static_cast<size_t>(month - year->children.data());
  pos.day = static_cast<size_t>(day - month->children.data());
  return true;
}

const RecordDbNode& DayAt(const RecordDbRoot& root, const RecordDbPosition& p) {
  return root.years[p.year].children[p.month].children[p.day];
}

// The end is exclusive: a record 100 to 160 matches 159 but not 160, so back-to-back clips never
// both match. A record whose start is not before its end matches no time.
bool Matches(const RecordDbEntry& e, RecordTime t) { return e.start <= t && t < e.end; }

// The first record of the day with start <= t < end. Without overlapping records only the last
// record starting at or before t can match, which a binary search finds.
const RecordDbEntry* MatchInDay(const RecordDbNode& day, RecordTime t, size_t& index) {
  const auto& recs = day.records;
  const auto ub =
      std::upper_bound(recs.begin(), recs.end(), t,
                       [](RecordTime v, const RecordDbEntry& e) { return v < e.start; });
  const size_t n = static_cast<size_t>(ub - recs.begin());
  if (n == 0) return nullptr;
  // n counts the records starting at or before t. With starts 100, 200, 300 and t = 250, n is 2
  // and just index 1 is tried. In an overlapping day an earlier, longer record may still cover t,
  // so the scan begins at 0.
  for (size_t i = day.overlapping ? 0 : n - 1; i < n; ++i) {
    if (Matches(recs[i], t)) {
      index = i;
      return &recs[i];
    }
  }
  return nullptr;
}

void Widen(RecordTime& earliest, RecordTime& latest, uint64_t& bytes, const RecordDbEntry& e) {
  bytes += e.size;
  // An earliest of 0 stands for no record yet. Totals can only grow here, which is why removals
  // recompute them instead.
  if (earliest == 0 || earliest > e.start) earliest = e.start;
  if (e.end > latest) latest = e.end;
}

// Keeps the day's overlap mark true when the record just placed at `pos` overlaps a neighbour.
// While the mark is false the earlier records do not overlap, so the reach of all of them is the
// end of the last one that is not empty.
void MarkOverlap(RecordDbNode& day, size_t pos) {
  if (day.overlapping) return;
  const auto& recs = day.records;
  const RecordDbEntry& e = recs[pos];
  // Empty records cover no time, so the walk back steps over them. Placing 180 to 250 behind 100
  // to 200 finds 200 > 180 and sets the mark.
  for (size_t i = pos; i-- > 0;) {
    if (recs[i].end > recs[i].start) {
      day.overlapping = recs[i].end > e.start;
      break;
    }
  }
  // Later records start no earlier than the next one, so testing that one is enough.
  if (e.end > e.start && pos + 1 < recs.size() && e.end > recs[pos + 1].start)
    day.overlapping = true;
}

// Inserting at the lower bound keeps the nodes sorted. An index is returned, not a pointer, but an
// insert still shifts the positions of later nodes.
template <typename Nodes>
size_t FindOrAdd(Nodes& nodes, uint16_t key) {
  auto it = std::lower_bound(nodes.begin(), nodes.end(), key,
                             [](const RecordDbNode& n, uint16_t k) { return n.key < k; });
  if (it == nodes.end() || it->key != key) {
    RecordDbNode node;
    node.key = key;
    it = nodes.insert(it, std::move(node));
  }
  return static_cast<size_t>(it - nodes.begin());
}

}  // namespace

CRecordDB::CRecordDB() = default;
CRecordDB::~CRecordDB() = default;

void CRecordDB::SetClock(RecordDbClock clock) { clock_ = std::move(clock); }
void CRecordDB::SetBeforeRenameHook(std::function<void()> hook) { beforeRename_ = std::move(hook); }

RecordTime CRecordDB::Now() const {
  return clock_ ? clock_() : static_cast<RecordTime>(::time(nullptr));
}

void CRecordDB::SetFolder(std::string_view folder) {
  folder_ = std::string(folder);
  // An empty folder leaves the path empty, which Load and Save take as having no index file.
  indexPath_ = folder_.empty() ? std::filesystem::path()
                               : std::filesystem::path(halv::JoinPath(folder_, kIndexName));
}

std::unique_ptr<RecordDbRoot> CRecordDB::InitRoot() const {
  auto root = std::make_unique<RecordDbRoot>();
  root->created = Now();
  root->lastChange = root->created;
  return root;
}

int CRecordDB::New() {
  root_ = InitRoot();
  return 1;
}

int CRecordDB::Open(std::string_view folder) {
  std::string oldFolder = folder_;
  // The old tree is set aside, not destroyed, so that a failed open can put both folder and tree
  // back as they were.
  std::unique_ptr<RecordDbRoot> oldRoot = std::move(root_);
  SetFolder(folder);
  New();
  if (!Load()) {
    if (!Rebuild()) {
      SetFolder(oldFolder);
      root_ = std::move(oldRoot);
      return 0;
    }
    // The result is ignored: a rebuilt index is usable in memory even when it cannot be written.
    Save();
  }
  return 1;
}

int CRecordDB::Reload() {
  std::unique_ptr<RecordDbRoot> old = std::move(root_);
  New();
  // Unlike Open, a rebuild here is not saved at once, and the folder stays the same. When both
  // attempts fail, the previous tree returns.
  if (!Load() && !Rebuild()) {
    root_ = std::move(old);
    return 0;
  }
  return 1;
}

int CRecordDB::Load() {
  if (indexPath_.empty()) return 0;
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  const ReadResult status = ReadIndexFile(indexPath_, bytes, size);
  if (status == ReadResult::kMissing) return 0;
  std::string why = "cannot be read";
  std::optional<RecordDbRoot> root;
  if (status == ReadResult::kOk) root = halv::ParseRecordDb(std::span(bytes.get(), size), &why);
  if (!root) {
    CLogFile::Write("Record index refused (" + why + "): " + indexPath_.string());
    return 0;
  }
  // The tree is replaced only after a full parse, so a refused file leaves the current root
  // untouched.
  root_ = std::make_unique<RecordDbRoot>(std::move(*root));
  return 1;
}

int CRecordDB::Save() {
  // Having no tree means nothing to save and counts as success, whereas a tree without a path is a
  // failure.
  if (!root_) return 1;
  if (indexPath_.empty()) return 0;
  auto lock = halv::ini::FileLock::Exclusive(halv::ini::LockPathFor(indexPath_));
  if (!lock) {
    CLogFile::Write("Record index not saved (no lock): " + indexPath_.string());
    return 0;
  }
  // Whoever holds the lock may clear what a writer that died mid-save left behind.
  halv::ini::RemoveStaleTempFiles(indexPath_);
  // Stamped before serialising, so that the file carries the new time.
  root_->lastChange = Now();
  const std::vector<uint8_t> bytes = halv::SerializeRecordDb(*root_);
  halv::ReplaceOptions options;
  options.beforeRename = beforeRename_;
  if (!halv::ReplaceFileContents(indexPath_, bytes, options)) {
    CLogFile::Write("Record index not saved: " + indexPath_.string());
    return 0;
  }
  // Cleared only once the file has been replaced; after a failed save the index still reports
  // itself as changed.
  root_->changed = 0;
  return 1;
}

int CRecordDB::Clear(int deleteFiles) {
  if (deleteFiles && root_) {
    for (const auto& year : root_->years)
      for (const auto& month : year.children)
        for (const auto& day : month.children)
          for (const auto& e : day.records) DeleteClip(e.Path());
    // The index file goes along with the clips. When files are kept, it also stays on disk until a
    // later save replaces it.
    if (!indexPath_.empty()) ::unlink(indexPath_.c_str());
  }
  root_ = InitRoot();
  root_->changed = 1;
  return 1;
}

// The result is dropped, so a clip that cannot be deleted still loses its record.
void CRecordDB::DeleteClip(std::string_view path) const { halv::DeleteClipFile(folder_, path); }

int CRecordDB::AddRecord(const RecordDbEntry& entry) {
  // A path with no terminating zero within its array is refused.
  if (!std::memchr(entry.path.data(), 0, entry.path.size())) return 0;
  if (!root_) New();
  RecordDbCursor cursor;
  const int result = Insert(cursor, entry);
  if (result == 1) root_->lastChange = Now();
  // Insert answers -1 for a refused entry; callers here see 0 for it.
  return result == 1 ? 1 : 0;
}

size_t CRecordDB::FindOrAddYear(uint16_t year) {
  auto& years = root_->years;
  const size_t before = years.size();
  const size_t i = FindOrAdd(years, year);
  // This capacity is a number kept in the tree, separate from the vector's own allocation. It
  // rises by a step when a newly added year exceeds it.
  if (years.size() != before && years.size() > root_->capacity)
    root_->capacity += kYearCapacityStep;
  return i;
}

size_t CRecordDB::FindOrAddMonth(RecordDbNode& year, uint8_t month) {
  if (year.children.empty()) year.capacity = kMonthCapacity;
  return FindOrAdd(year.children, month);
}

size_t CRecordDB::FindOrAddDay(RecordDbNode& month, uint8_t day) {
  if (month.children.empty()) month.capacity = kDayCapacity;
  return FindOrAdd(month.children, day);
}

size_t CRecordDB::InsertEntry(RecordDbNode& day, const RecordDbEntry& entry) {
  auto& recs = day.records;
  if (recs.size() >= day.capacity)
    day.capacity = day.capacity == 0 ? kRecordFirstCapacity : day.capacity + kRecordCapacityStep;
  // Behind every record with the same or an earlier start.
  const auto at =
      std::upper_bound(recs.begin(), recs.end(), entry.start,
                       [](RecordTime v, const RecordDbEntry& e) { return v < e.start; });
  // Kept as an index because the insert below invalidates the iterator.
  const size_t pos = static_cast<size_t>(at - recs.begin());
  recs.insert(at, entry);
  MarkOverlap(day, pos);
  return pos;
}

// The cursor remembers the indexes of the last year, month and day, so a run of entries from one
// day skips the searches. Each index is checked for range and key before reuse, so an outdated
// cursor costs a search but does not misfile the entry. Gives 1 when inserted, -1 when refused.
int CRecordDB::Insert(RecordDbCursor& cursor, const RecordDbEntry& entry) {
  // Refuses a start that an existing record already covers. A new record may still run into a
  // later one, which InsertEntry then marks as an overlap.
  if (FindRecord(entry.start)) return -1;
  const LocalDate date = halv::LocalDateOf(entry.start);
  if (date.year < 1970 || date.year > 2106) return -1;
  RecordDbPosition here;
  if (LocateDay(*root_, date, here)) {
    // Two records with one start cannot both be kept, even when the first is empty.
    const auto& recs = DayAt(*root_, here).records;
    const auto it =
        std::lower_bound(recs.begin(), recs.end(), entry.start,
                         [](const RecordDbEntry& e, RecordTime v) { return e.start < v; });
    if (it != recs.end() && it->start == entry.start) return -1;
  }

  auto& years = root_->years;
  const bool keepYear = cursor.year >= 0 && static_cast<size_t>(cursor.year) < years.size() &&
                        years[static_cast<size_t>(cursor.year)].key == date.year;
  if (!keepYear) cursor.year = static_cast<int>(FindOrAddYear(static_cast<uint16_t>(date.year)));
  // Taken after the year is found or added, since adding one can move the nodes and leave an
  // earlier reference dangling. Month and day below follow the same order.
  RecordDbNode& year = years[static_cast<size_t>(cursor.year)];

  // A month index means something only within its own year, so it is reused only if the year was;
  // the day depends on the month likewise.
  const bool keepMonth = keepYear && cursor.month >= 0 &&
                         static_cast<size_t>(cursor.month) < year.children.size() &&
                         year.children[static_cast<size_t>(cursor.month)].key == date.month;
  if (!keepMonth)
    cursor.month = static_cast<int>(FindOrAddMonth(year, static_cast<uint8_t>(date.month)));
  RecordDbNode& month = year.children[static_cast<size_t>(cursor.month)];

  const bool keepDay = keepMonth && cursor.day >= 0 &&
                       static_cast<size_t>(cursor.day) < month.children.size() &&
                       month.children[static_cast<size_t>(cursor.day)].key == date.day;
  if (!keepDay) cursor.day = static_cast<int>(FindOrAddDay(month, static_cast<uint8_t>(date.day)));
  RecordDbNode& day = month.children[static_cast<size_t>(cursor.day)];

  InsertEntry(day, entry);
  // The same entry widens all four levels, which saves recomputing the totals on each insert.
  Widen(day.earliest, day.latest, day.bytes, entry);
  Widen(month.earliest, month.latest, month.bytes, entry);
  Widen(year.earliest, year.latest, year.bytes, entry);
  Widen(root_->earliest, root_->latest, root_->bytes, entry);
  root_->changed = 1;
  return 1;
}

// A day node without records counts as not found. where may be null and is written only on
// success.
int CRecordDB::FindDay(RecordTime t, RecordDbPosition* where) const {
  RecordDbPosition pos;
  if (!root_ || !LocateDay(*root_, halv::LocalDateOf(t), pos)) return 0;
  if (where) *where = pos;
  return 1;
}

const RecordDbEntry* CRecordDB::FindRecord(RecordTime t, RecordDbPosition* where) const {
  if (!root_) return nullptr;
  // A clip is filed under the date it starts on, so one that runs past midnight lies in the
  // day before t's.
  const LocalDate date = halv::LocalDateOf(t);
  // A clip from 23:50 to 00:10 is found for 00:05 by the second round. The search goes back one
  // day only, so a clip is not found beyond the day after its start.
  for (const LocalDate d : {date, halv::PreviousDate(date)}) {
    RecordDbPosition pos;
    if (!LocateDay(*root_, d, pos)) continue;
    if (const RecordDbEntry* e = MatchInDay(DayAt(*root_, pos), t, pos.record)) {
      if (where) *where = pos;
      return e;
    }
  }
  return nullptr;
}

// Works upwards from month to year to root, because each total builds on the level below. The day
// itself must be up to date before this is called.
void CRecordDB::RecomputeAbove(size_t year, size_t month) {
  RecordDbNode& y = root_->years[year];
  if (month < y.children.size()) halv::RecomputeNode(y.children[month], true);
  halv::RecomputeNode(y, false);
  halv::RecomputeRootTotals(*root_);
}

void CRecordDB::RemoveRecordAt(const RecordDbPosition& p, bool deleteFile) {
  RecordDbNode& day = root_->years[p.year].children[p.month].children[p.day];
  // The file goes first, while the record that holds its path still exists.
  if (deleteFile) DeleteClip(day.records[p.record].Path());
  day.records.erase(day.records.begin() + static_cast<std::ptrdiff_t>(p.record));
  // The emptied day node stays in the tree, and LocateDay treats it as absent.
  if (day.records.empty()) day.records.shrink_to_fit();
  halv::RecomputeDay(day);
  RecomputeAbove(p.year, p.month);
  root_->changed = 1;
}

// t may be any moment within the clip, not just its start.
int CRecordDB::DeleteRecord(RecordTime t, int deleteFile) {
  RecordDbPosition pos;
  if (!FindRecord(t, &pos)) return 0;
  RemoveRecordAt(pos, deleteFile != 0);
  return 1;
}

int CRecordDB::DeleteDay(RecordTime t, int deleteFiles) {
  RecordDbPosition pos;
  if (!FindDay(t, &pos)) return 0;
  RecordDbNode& month = root_->years[pos.year].children[pos.month];
  if (deleteFiles) {
    // The clips are deleted before the node that lists their paths is erased.
    for (const auto& e : month.children[pos.day].records) DeleteClip(e.Path());
  }
  month.children.erase(month.children.begin() + static_cast<std::ptrdiff_t>(pos.day));
  RecomputeAbove(pos.year, pos.month);
  root_->changed = 1;
  return 1;
}

int CRecordDB::DeleteBefore(RecordTime t) {
  // The oldest record is taken by its place in the tree, not searched by its start: a record
  // that no time matches (start not before end) must not stop the recycling for good.
  while (root_) {
    // Each round searches again from the first year, since removals can leave empty days in front.
    // Days and records are sorted, so the first record met is the one with the earliest start.
    bool found = false;
    RecordDbPosition pos;
    for (size_t y = 0; y < root_->years.size() && !found; ++y) {
      const auto& months = root_->years[y].children;
      for (size_t m = 0; m < months.size() && !found; ++m) {
        const auto& days = months[m].children;
        for (size_t d = 0; d < days.size() && !found; ++d) {
          if (!days[d].records.empty()) {
            pos = {y, m, d, 0};
            found = true;
          }
        }
      }
    }
    // The start decides, not the end: with t = 1000 a record from 900 to 1100 is removed with its
    // file, while one starting at 1000 ends the loop.
    if (!found || DayAt(*root_, pos).records.front().start >= t) break;
    RemoveRecordAt(pos, true);
  }
  return 1;
}

// Judged by the time span, not by a count: an index whose sole record starts and ends at 500 also
// reports empty.
int CRecordDB::IsEmpty() const { return !root_ || !(root_->earliest < root_->latest) ? 1 : 0; }

// 0 also stands for an absent or empty tree.
RecordTime CRecordDB::GetEarliest() const { return root_ ? root_->earliest : 0; }
RecordTime CRecordDB::GetLatest() const { return root_ ? root_->latest : 0; }
int CRecordDB::IsChanged() const { return root_ && root_->changed ? 1 : 0; }

uint64_t GetRecordFileSize(std::string_view path) {
  std::error_code ec;
  const std::filesystem::path p{std::string(path)};
  // Links are followed here, unlike in DeleteClipFile. A missing, unreadable or non-regular file
  // gives 0, the same as a file with no bytes.
  if (!std::filesystem::is_regular_file(p, ec) || ::access(p.c_str(), R_OK) != 0) return 0;
  const auto size = std::filesystem::file_size(p, ec);
  return ec ? 0 : size;
}
