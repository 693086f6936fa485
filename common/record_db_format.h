// The record index's three stored structures and the byte layout of rdb.ndx: a 56-byte root, then
// the tree written depth first with each node's children as one block (40-byte year, month and
// day nodes, 288-byte records). All fields little-endian. Times are seconds since 1970 held as
// uint32 (valid until 2106), written in the 32-bit fields the format has always had.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using RecordTime = uint32_t;

inline constexpr size_t kRecordDbRootSize = 56;
inline constexpr size_t kRecordDbNodeSize = 40;
inline constexpr size_t kRecordDbEntrySize = 288;
inline constexpr size_t kRecordPathSize = 260;  // holds at most 259 bytes + NUL
inline constexpr int32_t kRecordDbVersion = 100;

// Capacities the stored arrays follow, so that files come out as every reader expects.
inline constexpr uint32_t kYearCapacityStep = 2;
inline constexpr uint32_t kMonthCapacity = 12;
inline constexpr uint32_t kDayCapacity = 31;
inline constexpr uint32_t kRecordFirstCapacity = 16;
inline constexpr uint32_t kRecordCapacityStep = 31;

// One clip.
struct RecordDbEntry {
  std::array<char, kRecordPathSize> path{};  // UTF-8 full path, NUL-terminated
  int32_t event = 0;                         // 1 when the clip holds a motion event
  RecordTime start = 0;
  RecordTime end = 0;
  uint64_t size = 0;  // bytes of the clip file

  // The path up to its NUL (the whole field when a damaged entry has none).
  std::string_view Path() const;
  // False, and the entry unchanged, when the path holds a NUL or does not fit in 259 bytes: a
  // path is never cut, since a cut path could later name another file.
  bool SetPath(std::string_view text);
};

// A year, month or day. A year's children are its months, a month's its days; a day holds records.
struct RecordDbNode {
  uint16_t key = 0;                    // the year (e.g. 2006), the month 1..12 or the day 1..31
  RecordTime earliest = 0;             // earliest start below; 0 = no records below
  RecordTime latest = 0;               // latest end below
  uint64_t bytes = 0;                  // total bytes below
  uint32_t capacity = 0;               // the stored capacity of the child (or record) array
  std::vector<RecordDbNode> children;  // months of a year, days of a month, ascending keys
  std::vector<RecordDbEntry> records;  // records of a day, ascending start

  // Whether some record of this day's ends after a later record starts; when none does, a lookup
  // by time needs to look at one record only. Not stored; kept up to date by CRecordDB.
  bool overlapping = false;
};

struct RecordDbRoot {
  RecordTime earliest = 0;  // 0 = no records
  RecordTime latest = 0;
  uint64_t bytes = 0;
  uint32_t capacity = 0;  // of the year array
  int32_t changed = 0;    // set by every change, cleared after a save
  RecordTime created = 0;
  RecordTime lastChange = 0;
  std::vector<RecordDbNode> years;  // ascending keys
};

namespace halv {

// Largest rdb.ndx read (about 1.8 million records); anything larger is not an index of ours.
inline constexpr size_t kMaxRecordDbFileBytes = size_t{512} << 20;
inline constexpr uint32_t kMaxYearCapacity = 200;
inline constexpr uint32_t kMaxRecordCapacity = 1u << 20;

// The whole index as stored, every link field 0.
std::vector<uint8_t> SerializeRecordDb(const RecordDbRoot& root);

// Reads and checks a whole file: version, counts against capacities and the bytes left, key
// ranges, ascending order, NUL-terminated paths, nothing after the last block. The totals of each
// node are recomputed from its records, and year and month nodes without any record below lose
// their child arrays, so the tree obeys the same rules as one built by inserts. None, with the
// reason in `why`, for anything else.
std::optional<RecordDbRoot> ParseRecordDb(std::span<const uint8_t> bytes,
                                          std::string* why = nullptr);

// Single structures, for tests and for handing one record between programs.
void WriteRecordDbEntry(const RecordDbEntry& entry, std::vector<uint8_t>& out);
std::optional<RecordDbEntry> ReadRecordDbEntry(std::span<const uint8_t> bytes);

// Recomputes a day's totals from its records (and its overlapping mark).
void RecomputeDay(RecordDbNode& day);
// Recomputes a month from its days, a year from its months (the children's own totals are taken
// as they stand): earliest = smallest non-zero earliest
// of the children, latest = largest latest of the children that hold records, bytes = the sum. A
// node none of whose children holds records loses its child array (count 0, capacity 0).
void RecomputeNode(RecordDbNode& node, bool childrenAreDays);
// The root's totals from its years.
void RecomputeRootTotals(RecordDbRoot& root);
// Recomputes the whole tree, from the records up.
void RecomputeRoot(RecordDbRoot& root);

}  // namespace halv
