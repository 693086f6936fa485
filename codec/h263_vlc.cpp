/*
 * Turns the printed code strings below into numeric codes and derives look-up tables for both
 * directions from them. For reading, a DecodeTable spreads the codes over the possible look-ahead
 * patterns, and the Read functions unpack the symbol it yields. For writing, header and vector
 * codes are packed at compile time, while coefficient codes are built on first use, from a table
 * row or else as an escape. Writer and reader share the same strings, so changing one string
 * alters both together. Once built, the tables are only read, so the only state that calls change
 * is the bit reader or writer and the caller's event.
 */
#include "codec/h263_vlc.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace halv::codec {

// The scan runs along the anti-diagonals: positions 1 and 2 are raster 1 (row 0, column 1) and 8
// (row 1, column 0).
const uint8_t kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

namespace {

// Codes are kept as the tables print them ("0000 0101 1111"); spaces are ignored.
constexpr VlcCode Parse(std::string_view bits) {
  VlcCode c;
  for (char ch : bits) {
    if (ch == ' ') continue;
    // Leading zeros leave the value unchanged and survive only in the length: "0010 1" gives code
    // 5 with length 5, while "1001" gives 9 with length 4.
    c.code = (c.code << 1) | (ch == '1' ? 1u : 0u);
    ++c.length;
  }
  return c;
}

// A decoding table over `kBits` look-ahead bits: each cell holds the symbol of the code that the
// bits start with and its length, or length 0 when they start no code.
template <int kBits>
class DecodeTable {
 public:
  // Fills the cells whose index begins with the code. With 9 look-ahead bits, "001" has shift 6
  // and covers cells 64..127. The code must be no longer than kBits, or the shift turns negative,
  // and no code may be the beginning of another, or a later Add would overwrite cells of an
  // earlier one.
  void Add(VlcCode code, int symbol) {
    const int shift = kBits - code.length;
    const uint32_t first = code.code << shift;
    const uint32_t count = 1u << shift;
    for (uint32_t i = 0; i < count; ++i)
      cells_[first + i] = Cell{static_cast<int16_t>(symbol), static_cast<uint8_t>(code.length)};
  }
  // The symbol at the reader's position, consuming its code; -1 (nothing consumed) for no code.
  int Read(BitReader& r) const {
    // Peeking leaves the position alone, so a failed look-up can return without having to step
    // back.
    const Cell& cell = cells_[r.PeekBits(kBits)];
    if (cell.length == 0) return -1;
    // Only the code's own length is skipped; the remaining look-ahead bits belong to whatever
    // follows.
    r.SkipBits(cell.length);
    return cell.symbol;
  }

 private:
  // The length, not the symbol, marks an unused cell, because 0 is a real symbol (INTER with cbpc
  // 0, for one). Cells that no Add reaches keep length 0.
  struct Cell {
    int16_t symbol = 0;
    uint8_t length = 0;
  };
  std::array<Cell, (1u << kBits)> cells_{};
};

// ---- MCBPC for I pictures: [type INTRA, INTRA+Q][cbpc], then stuffing ----
constexpr std::string_view kMcbpcIntraBits[2][4] = {
    {"1", "001", "010", "011"},
    {"0001", "0000 01", "0000 10", "0000 11"},
};
// At 9 bits this is the longest code of the intra table and so sets the width of its DecodeTable.
constexpr std::string_view kMcbpcIntraStuffing = "0000 0000 1";

// ---- MCBPC for P pictures: [type 0..5][cbpc], then stuffing ----
constexpr std::string_view kMcbpcInterBits[6][4] = {
    {"1", "0011", "0010", "0001 01"},                                               // INTER
    {"011", "0000 111", "0000 110", "0000 0010 1"},                                 // INTER+Q
    {"010", "0000 101", "0000 100", "0000 0101"},                                   // INTER4V
    {"0001 1", "0000 0100", "0000 0011", "0000 011"},                               // INTRA
    {"0001 00", "0000 0010 0", "0000 0001 1", "0000 0001 0"},                       // INTRA+Q
    {"0000 0000 010", "0000 0000 0110 0", "0000 0000 0111 0", "0000 0000 0111 1"},  // INTER4V+Q
};
constexpr std::string_view kMcbpcInterStuffing = "0000 0000 1";

// ---- CBPY by its index (the intra sense of the luma pattern) ----
constexpr std::string_view kCbpyBits[16] = {
    "0011",   "0010 1",  "0010 0", "1001", "0001 1", "0111", "0000 10", "1011",
    "0001 0", "0000 11", "0101",   "1010", "0100",   "1000", "0110",    "11",
};

// ---- MVD: the code of magnitude m half-pels (m = 1..32) is this prefix followed by the sign bit,
// 0 for +m and 1 for -m; 0 is the single bit 1.
constexpr std::string_view kMvdMagnitudeBits[33] = {
    "1",  // 0, no sign bit
    "01",
    "001",
    "0001",
    "0000 11",
    "0000 101",
    "0000 100",
    "0000 011",
    "0000 0101 1",
    "0000 0101 0",
    "0000 0100 1",
    "0000 0100 01",
    "0000 0100 00",
    "0000 0011 11",
    "0000 0011 10",
    "0000 0011 01",
    "0000 0011 00",
    "0000 0010 11",
    "0000 0010 10",
    "0000 0010 01",
    "0000 0010 00",
    "0000 0001 11",
    "0000 0001 10",
    "0000 0001 01",
    "0000 0001 00",
    "0000 0000 111",
    "0000 0000 110",
    "0000 0000 101",
    "0000 0000 100",
    "0000 0000 011",
    "0000 0000 010",
    "0000 0000 0011",
    "0000 0000 0010",
};

// ---- TCOEF: (LAST, RUN, |LEVEL|) and the code before its sign bit, in table order ----
struct TcoefRow {
  int8_t last;
  int8_t run;
  int8_t level;
  std::string_view bits;
};
// The row number is the symbol stored in the decoding table and in TcoefIndex, so both follow the
// order here. The longest string has 12 bits, which is the look-ahead of TcoefTable; a longer one
// would need a wider table.
constexpr TcoefRow kTcoefRows[] = {
    {0, 0, 1, "10"},
    {0, 0, 2, "1111"},
    {0, 0, 3, "0101 01"},
    {0, 0, 4, "0010 111"},
    {0, 0, 5, "0001 1111"},
    {0, 0, 6, "0001 0010 1"},
    {0, 0, 7, "0001 0010 0"},
    {0, 0, 8, "0000 1000 01"},
    {0, 0, 9, "0000 1000 00"},
    {0, 0, 10, "0000 0000 111"},
    {0, 0, 11, "0000 0000 110"},
    {0, 0, 12, "0000 0100 000"},
    {0, 1, 1, "110"},
    {0, 1, 2, "0101 00"},
    {0, 1, 3, "0001 1110"},
    {0, 1, 4, "0000 0011 11"},
    {0, 1, 5, "0000 0100 001"},
    {0, 1, 6, "0000 0101 0000"},
    {0, 2, 1, "1110"},
    {0, 2, 2, "0001 1101"},
    {0, 2, 3, "0000 0011 10"},
    {0, 2, 4, "0000 0101 0001"},
    {0, 3, 1, "0110 1"},
    {0, 3, 2, "0001 0001 1"},
    {0, 3, 3, "0000 0011 01"},
    {0, 4, 1, "0110 0"},
    {0, 4, 2, "0001 0001 0"},
    {0, 4, 3, "0000 0101 0010"},
    {0, 5, 1, "0101 1"},
    {0, 5, 2, "0000 0011 00"},
    {0, 5, 3, "0000 0101 0011"},
    {0, 6, 1, "0100 11"},
    {0, 6, 2, "0000 0010 11"},
    {0, 6, 3, "0000 0101 0100"},
    {0, 7, 1, "0100 10"},
    {0, 7, 2, "0000 0010 10"},
    {0, 8, 1, "0100 01"},
    {0, 8, 2, "0000 0010 01"},
    {0, 9, 1, "0100 00"},
    {0, 9, 2, "0000 0010 00"},
    {0, 10, 1, "0010 110"},
    {0, 10, 2, "0000 0101 0101"},
    {0, 11, 1, "0010 101"},
    {0, 12, 1, "0010 100"},
    {0, 13, 1, "0001 1100"},
    {0, 14, 1, "0001 1011"},
    {0, 15, 1, "0001 0000 1"},
    {0, 16, 1, "0001 0000 0"},
    {0, 17, 1, "0000 1111 1"},
    {0, 18, 1, "0000 1111 0"},
    {0, 19, 1, "0000 1110 1"},
    {0, 20, 1, "0000 1110 0"},
    {0, 21, 1, "0000 1101 1"},
    {0, 22, 1, "0000 1101 0"},
    {0, 23, 1, "0000 0100 010"},
    {0, 24, 1, "0000 0100 011"},
    {0, 25, 1, "0000 0101 0110"},
    {0, 26, 1, "0000 0101 0111"},
    {1, 0, 1, "0111"},
    {1, 0, 2, "0000 1100 1"},
    {1, 0, 3, "0000 0000 101"},
    {1, 1, 1, "0011 11"},
    {1, 1, 2, "0000 0000 100"},
    {1, 2, 1, "0011 10"},
    {1, 3, 1, "0011 01"},
    {1, 4, 1, "0011 00"},
    {1, 5, 1, "0010 011"},
    {1, 6, 1, "0010 010"},
    {1, 7, 1, "0010 001"},
    {1, 8, 1, "0010 000"},
    {1, 9, 1, "0001 1010"},
    {1, 10, 1, "0001 1001"},
    {1, 11, 1, "0001 1000"},
    {1, 12, 1, "0001 0111"},
    {1, 13, 1, "0001 0110"},
    {1, 14, 1, "0001 0101"},
    {1, 15, 1, "0001 0100"},
    {1, 16, 1, "0001 0011"},
    {1, 17, 1, "0000 1100 0"},
    {1, 18, 1, "0000 1011 1"},
    {1, 19, 1, "0000 1011 0"},
    {1, 20, 1, "0000 1010 1"},
    {1, 21, 1, "0000 1010 0"},
    {1, 22, 1, "0000 1001 1"},
    {1, 23, 1, "0000 1001 0"},
    {1, 24, 1, "0000 1000 1"},
    {1, 25, 1, "0000 0001 11"},
    {1, 26, 1, "0000 0001 10"},
    {1, 27, 1, "0000 0001 01"},
    {1, 28, 1, "0000 0001 00"},
    {1, 29, 1, "0000 0100 100"},
    {1, 30, 1, "0000 0100 101"},
    {1, 31, 1, "0000 0100 110"},
    {1, 32, 1, "0000 0100 111"},
    {1, 33, 1, "0000 0101 1000"},
    {1, 34, 1, "0000 0101 1001"},
    {1, 35, 1, "0000 0101 1010"},
    {1, 36, 1, "0000 0101 1011"},
    {1, 37, 1, "0000 0101 1100"},
    {1, 38, 1, "0000 0101 1101"},
    {1, 39, 1, "0000 0101 1110"},
    {1, 40, 1, "0000 0101 1111"},
};
constexpr int kTcoefRowCount = static_cast<int>(sizeof(kTcoefRows) / sizeof(kTcoefRows[0]));
// Row numbers up to 101 also have to fit the int8_t entries of TcoefIndex, which end at 127.
static_assert(kTcoefRowCount == 102);
constexpr std::string_view kTcoefEscapeBits = "0000 011";
// One past the last row, so it can never be mistaken for a row number.
constexpr int kEscapeSymbol = kTcoefRowCount;

// Readers' tables, made once per process on first use.
const DecodeTable<9>& McbpcIntraTable() {
  static const DecodeTable<9> table = [] {
    DecodeTable<9> t;
    // Type and cbpc share one symbol, type * 4 + cbpc, which ToMcbpc takes apart again. The bit
    // table starts at INTRA, hence the added kMbIntra: INTRA+Q with cbpc 2 becomes 4 * 4 + 2 = 18.
    for (int type = 0; type < 2; ++type)
      for (int cbpc = 0; cbpc < 4; ++cbpc)
        t.Add(Parse(kMcbpcIntraBits[type][cbpc]), (kMbIntra + type) * 4 + cbpc);
    t.Add(Parse(kMcbpcIntraStuffing), kMbStuffing * 4);
    return t;
  }();
  return table;
}

// The INTER4V+Q codes reach 13 bits and set the look-ahead here. Symbols are formed as in the
// intra table, but the rows already start at type 0.
const DecodeTable<13>& McbpcInterTable() {
  static const DecodeTable<13> table = [] {
    DecodeTable<13> t;
    for (int type = 0; type < 6; ++type)
      for (int cbpc = 0; cbpc < 4; ++cbpc)
        t.Add(Parse(kMcbpcInterBits[type][cbpc]), type * 4 + cbpc);
    t.Add(Parse(kMcbpcInterStuffing), kMbStuffing * 4);
    return t;
  }();
  return table;
}

const DecodeTable<6>& CbpyTable() {
  static const DecodeTable<6> table = [] {
    DecodeTable<6> t;
    for (int i = 0; i < 16; ++i) t.Add(Parse(kCbpyBits[i]), i);
    return t;
  }();
  return table;
}

// Appends the sign as the lowest bit: +1 is "01" then 0, giving 010, and -1 gives 011. Zero gets
// no sign bit. The magnitude indexes a table of 33 strings, so the difference must lie in -32..32.
constexpr VlcCode MvdCode(int difference) {
  const int magnitude = difference < 0 ? -difference : difference;
  VlcCode c = Parse(kMvdMagnitudeBits[magnitude]);
  if (magnitude != 0) {
    c.code = (c.code << 1) | (difference < 0 ? 1u : 0u);
    ++c.length;
  }
  return c;
}

// Five low bits hold the length, which therefore must stay below 32; WriteMvd unpacks the same
// layout.
constexpr uint32_t Packed(VlcCode c) { return (c.code << 5) | static_cast<uint32_t>(c.length); }
// Puts b directly after a in the stream; shifting by b.length keeps b's leading zeros.
constexpr VlcCode Join(VlcCode a, VlcCode b) {
  return VlcCode{(a.code << b.length) | b.code, a.length + b.length};
}

// cod: whether COD 0 leads; mcbpc: the row of MCBPC codes by cbpc; invert: the inter sense of CBPY.
constexpr std::array<uint32_t, 64> HeaderCodes(bool cod, const std::string_view* mcbpc,
                                               bool invert) {
  std::array<uint32_t, 64> t{};
  for (int cbp = 0; cbp < 64; ++cbp) {
    // Bits 5..2 of cbp are the luma pattern and bits 1..0 the cbpc. For an INTER macroblock with
    // cbp 0, luma becomes 15, so the code is COD 0, MCBPC "1" and CBPY "11": 0111 with length 4,
    // packed as 7 << 5 | 4 = 228.
    const int luma = ((cbp >> 2) & 15) ^ (invert ? 15 : 0);
    const VlcCode c = Join(Parse(mcbpc[cbp & 3]), Parse(kCbpyBits[luma]));
    t[static_cast<size_t>(cbp)] = Packed(cod ? Join(VlcCode{0, 1}, c) : c);
  }
  return t;
}

constexpr std::array<uint32_t, 65> MvdCodes() {
  std::array<uint32_t, 65> t{};
  for (int d = -32; d <= 32; ++d) t[static_cast<size_t>(d + 32)] = Packed(MvdCode(d));
  return t;
}

// The sign bit is part of these codes, so the longest has 12 + 1 = 13 bits and one look-up yields
// the signed difference.
const DecodeTable<13>& MvdTable() {
  static const DecodeTable<13> table = [] {
    DecodeTable<13> t;
    for (int d = -32; d <= 32; ++d) t.Add(MvdCode(d), d + 32);  // symbols stay non-negative
    return t;
  }();
  return table;
}

// Codes are entered without their sign bit, which ReadTcoef fetches separately. This keeps the
// look-ahead at 12 bits and one symbol per row.
const DecodeTable<12>& TcoefTable() {
  static const DecodeTable<12> table = [] {
    DecodeTable<12> t;
    for (int i = 0; i < kTcoefRowCount; ++i) t.Add(Parse(kTcoefRows[i].bits), i);
    t.Add(Parse(kTcoefEscapeBits), kEscapeSymbol);
    return t;
  }();
  return table;
}

// Row of the table for (last, run, |level|), or -1.
struct TcoefIndex {
  // Thirteen levels, 0..12, because 12 is the largest magnitude in kTcoefRows; the 64 runs cover
  // the whole six-bit range.
  std::array<std::array<std::array<int8_t, 13>, 64>, 2> row{};
};
const TcoefIndex& TcoefRowIndex() {
  static const TcoefIndex index = [] {
    TcoefIndex x;
    // The fill has to come first: a zero left by initialisation would pass for row 0.
    for (auto& runs : x.row)
      for (auto& levels : runs) levels.fill(-1);
    for (int i = 0; i < kTcoefRowCount; ++i)
      x.row[kTcoefRows[i].last][kTcoefRows[i].run][kTcoefRows[i].level] = static_cast<int8_t>(i);
    return x;
  }();
  return index;
}

// Prefers the short table code and falls back to the escape. For last 0, run 0, level -2 the row
// is "1111", and the sign makes it 11111 with length 5. Arguments are not checked here; callers
// keep last, run and level in range and leave out level 0.
VlcCode BuildCoefficientCode(int last, int run, int level) {
  const int magnitude = level < 0 ? -level : level;
  // Guards the 13-entry level index; larger magnitudes have no row and go straight to the escape.
  if (magnitude <= 12) {
    const int row = TcoefRowIndex().row[last][run][magnitude];
    if (row >= 0) {
      VlcCode c = Parse(kTcoefRows[row].bits);
      c.code = (c.code << 1) | (level < 0 ? 1u : 0u);
      ++c.length;
      return c;
    }
  }
  // ESCAPE, LAST, RUN (6 bits), LEVEL (8 bits two's complement).
  const VlcCode esc = Parse(kTcoefEscapeBits);
  VlcCode c;
  // LAST lands in bit 14, RUN in bits 13..8 and LEVEL in bits 7..0. The mask matters for negative
  // levels: -13 must become 0xF3, as its sign extension would otherwise overwrite RUN, LAST and
  // the escape prefix.
  c.code = (esc.code << 15) | (static_cast<uint32_t>(last) << 14) |
           (static_cast<uint32_t>(run) << 8) | (static_cast<uint32_t>(level) & 0xFFu);
  c.length = esc.length + 15;
  return c;
}

}  // namespace

// An uncoded luma pattern is the common index 15 after inversion, which has the shortest CBPY
// code.
extern constexpr std::array<uint32_t, 64> kPackedInterHeaderCodes =
    HeaderCodes(true, kMcbpcInterBits[kMbInter], true);
// Takes its MCBPC from the P-picture table, since the picture type selects the table, but keeps
// CBPY in the intra sense.
extern constexpr std::array<uint32_t, 64> kPackedIntraInPHeaderCodes =
    HeaderCodes(true, kMcbpcInterBits[kMbIntra], false);
extern constexpr std::array<uint32_t, 64> kPackedIntraHeaderCodes =
    HeaderCodes(false, kMcbpcIntraBits[0], false);
extern constexpr std::array<uint32_t, 65> kPackedMvdCodes = MvdCodes();

// The returned pointer stays valid for the life of the process, because the static vector is never
// resized after it is built.
const uint32_t* PackedCoefficientCodes() {
  static const std::vector<uint32_t> table = [] {
    // Starting from zero gives the entries that have no code, level 0 and the first INTRADC slot,
    // a length of 0.
    std::vector<uint32_t> t(static_cast<size_t>(kPackedIntraDcIndex + 255), 0);
    for (uint32_t level = 1; level <= 254; ++level)
      t[kPackedIntraDcIndex + level] =
          ((level == 128 ? 255u : level) << kPackedTcoefLengthBits) | 8u;
    // Level -127 comes first within each half. For last 0, run 0, level 1 the index is (0 + 1 +
    // 127) * 64 = 8192, and the code 100 of length 3 is stored as 4 << 6 | 3 = 259. The longest
    // entry, a 22-bit escape plus 6 length bits, still fits in 32 bits.
    for (int last = 0; last < 2; ++last)
      for (int level = -kTcoefMaxLevel; level <= kTcoefMaxLevel; ++level) {
        if (level == 0) continue;
        for (int run = 0; run < 64; ++run) {
          const VlcCode c = BuildCoefficientCode(last, run, level);
          t[static_cast<size_t>((last * kTcoefLevelSpan + level + kTcoefMaxLevel) * 64 + run)] =
              (c.code << kPackedTcoefLengthBits) | static_cast<uint32_t>(c.length);
        }
      }
    return t;
  }();
  return table.data();
}

namespace {

void Put(BitWriter& w, VlcCode c) { w.PutBits(c.code, c.length); }

}  // namespace

bool WriteMcbpcIntra(BitWriter& w, int type, int cbpc) {
  if ((type != kMbIntra && type != kMbIntraQ) || cbpc < 0 || cbpc > 3) return false;
  Put(w, Parse(kMcbpcIntraBits[type - kMbIntra][cbpc]));
  return true;
}

// kMbStuffing lies above kMbInter4VQ and is refused, so stuffing can be read but not written
// through this function.
bool WriteMcbpcInter(BitWriter& w, int type, int cbpc) {
  if (type < kMbInter || type > kMbInter4VQ || cbpc < 0 || cbpc > 3) return false;
  Put(w, Parse(kMcbpcInterBits[type][cbpc]));
  return true;
}

namespace {
// Reverses the type * 4 + cbpc packing: 18 gives type 4 and cbpc 2, and the stuffing symbol 24
// gives type 6 and cbpc 0. A negative symbol keeps the default kMbInvalid.
Mcbpc ToMcbpc(int symbol) {
  Mcbpc m;
  if (symbol < 0) return m;
  m.type = symbol / 4;
  m.cbpc = symbol % 4;
  return m;
}
}  // namespace

Mcbpc ReadMcbpcIntra(BitReader& r) { return ToMcbpc(McbpcIntraTable().Read(r)); }
Mcbpc ReadMcbpcInter(BitReader& r) { return ToMcbpc(McbpcInterTable().Read(r)); }

void WriteCbpy(BitWriter& w, int pattern) {
  constexpr auto codes = [] {
    std::array<VlcCode, 16> t{};
    for (size_t i = 0; i < t.size(); ++i) t[i] = Parse(kCbpyBits[i]);
    return t;
  }();
  // The mask keeps the index inside the table, so a pattern outside 0..15 is written as its low
  // four bits.
  Put(w, codes[static_cast<size_t>(pattern & 15)]);
}
int ReadCbpy(BitReader& r) { return CbpyTable().Read(r); }

bool WriteMvd(BitWriter& w, int difference) {
  // Has to precede the look-up, since difference + 32 indexes an array of 65 entries.
  if (difference < -32 || difference > 32) return false;
  const uint32_t e = kPackedMvdCodes[static_cast<size_t>(difference + 32)];
  w.PutBits(e >> 5, static_cast<int>(e & 31u));
  return true;
}

int ReadMvd(BitReader& r) {
  const int symbol = MvdTable().Read(r);
  // Failure needs a value of its own because -1 is a valid difference, stored as symbol 31.
  return symbol < 0 ? kMvdInvalid : symbol - 32;
}

bool WriteIntraDc(BitWriter& w, int level) {
  if (level < 1 || level > 254) return false;
  w.PutBits(level == 128 ? 255u : static_cast<uint32_t>(level), 8);
  return true;
}

int ReadIntraDc(BitReader& r) {
  const int v = static_cast<int>(r.ReadBits(8));
  return v == 255 ? 128 : v;
}

int ApplyDquant(int quantizer, int code) {
  static constexpr int kChange[4] = {-1, -2, 1, 2};
  // Only the low two bits of the code count. Near the ends the step is cut short: quantizer 2 with
  // code 1 gives 0, returned as 1, and 30 with code 3 gives 32, returned as 31.
  const int q = quantizer + kChange[code & 3];
  return q < 1 ? 1 : (q > 31 ? 31 : q);
}

// The range test protects the table index below; the empty code it returns has length 0, which
// WriteTcoef takes as refusal.
VlcCode CoefficientCode(int last, int run, int level) {
  if ((last != 0 && last != 1) || run < 0 || run > 63 || level == 0 || level < -kTcoefMaxLevel ||
      level > kTcoefMaxLevel)
    return VlcCode{};
  const uint32_t packed =
      PackedCoefficientCodes()[(last * kTcoefLevelSpan + level + kTcoefMaxLevel) * 64 + run];
  return VlcCode{packed >> kPackedTcoefLengthBits,
                 static_cast<int32_t>(packed & kPackedTcoefLengthMask)};
}

bool WriteTcoef(BitWriter& w, int last, int run, int level) {
  const VlcCode c = CoefficientCode(last, run, level);
  if (c.length == 0) return false;
  Put(w, c);
  return true;
}

bool ReadTcoef(BitReader& r, TcoefEvent* event) {
  const int symbol = TcoefTable().Read(r);
  if (symbol < 0) return false;
  if (symbol == kEscapeSymbol) {
    // The three fields are read in the order BuildCoefficientCode packs them, and the 7-bit prefix
    // has already been consumed by the look-up.
    event->last = static_cast<int>(r.ReadBits(1));
    event->run = static_cast<int>(r.ReadBits(6));
    // Going through int8_t restores the sign, so 0xF3 becomes -13. Levels 0 and -128 also come
    // through here, although the writer produces neither.
    event->level = static_cast<int8_t>(static_cast<uint8_t>(r.ReadBits(8)));
    return true;
  }
  const TcoefRow& row = kTcoefRows[symbol];
  event->last = row.last;
  event->run = row.run;
  // The sign bit follows the code just consumed, so it must be read after the look-up; 1 means
  // negative.
  event->level = r.ReadBit() ? -row.level : row.level;
  return true;
}

int TcoefTableMaxLevel(int last, int run) {
  if ((last != 0 && last != 1) || run < 0 || run > 63) return 0;
  int best = 0;
  // Levels are tried in rising order, so the last hit is the largest: (0, 0) gives 12, (0, 2)
  // gives 4, and (0, 27), which has no row, gives 0.
  for (int level = 1; level <= 12; ++level)
    if (TcoefRowIndex().row[last][run][level] >= 0) best = level;
  return best;
}

}  // namespace halv::codec
