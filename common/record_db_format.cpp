/*
 * Turns the record tree into the bytes of rdb.ndx and back, and computes the totals that the tree
 * keeps above its records. Writing first adds up the exact size, then lays down the root and,
 * level by level, each block of nodes followed by what lies below it. Reading walks the same
 * order, stops at the first thing that does not fit and then recomputes every total from the
 * records. The field order of the writing and reading functions must therefore change together,
 * and totals must be computed from the days upward.
 */
#include "common/record_db_format.h"

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"

std::string_view RecordDbEntry::Path() const {
  const char* nul = static_cast<const char*>(std::memchr(path.data(), 0, path.size()));
  return {path.data(), nul ? static_cast<size_t>(nul - path.data()) : path.size()};
}

bool RecordDbEntry::SetPath(std::string_view text) {
  // The >= leaves room for the NUL: 259 bytes fit, 260 are refused.
  if (text.size() >= path.size() || text.find('\0') != std::string_view::npos) return false;
  // Clears what a longer earlier path left behind and supplies the terminator. The text must not
  // be a view of this same entry's path, which would be wiped before the copy.
  path.fill(0);
  std::copy(text.begin(), text.end(), path.begin());
  return true;
}

namespace halv {
namespace {

enum class Level { kYear, kMonth, kDay };

// Writes fields into a buffer sized beforehand, so that a large index is laid out in one pass
// without the buffer ever moving.
class Out {
 public:
  // Nothing here checks the end of the buffer, so the caller must have sized it for everything it
  // writes.
  explicit Out(uint8_t* p) : p_(p) {}
  Out& U8(uint8_t v) {
    *p_++ = v;
    return *this;
  }
  Out& U16(uint16_t v) {
    PutU16(p_, v);
    p_ += 2;
    return *this;
  }
  Out& U32(uint32_t v) {
    PutU32(p_, v);
    p_ += 4;
    return *this;
  }
  Out& I32(int32_t v) {
    PutI32(p_, v);
    p_ += 4;
    return *this;
  }
  Out& U64(uint64_t v) {
    PutU64(p_, v);
    p_ += 8;
    return *this;
  }
  Out& Zeros(size_t n) {
    std::memset(p_, 0, n);
    p_ += n;
    return *this;
  }
  Out& Raw(const void* data, size_t n) {
    std::memcpy(p_, data, n);
    p_ += n;
    return *this;
  }

 private:
  uint8_t* p_;
};

// The key always takes four bytes, a 16-bit year or an 8-bit month or day, padded with zeros;
// ReadNode refuses a node whose padding is not zero. The fields add up to kRecordDbNodeSize.
void WriteNode(Out& w, const RecordDbNode& node, Level level, uint32_t count) {
  if (level == Level::kYear)
    w.U16(node.key).U16(0);
  else
    w.U8(static_cast<uint8_t>(node.key)).Zeros(3);
  w.U32(node.earliest).U32(node.latest).U32(0).U64(node.bytes).U32(count).U32(node.capacity);
  w.U32(0);  // link: meaningful only in the memory of the program that wrote it
  w.U32(0);
}

void WriteEntry(Out& w, const RecordDbEntry& e) {
  w.Raw(e.path.data(), e.path.size()).I32(e.event).U32(e.start).U32(e.end).U64(e.size).Zeros(8);
}

uint32_t CountOf(const RecordDbNode& node, Level level) {
  return static_cast<uint32_t>(level == Level::kDay ? node.records.size() : node.children.size());
}

// A node as read, with the count its children block will hold.
struct RawNode {
  RecordDbNode node;
  uint32_t count = 0;
};

class Parser {
 public:
  explicit Parser(std::span<const uint8_t> bytes) : r_(bytes) {}

  // The stored totals are read but not relied on: RecomputeRoot replaces them and also sets each
  // day's overlapping mark, which the file does not hold.
  std::optional<RecordDbRoot> Run(std::string* why) {
    auto root = ReadRoot();
    if (root && ReadChildren(root->years, yearCount_, Level::kYear) && Finish()) {
      RecomputeRoot(*root);
      return root;
    }
    if (why) *why = why_;
    return std::nullopt;
  }

 private:
  // Returns false so that a check can end in "|| Fail(...)". The first reason is the one kept.
  bool Fail(const char* why) {
    if (why_.empty()) why_ = why;
    return false;
  }

  std::optional<RecordDbRoot> ReadRoot() {
    RecordDbRoot root;
    const int32_t version = r_.I32();
    root.earliest = r_.U32();
    root.latest = r_.U32();
    r_.Skip(4);
    root.bytes = r_.U64();
    yearCount_ = r_.U32();
    root.capacity = r_.U32();
    root.changed = r_.I32();
    r_.Skip(8);  // link, reserved
    root.created = r_.U32();
    root.lastChange = r_.U32();
    r_.Skip(4);
    if (!r_.ok()) return Fail("shorter than its root"), std::nullopt;
    if (version != kRecordDbVersion) return Fail("not version 100"), std::nullopt;
    if (yearCount_ > root.capacity || root.capacity > kMaxYearCapacity)
      return Fail("year count or capacity out of range"), std::nullopt;
    return root;
  }

  // The level is that of the node itself, while count and capacity describe its children. A
  // capacity of 0 is accepted for a node without children, since the first check then forces the
  // count to 0 as well.
  bool CheckCounts(const RecordDbNode& n, uint32_t count, Level level) {
    if (count > n.capacity) return Fail("more children than capacity");
    switch (level) {
      case Level::kYear:  // its months
        return n.capacity == 0 || n.capacity == kMonthCapacity || Fail("month array not of 12");
      case Level::kMonth:  // its days
        return n.capacity == 0 || n.capacity == kDayCapacity || Fail("day array not of 31");
      case Level::kDay:
        return n.capacity <= kMaxRecordCapacity || Fail("record capacity out of range");
    }
    return false;
  }

  std::optional<RawNode> ReadNode(Level level) {
    RawNode raw;
    RecordDbNode& n = raw.node;
    const auto key = r_.Bytes(4);
    n.earliest = r_.U32();
    n.latest = r_.U32();
    r_.Skip(4);
    n.bytes = r_.U64();
    raw.count = r_.U32();
    n.capacity = r_.U32();
    r_.Skip(8);
    // Tested before the key bytes are indexed below.
    if (!r_.ok()) return Fail("shorter than its nodes"), std::nullopt;
    if (level == Level::kYear) {
      n.key = GetU16(key.data());
      if (key[2] || key[3] || n.key < 1970 || n.key > 2106)
        return Fail("year out of range"), std::nullopt;
    } else {
      n.key = key[0];
      const int top = level == Level::kMonth ? 12 : 31;
      if (key[1] || key[2] || key[3] || n.key < 1 || n.key > top)
        return Fail("month or day out of range"), std::nullopt;
    }
    if (!CheckCounts(n, raw.count, level)) return std::nullopt;
    return raw;
  }

  // One block of `count` nodes of `level`, then depth first the blocks below each of them.
  bool ReadChildren(std::vector<RecordDbNode>& out, uint32_t count, Level level) {
    // Dividing the bytes left, instead of multiplying the count, cannot overflow, and it stops a
    // damaged count before memory is reserved for it. With 100 bytes left, 100 / 40 allows 2 nodes
    // and a count of 3 fails.
    if (count > r_.remaining() / kRecordDbNodeSize) return Fail("more nodes than bytes left");
    // The child blocks start only after the last node of this block, so the counts wait here until
    // the second loop.
    std::vector<uint32_t> counts;
    out.reserve(count);
    counts.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      auto raw = ReadNode(level);
      if (!raw) return false;
      // Equal keys fail too, so a year, month or day appears once under its parent.
      if (!out.empty() && out.back().key >= raw->node.key) return Fail("keys not ascending");
      out.push_back(std::move(raw->node));
      counts.push_back(raw->count);
    }
    for (uint32_t i = 0; i < count; ++i) {
      bool ok = level == Level::kDay
                    ? ReadRecords(out[i], counts[i])
                    : ReadChildren(out[i].children, counts[i],
                                   level == Level::kYear ? Level::kMonth : Level::kDay);
      if (!ok) return false;
    }
    return true;
  }

  bool ReadRecords(RecordDbNode& day, uint32_t count) {
    if (count > r_.remaining() / kRecordDbEntrySize) return Fail("more records than bytes left");
    day.records.resize(count);
    for (auto& e : day.records) {
      const auto path = r_.Bytes(kRecordPathSize);
      if (std::find(path.begin(), path.end(), 0) == path.end())
        return Fail("record path not NUL-terminated");
      std::copy(path.begin(), path.end(), e.path.begin());
      e.event = r_.I32();
      e.start = r_.U32();
      e.end = r_.U32();
      e.size = r_.U64();
      r_.Skip(8);
      // Compares with the record before, skipping the first, which has none. Unlike node keys,
      // equal starts pass.
      if (&e != day.records.data() && (&e - 1)->start > e.start)
        return Fail("records not in order of start");
    }
    return r_.ok() || Fail("shorter than its records");
  }

  bool Finish() { return r_.remaining() == 0 || Fail("bytes after the last block"); }

  ByteReader r_;
  uint32_t yearCount_ = 0;
  std::string why_;
};

// All nodes of the block come first, then each node's subtree in turn: for 2005 and 2006, both
// year nodes, then everything below 2005, then everything below 2006.
void WriteLevel(Out& w, const std::vector<RecordDbNode>& nodes, Level level) {
  for (const auto& n : nodes) WriteNode(w, n, level, CountOf(n, level));
  for (const auto& n : nodes) {
    if (level == Level::kDay) {
      for (const auto& e : n.records) WriteEntry(w, e);
    } else {
      WriteLevel(w, n.children, level == Level::kYear ? Level::kMonth : Level::kDay);
    }
  }
}

}  // namespace

std::vector<uint8_t> SerializeRecordDb(const RecordDbRoot& root) {
  // This count must match what WriteLevel writes. One year, month and day with two records give 56
  // + 3 * 40 + 2 * 288 = 752 bytes.
  size_t nodes = root.years.size(), records = 0;
  for (const auto& year : root.years) {
    nodes += year.children.size();
    for (const auto& month : year.children) {
      nodes += month.children.size();
      for (const auto& day : month.children) records += day.records.size();
    }
  }
  std::vector<uint8_t> out(kRecordDbRootSize + nodes * kRecordDbNodeSize +
                           records * kRecordDbEntrySize);
  Out w(out.data());
  w.I32(kRecordDbVersion).U32(root.earliest).U32(root.latest).U32(0).U64(root.bytes);
  w.U32(static_cast<uint32_t>(root.years.size())).U32(root.capacity).I32(root.changed);
  w.U32(0).U32(0);  // link, reserved
  w.U32(root.created).U32(root.lastChange).U32(0);
  WriteLevel(w, root.years, Level::kYear);
  return out;
}

std::optional<RecordDbRoot> ParseRecordDb(std::span<const uint8_t> bytes, std::string* why) {
  return Parser(bytes).Run(why);
}

void WriteRecordDbEntry(const RecordDbEntry& entry, std::vector<uint8_t>& out) {
  out.resize(out.size() + kRecordDbEntrySize);
  // The pointer is taken after the resize, which may have moved the buffer.
  Out w(out.data() + out.size() - kRecordDbEntrySize);
  WriteEntry(w, entry);
}

// Bytes beyond the first entry are ignored.
std::optional<RecordDbEntry> ReadRecordDbEntry(std::span<const uint8_t> bytes) {
  if (bytes.size() < kRecordDbEntrySize) return std::nullopt;
  RecordDbEntry e;
  ByteReader r(bytes);
  const auto path = r.Bytes(kRecordPathSize);
  if (std::find(path.begin(), path.end(), 0) == path.end()) return std::nullopt;
  std::copy(path.begin(), path.end(), e.path.begin());
  e.event = r.I32();
  e.start = r.U32();
  e.end = r.U32();
  e.size = r.U64();
  return e;
}

// The overlapping mark is right only when the records are in ascending order of start.
void RecomputeDay(RecordDbNode& day) {
  day.earliest = 0;
  day.latest = 0;
  day.bytes = 0;
  day.overlapping = false;
  RecordTime reach = 0;  // the latest end of the records so far
  bool any = false;
  for (const auto& e : day.records) {
    // A start of 0 is passed over, because an earliest of 0 means that there is none.
    if (e.start != 0 && (day.earliest == 0 || e.start < day.earliest)) day.earliest = e.start;
    day.latest = std::max(day.latest, e.end);
    day.bytes += e.size;
    // Clips that only touch do not overlap: 100-200 followed by 200-300 leaves the mark unset,
    // 100-201 followed by 200-300 sets it.
    if (any && reach > e.start) day.overlapping = true;
    // A record that ends at or before its start covers no time, so it does not extend the reach.
    if (e.end > e.start) reach = std::max(reach, e.end);
    any = true;
  }
  if (day.records.empty()) day.capacity = 0;  // the array is freed with its last record
}

namespace {

bool Holds(const RecordDbNode& n, bool isDay) {
  return isDay ? !n.records.empty() : !n.children.empty();
}

// The children's own totals must be up to date first. An empty child stays as long as a sibling
// holds something; the array goes only when none does.
template <typename Node>
void Combine(Node& node, std::vector<RecordDbNode>& children, bool childrenAreDays) {
  node.earliest = 0;
  node.latest = 0;
  node.bytes = 0;
  bool any = false;
  for (const auto& c : children) {
    node.bytes += c.bytes;
    if (!Holds(c, childrenAreDays)) continue;
    any = true;
    if (c.earliest != 0 && (node.earliest == 0 || c.earliest < node.earliest))
      node.earliest = c.earliest;
    node.latest = std::max(node.latest, c.latest);
  }
  if (!any) {
    children.clear();
    children.shrink_to_fit();
    node.capacity = 0;
    node.bytes = 0;
  }
}

}  // namespace

void RecomputeNode(RecordDbNode& node, bool childrenAreDays) {
  Combine(node, node.children, childrenAreDays);
}

// The flag is false because the root's children are years, which hold months and not records.
void RecomputeRootTotals(RecordDbRoot& root) { Combine(root, root.years, false); }

// Works bottom up, so a month emptied here already counts as empty when its year is combined. Each
// call clears only the array below the node it is given, never the one being looped over.
void RecomputeRoot(RecordDbRoot& root) {
  for (auto& year : root.years) {
    for (auto& month : year.children) {
      for (auto& day : month.children) RecomputeDay(day);
      RecomputeNode(month, true);
    }
    RecomputeNode(year, false);
  }
  RecomputeRootTotals(root);
}

}  // namespace halv
