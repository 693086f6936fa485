#include "codec/coefficient_reader.h"

#include <array>

#include "codec/h263_vlc.h"
#include "codec/idct.h"

namespace halv::codec {
namespace {

// A cell of a look-up table: the event of the code (sign included) that the look-ahead bits start
// with and its length. Length 0: no code. kEscape: the escape prefix. kLonger: only in the short
// table, the code is longer than its index; look it up in the long table.
struct Cell {
  uint8_t length = 0;
  uint8_t last = 0;
  uint8_t run = 0;
  int8_t level = 0;
};
constexpr uint8_t kEscape = 0xFE;
constexpr uint8_t kLonger = 0xFF;

// Most events of real pictures have codes of up to 9 bits with their sign; the long table covers
// the longest table code (12 bits and the sign).
constexpr int kShortBits = 9;
constexpr int kLongBits = 13;
constexpr int kEscapeFieldBits = 15;  // LAST, RUN (6 bits), LEVEL (8 bits)

struct Tables {
  std::array<Cell, 1u << kShortBits> short_cells{};
  std::array<Cell, 1u << kLongBits> long_cells{};
  int escape_length = 0;
};

template <std::size_t N>
void Fill(std::array<Cell, N>& cells, int bits, uint32_t code, int length, Cell cell) {
  const int shift = bits - length;
  const uint32_t first = code << shift;
  for (uint32_t i = 0; i < (1u << shift); ++i) cells[first + i] = cell;
}

// Built from the writer's own code table, so reading is the writer's exact inverse.
Tables Build() {
  Tables t;
  for (int last = 0; last < 2; ++last) {
    for (int run = 0; run < 64; ++run) {
      for (int level = -kTcoefMaxLevel; level <= kTcoefMaxLevel; ++level) {
        if (level == 0 || level > 12 || level < -12) continue;
        const VlcCode c = CoefficientCode(last, run, level);
        if (c.length == 0 || c.length > kLongBits) continue;  // escape form
        const Cell cell{static_cast<uint8_t>(c.length), static_cast<uint8_t>(last),
                        static_cast<uint8_t>(run), static_cast<int8_t>(level)};
        Fill(t.long_cells, kLongBits, c.code, c.length, cell);
        if (c.length <= kShortBits) {
          Fill(t.short_cells, kShortBits, c.code, c.length, cell);
        } else {
          Cell longer;
          longer.length = kLonger;
          Fill(t.short_cells, kShortBits, c.code >> (c.length - kShortBits), kShortBits, longer);
        }
      }
    }
  }
  // The escape prefix is what the writer puts before the fixed fields of an event it has no code
  // for (run 63 never has one).
  const VlcCode escape = CoefficientCode(0, 63, 1);
  const int prefix_length = escape.length - kEscapeFieldBits;
  const uint32_t prefix = escape.code >> kEscapeFieldBits;
  Cell esc;
  esc.length = kEscape;
  Fill(t.long_cells, kLongBits, prefix, prefix_length, esc);
  Fill(t.short_cells, kShortBits, prefix, prefix_length, esc);
  t.escape_length = prefix_length;
  return t;
}

}  // namespace

bool ReadDequantizedBlock(BitReader& reader, int16_t* block, int first_position, int quantizer) {
  static const Tables tables = Build();
  // The reader's state in a local copy can stay in registers across the stores into the block.
  BitReader r = reader;
  // q(2|L| + 1), minus 1 for an even q, written as 2q|L| + ((q - 1) | 1) with the sign of L; table
  // levels (at most 12) stay far inside the clip range, escaped ones go through DequantizeLevel.
  const int multiplier = 2 * quantizer;
  const int offset = (quantizer - 1) | 1;
  int pos = first_position < 0 ? 0 : first_position;
  int stored = -1;  // the last scan position written: positions only grow
  for (;;) {
    if (pos > 63) break;  // the previous event was not the last, yet the block is full
    const uint32_t bits = r.PeekBits(kLongBits);
    Cell cell = tables.short_cells[bits >> (kLongBits - kShortBits)];
    if (cell.length == kLonger) cell = tables.long_cells[bits];
    int last = 0;
    int value = 0;
    if (cell.length == kEscape) [[unlikely]] {
      r.SkipPeekedBits(tables.escape_length);  // the prefix is shorter than the look-ahead
      const uint32_t fields = r.ReadBits(kEscapeFieldBits);
      last = static_cast<int>(fields >> 14);
      pos += static_cast<int>((fields >> 8) & 63);
      value = DequantizeLevel(static_cast<int8_t>(static_cast<uint8_t>(fields & 0xFF)), quantizer);
    } else if (cell.length == 0) [[unlikely]] {
      break;  // no code: the block ends with what was read, nothing consumed
    } else {
      r.SkipPeekedBits(cell.length);
      last = cell.last;
      pos += cell.run;
      const int sign = cell.level < 0 ? -1 : 0;
      value = cell.level * multiplier + ((offset ^ sign) - sign);
    }
    if (pos > 63) break;  // a run past the block: the event is dropped
    block[kZigzag[pos]] = static_cast<int16_t>(value);
    stored = pos;
    ++pos;
    if (last != 0) break;
  }
  reader = r;
  // Scan position 0 is the only one at raster position 0.
  return stored > 0;
}

}  // namespace halv::codec
