// rdb.ndx as bytes: files assembled here field by field from the layout load into the expected
// tree, write back byte for byte, and damaged files are refused without reading out of bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/record_db_format.h"

namespace {

// A little-endian builder independent of the code under test.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& u8(uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  // The cast in u8 keeps only the low eight bits, so the unmasked shift is enough to put the low
  // byte first: u16(0x1234) pushes 0x34, then 0x12.
  Bytes& u16(uint32_t v) { return u8(v).u8(v >> 8); }
  Bytes& u32(uint32_t v) { return u16(v).u16(v >> 16); }
  Bytes& u64(uint64_t v) {
    return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32));
  }
  Bytes& zeros(size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
};

// Lays down 56 bytes: the year count lands at offset 24, the capacity at 28, the changed flag
// (here 1) at 32, created at 44 and lastChange at 48. The damage cases patch some of these offsets
// directly.
void Root(Bytes& o, uint32_t version, uint32_t earliest, uint32_t latest, uint64_t bytes,
          uint32_t years, uint32_t capacity) {
  o.u32(version)
      .u32(earliest)
      .u32(latest)
      .u32(0)
      .u64(bytes)
      .u32(years)
      .u32(capacity)
      .u32(1)
      .u32(0)
      .u32(0)
      .u32(1143800000)
      .u32(1143900000)
      .u32(0);
}

// key4: the four key bytes as one little-endian word (year in bytes 0-1, month/day in byte 0).
void Node(Bytes& o, uint32_t key4, uint32_t earliest, uint32_t latest, uint64_t bytes,
          uint32_t count, uint32_t capacity) {
  // A node takes 40 bytes, with its count at offset 24 and its capacity at 28, the same places as
  // in the root.
  o.u32(key4).u32(earliest).u32(latest).u32(0).u64(bytes).u32(count).u32(capacity).u32(0).u32(0);
}

void Entry(Bytes& o, const std::string& path, uint32_t event, uint32_t start, uint32_t end,
           uint64_t size) {
  o.b.insert(o.b.end(), path.begin(), path.end());
  // The path field is 260 bytes, filled up with NULs. The subtraction is unsigned, so a path must
  // not be longer than 260 or the count wraps to a huge number.
  o.zeros(260 - path.size());
  // 260 + 3 x 4 + 8 + 8 gives the 288 bytes of a record.
  o.u32(event).u32(start).u32(end).u64(size).zeros(8);
}

constexpr uint32_t kStart = 1143846000;  // 2006-03-31 23:00:00 UTC
constexpr uint32_t kEnd = 1143850500;    // 2006-04-01 00:15:00 UTC
// The name agrees with the two times above: 230000 is the start, 001500 the end on the next day,
// and the last digit is the event flag.
const std::string kPath = "/rec/2006-03-31/kx2300000015001.avi";

// One year, one month, one day, one record: 56 + 3 x 40 + 288 bytes.
Bytes OneRecord() {
  Bytes o;
  // Each level repeats the times and byte total of the single record. Loading recomputes these
  // totals, so a differing value here would break the byte-for-byte comparisons.
  Root(o, 100, kStart, kEnd, 4096, 1, 2);
  Node(o, 2006, kStart, kEnd, 4096, 1, 12);
  Node(o, 3, kStart, kEnd, 4096, 1, 31);
  Node(o, 31, kStart, kEnd, 4096, 1, 16);
  Entry(o, kPath, 1, kStart, kEnd, 4096);
  return o;
}

TEST(RecordDbFormat, EmptyRootIsFiftySixBytesAndRoundTrips) {
  Bytes o;
  Root(o, 100, 0, 0, 0, 0, 0);
  ASSERT_EQ(o.b.size(), 56u);
  auto root = halv::ParseRecordDb(o.b);
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->years.empty());
  EXPECT_EQ(root->created, 1143800000u);
  EXPECT_EQ(root->lastChange, 1143900000u);
  EXPECT_EQ(root->changed, 1);
  // Comparing the whole vector also covers fields without an expectation of their own, such as the
  // version.
  EXPECT_EQ(halv::SerializeRecordDb(*root), o.b);
}

TEST(RecordDbFormat, OneRecordLoadsIntoTheTreeAndWritesBackByteForByte) {
  const Bytes o = OneRecord();
  ASSERT_EQ(o.b.size(), 464u);
  // The year key as it lies on disk.
  EXPECT_EQ(o.b[56], 0xd6);
  // 2006 is 0x07d6, stored low byte first.
  EXPECT_EQ(o.b[57], 0x07);

  auto root = halv::ParseRecordDb(o.b);
  ASSERT_TRUE(root);
  ASSERT_EQ(root->years.size(), 1u);
  const RecordDbNode& year = root->years[0];
  EXPECT_EQ(year.key, 2006);
  ASSERT_EQ(year.children.size(), 1u);
  EXPECT_EQ(year.children[0].key, 3);
  ASSERT_EQ(year.children[0].children.size(), 1u);
  const RecordDbNode& day = year.children[0].children[0];
  EXPECT_EQ(day.key, 31);
  EXPECT_EQ(day.capacity, 16u);
  ASSERT_EQ(day.records.size(), 1u);
  const RecordDbEntry& e = day.records[0];
  EXPECT_EQ(e.Path(), kPath);
  EXPECT_EQ(e.event, 1);
  EXPECT_EQ(e.start, kStart);
  EXPECT_EQ(e.end, kEnd);
  EXPECT_EQ(e.size, 4096u);
  EXPECT_EQ(root->bytes, 4096u);

  EXPECT_EQ(halv::SerializeRecordDb(*root), o.b);
}

TEST(RecordDbFormat, TotalsAreTakenFromTheRecordsNotFromTheFile) {
  Bytes o;
  // The file claims no records and other totals; the record below says otherwise.
  Root(o, 100, 0, 0, 7, 1, 2);
  Node(o, 2006, 0, 0, 0, 1, 12);
  // The month claims the times 5 to 6, so a loader that merely filled in zero totals would still
  // be caught.
  Node(o, 3, 5, 6, 0, 1, 31);
  Node(o, 31, 0, 0, 0, 1, 16);
  Entry(o, kPath, 1, kStart, kEnd, 4096);
  auto root = halv::ParseRecordDb(o.b);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->earliest, kStart);
  EXPECT_EQ(root->latest, kEnd);
  EXPECT_EQ(root->bytes, 4096u);
  EXPECT_EQ(root->years[0].children[0].earliest, kStart);
  // The capacities match those in OneRecord(), so once the totals are recomputed the output must
  // equal the consistent file exactly.
  EXPECT_EQ(halv::SerializeRecordDb(*root), OneRecord().b);
}

// Byte offsets into OneRecord(): root 0, year 56, month 96, day 136, record 176.
struct Damage {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> apply;
};

// Overwrites four bytes in place, low byte first, without growing the vector, so at + 4 must not
// pass its end.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(RecordDbFormat, DamagedFilesAreRefused) {
  // Offsets are the start of a block plus 0 for the key, 24 for the count or 28 for the capacity.
  // The huge year case raises count and capacity together, so that the count does not exceed the
  // capacity; 0x10000000 nodes of 40 bytes also no longer fit a 32-bit byte size.
  const std::vector<Damage> cases = {
      {"empty", [](auto& b) { b.clear(); }},
      {"shorter than the root", [](auto& b) { b.resize(55); }},
      {"version 99", [](auto& b) { Put32(b, 0, 99); }},
      {"cut inside the record", [](auto& b) { b.resize(b.size() - 1); }},
      {"one byte more", [](auto& b) { b.push_back(0); }},
      {"more years than capacity", [](auto& b) { Put32(b, 24, 3); }},
      {"year capacity huge",
       [](auto& b) {
         Put32(b, 24, 0x10000000);
         Put32(b, 28, 0x10000000);
       }},
      {"year 1969", [](auto& b) { Put32(b, 56, 1969); }},
      {"year with bytes 2-3 set", [](auto& b) { Put32(b, 56, 2006 | 0x10000); }},
      {"month 13", [](auto& b) { Put32(b, 96, 13); }},
      {"month 0", [](auto& b) { Put32(b, 96, 0); }},
      {"day 32", [](auto& b) { Put32(b, 136, 32); }},
      {"month array of 11", [](auto& b) { Put32(b, 56 + 28, 11); }},
      {"day array of 30", [](auto& b) { Put32(b, 96 + 28, 30); }},
      {"more records than capacity", [](auto& b) { Put32(b, 136 + 24, 17); }},
      {"records beyond the file", [](auto& b) { Put32(b, 136 + 24, 2); }},
      {"record capacity huge", [](auto& b) { Put32(b, 136 + 28, 0x7FFFFFFF); }},
      {"path without NUL", [](auto& b) { std::fill(b.begin() + 176, b.begin() + 176 + 260, 'a'); }},
  };
  for (const auto& c : cases) {
    // Each case damages a fresh copy, so one kind of damage cannot hide another.
    std::vector<uint8_t> b = OneRecord().b;
    c.apply(b);
    std::string why;
    EXPECT_FALSE(halv::ParseRecordDb(b, &why)) << c.name;
    // A refusal must also give its reason through the second argument.
    EXPECT_FALSE(why.empty()) << c.name;
  }
}

TEST(RecordDbFormat, OrderWithinEachBlockIsChecked) {
  // Two years out of order, each with one empty month array.
  Bytes years;
  Root(years, 100, 0, 0, 0, 2, 2);
  Node(years, 2007, 0, 0, 0, 0, 0);
  Node(years, 2006, 0, 0, 0, 0, 0);
  // Both declared nodes are present, so the file is not short; 2007 before 2006 is what is wrong.
  EXPECT_FALSE(halv::ParseRecordDb(years.b));

  // Two records of one day, the later first.
  Bytes recs;
  Root(recs, 100, 0, 0, 0, 1, 2);
  Node(recs, 2006, 0, 0, 0, 1, 12);
  Node(recs, 3, 0, 0, 0, 1, 31);
  Node(recs, 31, 0, 0, 0, 2, 16);
  // The two times do not overlap (600 to 700, then 0 to 100 seconds after kStart), which leaves
  // the order as the error.
  Entry(recs, "/a/kx2310000015000.avi", 0, kStart + 600, kStart + 700, 1);
  Entry(recs, "/a/kx2300000015000.avi", 0, kStart, kStart + 100, 1);
  EXPECT_FALSE(halv::ParseRecordDb(recs.b));
}

TEST(RecordDbFormat, NodesWithoutRecordsLoseTheirArraysOnLoad) {
  // A year whose only month holds one day without records: nothing is left below the root.
  Bytes o;
  Root(o, 100, 0, 0, 0, 1, 2);
  Node(o, 2006, 0, 0, 0, 1, 12);
  Node(o, 3, 0, 0, 0, 1, 31);
  Node(o, 31, 0, 0, 0, 0, 16);
  // The file is valid, so loading succeeds. The empty day is dropped, which empties the month and
  // then the year.
  auto root = halv::ParseRecordDb(o.b);
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->years.empty());
  EXPECT_EQ(halv::SerializeRecordDb(*root).size(), 56u);
}

TEST(RecordDbFormat, PathsAreNeverCut) {
  RecordDbEntry e;
  // 259 characters plus the closing NUL exactly fill the 260-byte field; one more would leave no
  // room for the NUL.
  ASSERT_TRUE(e.SetPath(std::string(259, 'p')));
  EXPECT_EQ(e.Path().size(), 259u);
  EXPECT_FALSE(e.SetPath(std::string(260, 'q')));
  EXPECT_EQ(e.Path(), std::string(259, 'p'));  // unchanged
  // The explicit length 3 keeps the NUL inside the view. Stored as it is, the path would read back
  // as just "a".
  EXPECT_FALSE(e.SetPath(std::string_view("a\0b", 3)));

  // One entry alone, as handed between programs.
  ASSERT_TRUE(e.SetPath("/r/2006-03-31/kx2300000015001.avi"));
  e.start = kStart;
  e.end = kEnd;
  // Needs more than 32 bits: a size cut to 32 bits would come back as 1.
  e.size = 0x1'0000'0001ull;
  std::vector<uint8_t> out;
  halv::WriteRecordDbEntry(e, out);
  ASSERT_EQ(out.size(), 288u);
  auto back = halv::ReadRecordDbEntry(out);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Path(), e.Path());
  EXPECT_EQ(back->size, e.size);
  // One byte short of a record must be refused, not read past the end.
  EXPECT_FALSE(halv::ReadRecordDbEntry(std::span(out).first(287)));
}

}  // namespace
