// The TCOEF event loop of the block writer, shared by its plain and AVX2 forms: each nonzero scan
// position becomes one (last, run, level) code from the packed table.
#pragma once

#include <bit>
#include <cstdint>

#include "codec/bit_writer.h"
#include "codec/h263_vlc.h"

namespace halv::codec {

// The most bits a block's events take: 64 escapes.
inline constexpr int kMaxBlockCoefficientBits = 64 * 22;

// Puts the events of `pending` (scan positions from first_position, at least one) into a burst with
// room for them; codes is PackedCoefficientCodes().
template <typename LevelAt>
[[gnu::always_inline]] inline void PutCoefficientEvents(BitWriter::Burst& burst, const uint32_t* codes,
                                                        uint64_t pending, int first_position, LevelAt levelAt) {
  const uint32_t* not_last = codes + kTcoefMaxLevel * 64;
  const uint32_t* last = codes + (kTcoefLevelSpan + kTcoefMaxLevel) * 64;
  uint64_t next = static_cast<unsigned>(first_position);
  uint64_t pos = static_cast<unsigned>(std::countr_zero(pending));
  uint64_t rest = pending & (pending - 1);
  // Every event but the block's final one is coded with LAST 0.
  while (rest != 0) {
    const uint32_t e = not_last[levelAt(pos) * 64 + static_cast<int64_t>(pos - next)];
    next = pos + 1;
    pos = static_cast<unsigned>(std::countr_zero(rest));
    rest &= rest - 1;
    BitWriter::BurstPut(burst, e >> 5, static_cast<int>(e & 31u));
  }
  const uint32_t e = last[levelAt(pos) * 64 + static_cast<int64_t>(pos - next)];
  BitWriter::BurstPut(burst, e >> 5, static_cast<int>(e & 31u));
}

// Codes the events of `pending` (scan positions from first_position, at least one), the level at
// scan position p being levelAt(p), a level in -127..127.
template <typename LevelAt>
inline void WriteCoefficientEvents(BitWriter& w, uint64_t pending, int first_position, LevelAt levelAt) {
  const uint32_t* codes = PackedCoefficientCodes();
  // Rows of the table for level 0 (run 0), so that a signed level indexes them directly.
  const uint32_t* not_last = codes + kTcoefMaxLevel * 64;
  const uint32_t* last = codes + (kTcoefLevelSpan + kTcoefMaxLevel) * 64;
  // Positions and runs as unsigned 64-bit numbers index the table with no widening per event.
  uint64_t next = static_cast<unsigned>(first_position);  // first position of the coming run
  uint64_t pos = static_cast<unsigned>(std::countr_zero(pending));
  uint64_t rest = pending & (pending - 1);
  if (!w.HasRoom(kMaxBlockCoefficientBits)) [[unlikely]] {
    // Near the end of the buffer: code by code, so that the writer sees exactly where it overflows.
    for (; rest != 0; rest &= rest - 1) {
      const uint32_t e = not_last[levelAt(pos) * 64 + static_cast<int64_t>(pos - next)];
      w.PutBits(e >> 5, static_cast<int>(e & 31u));
      next = pos + 1;
      pos = static_cast<unsigned>(std::countr_zero(rest));
    }
    const uint32_t e = last[levelAt(pos) * 64 + static_cast<int64_t>(pos - next)];
    w.PutBits(e >> 5, static_cast<int>(e & 31u));
    return;
  }
  BitWriter::Burst burst = w.BeginBurst();
  PutCoefficientEvents(burst, codes, pending, first_position, levelAt);
  w.EndBurst(burst);
}

}  // namespace halv::codec
