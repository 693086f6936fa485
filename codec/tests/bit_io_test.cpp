#include "codec/bit_reader.h"
#include "codec/bit_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace halv::codec {
namespace {

using Bytes = std::vector<uint8_t>;
using Code = std::pair<uint32_t, int>;  // value, bit count

Bytes WriteAll(const std::vector<Code>& codes, size_t capacity = 64) {
  Bytes out(capacity, 0xEE);
  BitWriter w(out);
  for (auto [value, count] : codes) w.PutBits(value, count);
  const int64_t n = w.Finish();
  EXPECT_GE(n, 0);
  out.resize(static_cast<size_t>(n < 0 ? 0 : n));
  return out;
}

TEST(BitWriter, PacksMostSignificantBitFirstAcrossWordBoundaries) {
  struct Case {
    const char* name;
    std::vector<Code> codes;
    Bytes expected;
  };
  const Case cases[] = {
      {"one bit pads with zeros", {{1, 1}}, {0x80}},
      {"only the low bits of the value count", {{0xFFFFFFF5u, 4}}, {0x50}},
      {"codes run on within a byte", {{0b101, 3}, {0b11, 2}, {0b0, 1}, {0b11, 2}}, {0xBB}},
      {"a code straddles the first word", {{0, 30}, {0b1111, 4}}, {0x00, 0x00, 0x00, 0x03, 0xC0}},
      {"a full 32-bit value", {{0x12345678u, 32}}, {0x12, 0x34, 0x56, 0x78}},
      {"32-bit value off the word grid",
       {{1, 1}, {0x80000001u, 32}},
       {0xC0, 0x00, 0x00, 0x00, 0x80}},
      {"83 bits take 11 bytes, five zero bits at the end",
       {{0xFFFFFFFFu, 32}, {0xFFFFFFFFu, 32}, {0x7FFFFu, 19}},
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xE0}},
  };
  for (const Case& c : cases) EXPECT_EQ(WriteAll(c.codes), c.expected) << c.name;
}

TEST(BitWriter, NeverWritesPastItsCapacity) {
  // 5 bytes of room inside a larger buffer: the guard bytes behind them must stay untouched,
  // whether the overflow happens on a word flush or in the final partial bytes.
  for (int total_bits : {40, 41, 64, 200}) {
    Bytes buffer(16, 0xEE);
    BitWriter w(std::span<uint8_t>(buffer.data(), 5));
    for (int i = 0; i < total_bits; ++i) w.PutBits(1, 1);
    const int64_t n = w.Finish();
    if (total_bits <= 40) {
      EXPECT_EQ(n, 5) << total_bits;
      EXPECT_FALSE(w.overflow());
    } else {
      EXPECT_EQ(n, -1) << total_bits;
      EXPECT_TRUE(w.overflow());
    }
    for (size_t i = 5; i < buffer.size(); ++i)
      ASSERT_EQ(buffer[i], 0xEE) << "byte " << i << " written with " << total_bits << " bits";
  }
}

TEST(BitWriter, PaddingThatNoLongerFitsIsAnOverflowNotAWrite) {
  Bytes buffer(3, 0xEE);
  BitWriter w(std::span<uint8_t>(buffer.data(), 1));
  w.PutBits(0x7F, 7);
  EXPECT_EQ(w.Finish(), 1);
  EXPECT_EQ(buffer[0], 0xFE);
  w.PutBits(1, 1);  // the second byte is beyond the capacity
  EXPECT_EQ(w.Finish(), -1);
  EXPECT_EQ(buffer[1], 0xEE);
}

TEST(BitWriter, ZeroCapacityOverflowsOnTheFirstBit) {
  BitWriter w(std::span<uint8_t>{});
  w.PutZeroBits(1);
  EXPECT_TRUE(w.overflow());
  EXPECT_EQ(w.Finish(), -1);
}

// Bursts begun at any offset give exactly the bits of the same codes put one by one: codes of 1..32
// bits, groups filled to the last bit (a 32-bit code with no room left included), and up to two
// whole words handed back at the end.
TEST(BitWriter, BurstsEqualTheSameCodesPutOneByOne) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 400; ++trial) {
    Bytes burst_out(256, 0xEE);
    Bytes plain_out(256, 0xEE);
    BitWriter wb(burst_out);
    BitWriter wp(plain_out);
    // Even trials stay on the byte grid, so that groups often end exactly full before a 32-bit
    // code.
    const bool grid = trial % 2 == 0;
    for (int round = 0; round < 4; ++round) {
      const int lead = grid ? 8 * static_cast<int>(rng() % 5) : static_cast<int>(rng() % 33);
      if (lead > 0) {
        const uint32_t v = static_cast<uint32_t>(rng()) >> (32 - lead);
        wb.PutBits(v, lead);
        wp.PutBits(v, lead);
      }
      ASSERT_TRUE(wb.HasRoom(600));
      BitWriter::Burst b = wb.BeginBurst();
      const int codes = static_cast<int>(rng() % 20);
      for (int k = 0; k < codes; ++k) {
        const int length =
            grid ? 8 * (1 + static_cast<int>(rng() % 4)) : 1 + static_cast<int>(rng() % 32);
        const uint32_t v = static_cast<uint32_t>(rng()) >> (32 - length);
        BitWriter::BurstPut(b, v, length);
        wp.PutBits(v, length);
      }
      wb.EndBurst(b);
      ASSERT_EQ(wb.bit_count(), wp.bit_count()) << "trial " << trial << " round " << round;
    }
    EXPECT_EQ(wb.Finish(), wp.Finish()) << trial;
    ASSERT_EQ(burst_out, plain_out) << trial;
  }
}

// The branch-free appends and flushes give the same bits as PutBits from any burst state (a group
// held full to its 64th bit included), and the clean flush that ends them leaves nothing stale past
// the last code: the whole buffer, not only the bytes Finish counts, equals the plain writer's.
TEST(BitWriter, BranchFreeFlushesEqualTheSameCodesPutOneByOne) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 600; ++trial) {
    Bytes burst_out(512, 0);
    Bytes plain_out(512, 0);
    BitWriter wb(burst_out);
    BitWriter wp(plain_out);
    for (int round = 0; round < 3; ++round) {
      const int lead = static_cast<int>(rng() % 33);
      if (lead > 0) {
        const uint32_t v = static_cast<uint32_t>(rng()) >> (32 - lead);
        wb.PutBits(v, lead);
        wp.PutBits(v, lead);
      }
      ASSERT_TRUE(wb.HasRoom(1200 + BitWriter::kBurstSlackBits));
      BitWriter::Burst b = wb.BeginBurst();
      // Fill to exactly 64 bits held on some trials: the flush must then store the whole group.
      const int to_full = static_cast<int>(64 - b.used);
      if (trial % 4 == 0 && to_full <= 32 && to_full > 0) {
        const uint32_t v = static_cast<uint32_t>(rng()) >> (32 - to_full);
        BitWriter::BurstPut(b, v, to_full);
        wp.PutBits(v, to_full);
      }
      const int codes = static_cast<int>(rng() % 40);
      for (int k = 0; k < codes; ++k) {
        BitWriter::BurstFlush(b);
        ASSERT_LE(b.used, 7u);
        // Up to two codes between flushes; with nothing stale above the code.
        const int pair = 1 + static_cast<int>(rng() % 2);
        for (int i = 0; i < pair; ++i) {
          const int length = 1 + static_cast<int>(rng() % 28);
          const uint32_t v = static_cast<uint32_t>(rng()) >> (32 - length);
          BitWriter::BurstAppend(b, v, static_cast<uint64_t>(length));
          wp.PutBits(v, length);
        }
      }
      if (trial % 2 == 1) BitWriter::BurstFlush(b);  // may leave nothing held and stale bits stored
      BitWriter::BurstFlushClean(b);
      wb.EndBurst(b);
      ASSERT_EQ(wb.bit_count(), wp.bit_count()) << "trial " << trial << " round " << round;
    }
    ASSERT_EQ(wb.Finish(), wp.Finish()) << trial;
    ASSERT_EQ(burst_out, plain_out) << trial;
  }
}

TEST(BitWriter, RoomCountsTheBitsAlreadyPutAndAnOverflow) {
  Bytes out(8, 0);
  BitWriter w(out);
  EXPECT_TRUE(w.HasRoom(64));
  EXPECT_FALSE(w.HasRoom(65));
  w.PutBits(0, 10);
  EXPECT_TRUE(w.HasRoom(54));
  EXPECT_FALSE(w.HasRoom(55));
  w.PutBits(0, 32);
  w.PutBits(0, 32);  // overflows
  EXPECT_TRUE(w.overflow());
  EXPECT_FALSE(w.HasRoom(0));
}

TEST(BitReader, ReadsBackWhatTheWriterWroteFromAnyByteAddress) {
  std::mt19937 rng(7);
  std::vector<Code> codes;
  for (int i = 0; i < 2000; ++i) {
    const int count = 1 + static_cast<int>(rng() % 32);
    const uint32_t value = count == 32 ? rng() : rng() & ((1u << count) - 1);
    codes.push_back({value, count});
  }
  const Bytes stream = WriteAll(codes, 16384);
  for (size_t offset = 0; offset < 4; ++offset) {
    // The same bytes placed 0..3 bytes past the start of an exactly sized heap block.
    Bytes shifted(offset, 0xAA);
    shifted.insert(shifted.end(), stream.begin(), stream.end());
    BitReader r(std::span<const uint8_t>(shifted).subspan(offset));
    for (size_t i = 0; i < codes.size(); ++i) {
      ASSERT_EQ(r.PeekBits(codes[i].second), codes[i].first)
          << "offset " << offset << " code " << i;
      ASSERT_EQ(r.ReadBits(codes[i].second), codes[i].first)
          << "offset " << offset << " code " << i;
    }
    EXPECT_FALSE(r.error());
    EXPECT_EQ(r.ByteCount(), stream.size());
  }
}

TEST(BitReader, ReadingPastTheEndGivesZerosAndAStickyError) {
  const Bytes data = {0xA5, 0xFF};  // exactly sized, so any over-read is a sanitizer finding
  BitReader r(data);
  EXPECT_EQ(r.ReadBits(4), 0xAu);
  EXPECT_EQ(r.PeekBits(32), 0x5FF00000u);  // peeking past the end is fine and reads zeros
  EXPECT_FALSE(r.error());
  EXPECT_EQ(r.ReadBits(12), 0x5FFu);
  EXPECT_FALSE(r.error()) << "consuming exactly to the end is no error";
  EXPECT_EQ(r.bits_left(), 0u);
  EXPECT_EQ(r.ReadBits(32), 0u);
  EXPECT_TRUE(r.error());
  EXPECT_EQ(r.ReadBits(8), 0u);
  EXPECT_TRUE(r.error());
  EXPECT_EQ(r.ByteCount(), 2u) << "byte count stays within the data";
}

TEST(BitReader, ByteCountRoundsThePositionUp) {
  const Bytes data(12, 0);
  struct Case {
    int bits;
    size_t bytes;
  };
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{8, 1}, Case{9, 2}, Case{75, 10}, Case{83, 11}}) {
    BitReader r(data);
    for (int left = c.bits; left > 0; left -= 16) r.SkipBits(left > 16 ? 16 : left);
    EXPECT_EQ(r.ByteCount(), c.bytes) << c.bits;
    EXPECT_EQ(r.position(), static_cast<uint64_t>(c.bits));
  }
}

TEST(BitReader, EmptyDataIsSafe) {
  BitReader r(std::span<const uint8_t>{});
  EXPECT_EQ(r.PeekBits(32), 0u);
  EXPECT_FALSE(r.error());
  EXPECT_FALSE(r.ReadBit());
  EXPECT_TRUE(r.error());
  EXPECT_EQ(r.ByteCount(), 0u);
}

}  // namespace
}  // namespace halv::codec
