// The TCOEF event loop of the block writer, shared by its plain and AVX2 forms: each nonzero scan
// position becomes one (last, run, level) code from the packed table.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "codec/bit_writer.h"
#include "codec/h263_vlc.h"

namespace halv::codec {

// The most bits a block's events take: 64 escapes.
inline constexpr int kMaxBlockCoefficientBits = 64 * 22;
// The most bits a burst may hold when PutCoefficientEvents starts: two events of up to 22 bits
// each then leave the count below 64 before every flush.
inline constexpr uint64_t kEventStartBits = 63 - 2 * 22;

// Puts the events of `pending` (scan positions from first_position, at least one) into a burst with
// room for them (slack included) holding at most kEventStartBits bits; codes is
// PackedCoefficientCodes(), index_at as for WriteCoefficientEvents. The events go in pairs with one
// branch-free flush after each pair, so that no branch depends on where the 64-bit groups end.
template <typename IndexAt>
[[gnu::always_inline]] inline void PutCoefficientEvents(BitWriter::Burst& burst,
                                                        const uint32_t* codes, uint64_t pending,
                                                        int first_position, IndexAt index_at) {
  const uint32_t* not_last = codes + kTcoefMaxLevel * 64;
  const uint32_t* last = codes + (kTcoefLevelSpan + kTcoefMaxLevel) * 64;
  uint64_t group = burst.group;
  uint8_t* out = burst.out;
  // The held bit count plus whole entries: their code bits only add multiples of 64, and the count
  // stays below 64, so its low six bits are the count. Shifting by a whole entry shifts by its
  // length for the same reason (64-bit shifts take the count modulo 64).
  uint64_t held = burst.used;
  const auto append = [&](uint32_t e) {
    group = (group << (e & 63u)) | (e >> kPackedTcoefLengthBits);
    held += e;
  };
  // The run of an event is its position less the previous event's, less one: index_at takes the
  // one.
  int64_t previous = first_position - 1;
  auto pos = static_cast<int64_t>(std::countr_zero(pending));
  uint64_t rest = pending & (pending - 1);
  // Every event but the block's final one is coded with LAST 0.
  while (rest != 0) {
    uint32_t e = not_last[index_at(pos) - previous];
    previous = pos;
    pos = std::countr_zero(rest);
    rest &= rest - 1;
    append(e);
    if (rest == 0) break;
    e = not_last[index_at(pos) - previous];
    previous = pos;
    pos = std::countr_zero(rest);
    rest &= rest - 1;
    append(e);
    // BurstFlush on the count modulo 64 (with nothing held the stale bits go out, to be
    // overwritten).
    const uint64_t bytes = __builtin_bswap64(group << ((0 - held) & 63));
    std::memcpy(out, &bytes, sizeof bytes);
    out += (held >> 3) & 7;
    held &= 7;
  }
  // At most kEventStartBits + 22 bits are held here (a pair broken off after its first event), so
  // the count stays below 64 with the final event too.
  append(last[index_at(pos) - previous]);
  burst.group = group;
  burst.used = held & 63;
  burst.out = out;
}

// Codes the events of `pending` (scan positions from first_position, at least one), where
// index_at(p) is 64 times the level at scan position p (a level in -127..127) plus p - 1: the table
// index of an event at p less the position of the event before it.
template <typename IndexAt>
inline void WriteCoefficientEvents(BitWriter& w, uint64_t pending, int first_position,
                                   IndexAt index_at) {
  const uint32_t* codes = PackedCoefficientCodes();
  // Rows of the table for level 0 (run 0), so that a signed level indexes them directly.
  const uint32_t* not_last = codes + kTcoefMaxLevel * 64;
  const uint32_t* last = codes + (kTcoefLevelSpan + kTcoefMaxLevel) * 64;
  if (!w.HasRoom(kMaxBlockCoefficientBits + BitWriter::kBurstSlackBits)) [[unlikely]] {
    // Near the end of the buffer: code by code, so that the writer sees exactly where it overflows.
    int64_t previous = first_position - 1;
    auto pos = static_cast<int64_t>(std::countr_zero(pending));
    for (uint64_t rest = pending & (pending - 1); rest != 0; rest &= rest - 1) {
      const uint32_t e = not_last[index_at(pos) - previous];
      w.PutBits(e >> kPackedTcoefLengthBits, static_cast<int>(e & kPackedTcoefLengthMask));
      previous = pos;
      pos = std::countr_zero(rest);
    }
    const uint32_t e = last[index_at(pos) - previous];
    w.PutBits(e >> kPackedTcoefLengthBits, static_cast<int>(e & kPackedTcoefLengthMask));
    return;
  }
  BitWriter::Burst burst = w.BeginBurst();
  BitWriter::BurstFlush(burst);
  PutCoefficientEvents(burst, codes, pending, first_position, index_at);
  BitWriter::BurstFlushClean(burst);
  w.EndBurst(burst);
}

}  // namespace halv::codec
