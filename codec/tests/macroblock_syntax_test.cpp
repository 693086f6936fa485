// One macroblock's syntax: headers and blocks written as the encoder codes them and read back, at
// every kernel level and near the end of the buffer.
#include "codec/macroblock_syntax.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "codec/cpu_info.h"
#include "codec/h263_vlc.h"
#include "codec/kernels.h"
#include "codec/tests/bit_text.h"
#include "codec/tests/kernel_levels.h"

namespace halv::codec {
namespace {

using Bytes = std::vector<uint8_t>;

using testing::BitsOf;
using testing::BytesOf;
using testing::StripBlanks;

// The expected strings list the codes in sending order: the not-coded bit (P pictures only), the
// macroblock type with chroma pattern, the luma pattern, then for inter the two vector
// differences. Inter macroblocks send the luma pattern inverted and intra ones send it as it is,
// so the cases cover both: cbp 63 goes out with the code of index 0, "0011", while the intra Y4
// case keeps index 1, "00101".
TEST(MacroblockSyntax, HeadersAreWrittenAsTheEncoderCodesThem) {
  struct Case {
    const char* what;
    std::function<void(BitWriter&)> write;
    const char* bits;
  };
  const Case cases[] = {
      {"inter, vector (2,0) from (0,0), no levels",
       [](BitWriter& w) { WriteInterMacroblockHeader(w, 0, 2, 0); }, "0 1 11 0010 1"},
      {"inter, all blocks coded", [](BitWriter& w) { WriteInterMacroblockHeader(w, 63, -1, 1); },
       "0 0001 01 0011 011 010"},
      {"inter, Y1 and Cr coded",
       [](BitWriter& w) { WriteInterMacroblockHeader(w, 0b100001, 0, 0); },
       "0 0011 1011 1 1"},  // luma 1000 goes out as index 15 - 8 = 7
      {"intra in an I picture, nothing but DC",
       [](BitWriter& w) { WriteIntraMacroblockHeader(w, false, 0); }, "1 0011"},
      {"intra in a P picture, Y4 and Cb coded",
       [](BitWriter& w) { WriteIntraMacroblockHeader(w, true, 0b000110); }, "0 0000 0011 0010 1"},
      {"not coded", [](BitWriter& w) { WriteNotCodedMacroblock(w); }, "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(BitsOf(c.write), StripBlanks(c.bits)) << c.what;
}

TEST(MacroblockSyntax, HeadersReadBackWithPatternQuantizerAndVector) {
  struct Case {
    const char* what;
    const char* bits;
    bool inter_picture;
    int status, type, cbp, mvd_x, mvd_y, quantizer_after;
  };
  // Quantizer starts at 10 in every case.
  const Case cases[] = {
      {"I picture INTRA", "011 1001", false, kMacroblockOk, kMbIntra, 0b001111, 0, 0, 10},
      {"I picture INTRA+Q, DQUANT +2", "0000 10 11 11", false, kMacroblockOk, kMbIntraQ, 0b111110,
       0, 0, 12},
      {"P picture not coded", "1", true, kMacroblockNotCoded, kMbInter, 0, 0, 0, 10},
      {"P picture INTER, inverted CBPY", "0 0010 0011 0010 011", true, kMacroblockOk, kMbInter,
       0b111110, 2, -1, 10},
      {"P picture INTER+Q, DQUANT -2", "0 011 11 01 1 1", true, kMacroblockOk, kMbInterQ, 0, 0, 0,
       8},
      {"P picture INTRA", "0 0001 1 0011", true, kMacroblockOk, kMbIntra, 0, 0, 0, 10},
      {"P picture INTER4V", "0 010 11", true, kMacroblockUnsupported, kMbInter4V, 0, 0, 0, 10},
      {"P picture stuffing", "0 0000 0000 1", true, kMacroblockUnsupported, kMbStuffing, 0, 0, 0,
       10},
      {"P picture bad MVD", "0 1 11 0000 0000 0000 0", true, kMacroblockInvalid, kMbInter, 0, 0, 0,
       10},
      {"data ends inside the header", "0 1", true, kMacroblockInvalid, kMbInter, 0, 0, 0, 10},
  };
  for (const Case& c : cases) {
    const std::string bits = StripBlanks(c.bits);
    Bytes data = BytesOf(c.bits);
    // The position check below compares with the length of the bit string, so this extra byte also
    // shows that a good header is read without consuming what follows it.
    if (bits.size() % 8 == 0 || c.status != kMacroblockInvalid)
      data.push_back(0xFF);  // something after the header, unless the case is about the end
    BitReader r(data);
    // The quantizer goes in and comes out: a DQUANT in the header changes it in place (10 becomes
    // 12 or 8 above), and any other header, a failed one included, must leave it at 10.
    int quantizer = 10;
    MacroblockHeader h;
    EXPECT_EQ(ReadMacroblockHeader(r, c.inter_picture, &quantizer, &h), c.status) << c.what;
    EXPECT_EQ(h.type, c.type) << c.what;
    EXPECT_EQ(quantizer, c.quantizer_after) << c.what;
    // Pattern, vector and position are compared only for a header read in full. For the other
    // statuses the test holds the reader to the status, the type and the quantizer.
    if (c.status == kMacroblockOk) {
      EXPECT_EQ(h.cbp, c.cbp) << c.what;
      EXPECT_EQ(h.mvd_x, c.mvd_x) << c.what;
      EXPECT_EQ(h.mvd_y, c.mvd_y) << c.what;
      EXPECT_EQ(r.position(), bits.size()) << c.what;
    }
  }
}

TEST(MacroblockSyntax, BlocksRoundTripInZigzagOrder) {
  struct Case {
    const char* what;
    int first_position;
    std::vector<std::pair<int, int>> levels;  // raster index, level
  };
  // Levels are given by raster index but coded by zigzag position, so the runs differ from the
  // index gaps. In the last case raster 0, 2, 40, 62 and 63 are positions 0, 5, 20, 62 and 63,
  // which gives runs 0, 4, 14, 41 and 0; the run of 41 and the level -127 have no table code and
  // need an escape.
  const Case cases[] = {
      {"single DC-position level, inter", 0, {{0, 1}}},
      {"last raster position only", 0, {{63, -3}}},
      {"intra block skips position 0", 1, {{0, 99}, {1, 5}, {8, -2}, {63, 127}}},
      {"long runs and escapes", 0, {{0, -127}, {2, 13}, {40, 1}, {62, -1}, {63, 2}}},
  };
  for (const Case& c : cases) {
    int16_t in[64] = {};
    for (auto [index, level] : c.levels) in[index] = static_cast<int16_t>(level);
    Bytes out(256, 0);
    BitWriter w(out);
    ASSERT_TRUE(WriteBlockCoefficients(w, in, c.first_position)) << c.what;
    // Taken before Finish, which gives a length in whole bytes; the reader must stop at the exact
    // bit where the last event ended.
    const uint64_t bits = w.bit_count();
    const int64_t n = w.Finish();
    BitReader r(std::span<const uint8_t>(out.data(), static_cast<size_t>(n)));
    int16_t back[64] = {};
    EXPECT_EQ(ReadBlockCoefficients(r, back, c.first_position), kBlockOk) << c.what;
    EXPECT_EQ(r.position(), bits) << c.what;
    // With first position 1 the DC is not part of the block's events: the 99 at index 0 is not
    // sent, and the reader leaves its own index 0 at zero.
    for (int i = 0; i < 64; ++i)
      EXPECT_EQ(back[i], i < 1 && c.first_position == 1 ? 0 : in[i]) << c.what << " index " << i;
  }
}

TEST(MacroblockSyntax, BlocksWithNothingToSendOrOutOfRangeLevelsAreRefused) {
  int16_t dc_only[64] = {};
  dc_only[0] = 50;
  int16_t too_large[64] = {};
  // One past the largest level that the round trip above sends, 127.
  too_large[5] = 128;
  Bytes out(64, 0);
  BitWriter w(out);
  // The only level lies before the first position, so there is no event that could carry LAST.
  EXPECT_FALSE(WriteBlockCoefficients(w, dc_only, 1));
  EXPECT_FALSE(WriteBlockCoefficients(w, too_large, 0));
  // Both refusals used the same writer, so one count shows that neither left a partial block
  // behind.
  EXPECT_EQ(w.bit_count(), 0u);
}

// The writer takes a faster path where the processor allows; every path must give the same bits
// and the same answer, including for levels out of range before and after the first position.
class MacroblockSyntaxLevelTest : public KernelLevelTest {};

TEST_P(MacroblockSyntaxLevelTest, BlocksGiveThePlainBits) {
  const KernelTable& level = KernelsFor(GetParam());
  const KernelTable& plain_kernels = KernelsFor(KernelLevel::kPlain);
  std::mt19937 rng(5);
  for (int trial = 0; trial < 3000; ++trial) {
    // Tenths of the entries to fill: 0 gives an empty block, which both paths must refuse, and 9 a
    // nearly full one. About one filled entry in 64 is drawn from -150 to 150, so some blocks hold
    // a level beyond 127 in size.
    const int density = trial % 10;
    int16_t in[64];
    for (int16_t& v : in) {
      const bool big = rng() % 64 == 0;
      v = static_cast<int16_t>(
          static_cast<int>(rng() % 10) < density
              ? (big ? static_cast<int>(rng() % 301) - 150 : static_cast<int>(rng() % 9) - 4)
              : 0);
    }
    // A third of the trials start at 0 as inter blocks do, a third at 1 as intra blocks do, and
    // the rest anywhere, which puts out-of-range levels on both sides of the start.
    const int first = trial % 3 == 0 ? 0 : (trial % 3 == 1 ? 1 : static_cast<int>(rng() % 64));
    Bytes fast(512, 0);
    Bytes plain(512, 0);
    BitWriter wf(fast);
    BitWriter wp(plain);
    wf.PutBits(trial & 7, 3);  // start off the byte grid
    wp.PutBits(trial & 7, 3);
    // The table is passed explicitly here, so the two paths can be compared without moving the
    // ceiling between the calls.
    const bool ok_fast = WriteBlockCoefficients(level, wf, in, first);
    const bool ok_plain = WriteBlockCoefficients(plain_kernels, wp, in, first);
    ASSERT_EQ(ok_fast, ok_plain) << "trial " << trial;
    ASSERT_EQ(wf.bit_count(), wp.bit_count()) << "trial " << trial;
    ASSERT_EQ(wf.Finish(), wp.Finish()) << "trial " << trial;
    // Compares the whole buffers, so stray bits that a wide store leaves after the end of the
    // block show up too.
    ASSERT_EQ(fast, plain) << "trial " << trial;
  }
}

// Near the end of the buffer the writer cannot take its unchecked path: a block that fits gives the
// same bits as in a large buffer, one that does not is an overflow that writes nothing past the
// end.
TEST(MacroblockSyntax, BlocksNearTheEndOfTheBufferFitExactlyOrOverflow) {
  int16_t in[64];
  // Every level stays within 127 in size, so the writer can fail only for lack of room: index 1
  // gives 89, index 2 gives -3, and index 62, the last one filled, gives -7.
  for (int i = 0; i < 64; ++i)
    in[i] = static_cast<int16_t>(
        i % 3 == 0 ? 0 : (i % 2 ? 90 - i : -(i % 7) - 1));  // escapes and table codes
  for (bool plain : {false, true}) {
    ForcePlainKernels(plain);
    Bytes reference(512, 0);
    BitWriter wr(reference);
    wr.PutBits(5, 3);
    ASSERT_TRUE(WriteBlockCoefficients(wr, in, 0));
    // Includes the three bits put before the block, as does the capacity test below.
    const uint64_t needed = wr.bit_count();
    const int64_t reference_bytes = wr.Finish();
    // Runs from no room at all to about ten bytes more than needed, so it passes through the exact
    // fit and the sizes where a path that stores several bytes at once has to give way to a
    // checked one.
    for (size_t capacity = 0; capacity * 8 < needed + 80; ++capacity) {
      // The writer is told of the first capacity bytes only; the 16 bytes of 0xEE behind them
      // reveal a store past the end.
      Bytes out(capacity + 16, 0xEE);
      BitWriter w(std::span<uint8_t>(out.data(), capacity));
      w.PutBits(5, 3);
      WriteBlockCoefficients(w, in, 0);
      // A last byte that is partly filled still has to exist: 1001 bits would fit in 126 bytes but
      // not in 125.
      const bool fits = needed <= capacity * 8;
      EXPECT_EQ(w.overflow(), !fits) << "capacity " << capacity;
      const int64_t n = w.Finish();
      if (fits) {
        ASSERT_EQ(n, reference_bytes) << "capacity " << capacity;
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + n, reference.begin()))
            << "capacity " << capacity;
      } else {
        // After an overflow Finish reports -1 instead of a length. What the bytes inside the
        // capacity hold is then left open here.
        EXPECT_EQ(n, -1);
      }
      for (size_t i = capacity; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0xEE) << "byte " << i << " written with capacity " << capacity;
    }
  }
  // The kernel choice is global and this test has no fixture to restore it, so later tests would
  // otherwise run on the plain kernels.
  ForcePlainKernels(false);
}

// A whole macroblock at once must give exactly the header writers' bits followed by each block's
// INTRADC and events written one by one, at every kernel level and however full the buffer is:
// vectors and DCs that have no code, out-of-range levels in any block, the first block included.
struct MacroblockSample {
  bool intra = false;
  bool inter_picture = true;
  // One bit per block, the first block highest: 0b100001 codes blocks 0 and 5.
  int cbp = 0;
  int mvd_x = 0;
  int mvd_y = 0;
  // Six blocks in coding order, block b starting at 64 * b; in an intra macroblock the first entry
  // of each block is its DC.
  std::vector<int16_t> levels = std::vector<int16_t>(6 * 64, 0);
};

void WriteMacroblockOneByOne(BitWriter& w, const MacroblockSample& m) {
  if (m.intra)
    WriteIntraMacroblockHeader(w, m.inter_picture, m.cbp);
  else
    WriteInterMacroblockHeader(w, m.cbp, m.mvd_x, m.mvd_y);
  for (int b = 0; b < 6; ++b) {
    const int16_t* block = m.levels.data() + 64 * b;
    // The DC goes out for each intra block, even where the pattern bit is clear, so the events of
    // an intra block start at position 1.
    if (m.intra) WriteIntraDc(w, block[0]);
    // The result is ignored on purpose of comparison: a block marked as coded may be empty or out
    // of range, and the combined writer has to treat it just as this call does.
    if (m.cbp & (32 >> b)) WriteBlockCoefficients(w, block, m.intra ? 1 : 0);
  }
}

void WriteMacroblockAtOnce(BitWriter& w, const MacroblockSample& m) {
  if (m.intra)
    WriteIntraMacroblock(w, m.inter_picture, m.cbp, m.levels.data());
  else
    WriteInterMacroblock(w, m.cbp, m.mvd_x, m.mvd_y, m.levels.data());
}

MacroblockSample RandomMacroblock(std::mt19937& rng, int trial) {
  MacroblockSample m;
  m.intra = trial % 3 == 0;
  m.inter_picture = trial % 2 == 0;
  m.cbp = static_cast<int>(rng() % 64);
  m.mvd_x = static_cast<int>(rng() % 81) - 40;  // some without a code
  m.mvd_y = static_cast<int>(rng() % 67) - 33;
  const int density = static_cast<int>(rng() % 10);
  for (int16_t& v : m.levels) {
    const bool big = rng() % 200 == 0;
    v = static_cast<int16_t>(
        static_cast<int>(rng() % 10) < density
            ? (big ? static_cast<int>(rng() % 301) - 150 : static_cast<int>(rng() % 9) - 4)
            : 0);
  }
  // Done after the random fill, which would otherwise overwrite the DCs. The list mixes ordinary
  // values with ones at or beyond the ends of the range, such as 0, 255, 300 and -3.
  if (m.intra) {
    const int dcs[] = {0, 1, 128, 254, 255, 300, -3, 77};
    for (int b = 0; b < 6; ++b)
      m.levels[static_cast<size_t>(64 * b)] = static_cast<int16_t>(dcs[rng() % 8]);
  }
  return m;
}

TEST_P(MacroblockSyntaxLevelTest, WholeMacroblocksEqualTheirCodesWrittenOneByOne) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 3000; ++trial) {
    const MacroblockSample m = RandomMacroblock(rng, trial);
    // The one-by-one writers follow the global ceiling, so it is lowered for the reference and set
    // back to the tested level before the combined writer runs.
    SetKernelCeiling(KernelLevel::kPlain);
    Bytes reference(2048, 0);
    BitWriter wr(reference);
    wr.PutBits(trial & 31, 5);  // start off the byte grid
    WriteMacroblockOneByOne(wr, m);
    SetKernelCeiling(GetParam());
    const uint64_t reference_bits = wr.bit_count();
    ASSERT_GE(wr.Finish(), 0);
    // Roomy enough that overflow plays no part: six full blocks of 64 escapes at 22 bits each are
    // 8448 bits, or 1056 bytes, plus a short header and the DCs.
    Bytes out(2048, 0);
    BitWriter w(out);
    w.PutBits(trial & 31, 5);
    WriteMacroblockAtOnce(w, m);
    ASSERT_EQ(w.bit_count(), reference_bits) << "trial " << trial;
    ASSERT_GE(w.Finish(), 0);
    ASSERT_EQ(out, reference) << "trial " << trial;
  }
}

INSTANTIATE_KERNEL_LEVELS(MacroblockSyntaxLevelTest);

TEST(MacroblockSyntax, WholeMacroblocksNearTheEndOfTheBufferOverflowLikeTheirCodes) {
  std::mt19937 rng(12);
  for (int trial = 0; trial < 12; ++trial) {
    MacroblockSample m = RandomMacroblock(rng, trial);
    // Forces the first two blocks to be coded, so that the levels set below in block 0 are really
    // offered to the writer.
    m.cbp |= 0b110000;
    // Only block 0 is changed, at its odd indices: 5 gives 95, which needs an escape, while 1
    // gives -1 and 3 gives 1. The DC at index 0 and the other even entries keep their random
    // values.
    for (int i = 1; i < 64; i += 2)
      m.levels[static_cast<size_t>(i)] =
          static_cast<int16_t>(i % 5 == 0 ? 100 - i : i % 4 - 2);  // escapes too
    for (size_t capacity = 0; capacity < 400; ++capacity) {
      Bytes reference(capacity + 16, 0xEE);
      BitWriter wr(std::span<uint8_t>(reference.data(), capacity));
      wr.PutBits(3, 2);
      // Plain kernels apply to the reference alone; the combined writer below runs with every
      // level allowed again.
      ForcePlainKernels(true);
      WriteMacroblockOneByOne(wr, m);
      ForcePlainKernels(false);
      Bytes out(capacity + 16, 0xEE);
      BitWriter w(std::span<uint8_t>(out.data(), capacity));
      w.PutBits(3, 2);
      WriteMacroblockAtOnce(w, m);
      // The counts must agree after an overflow too, so the combined writer has to account for
      // bits that found no room in the same way as the separate calls.
      ASSERT_EQ(w.bit_count(), wr.bit_count()) << "trial " << trial << " capacity " << capacity;
      ASSERT_EQ(w.overflow(), wr.overflow()) << "trial " << trial << " capacity " << capacity;
      ASSERT_EQ(w.Finish(), wr.Finish()) << "trial " << trial << " capacity " << capacity;
      ASSERT_EQ(out, reference) << "trial " << trial << " capacity "
                                << capacity;  // nothing past the end
    }
  }
}

TEST(MacroblockSyntax, DamagedBlocksEndWithoutWritingOutsideTheBlock) {
  struct Case {
    const char* what;
    const char* bits;
    int first_position;
    int status;
  };
  // The first position plus the run decides the overrun: 60 + 63 = 123, and 60 + 4 = 64, the first
  // position outside the block. The statuses also tell a full block that lacks LAST from data that
  // runs out while positions are left.
  const Case cases[] = {
      // From position 60 a run of 63 would land far beyond the block.
      {"escape run 63 from position 60", "0000011 1 111111 00000001", 60, kBlockOverrun},
      {"run 4 from position 60", "0110 0 0", 60, kBlockOverrun},
      {"a full block without LAST", "", 0, kBlockOverrun},
      {"no code", "0000 0000 0000", 0, kBlockInvalidCode},
      {"data ends before LAST", "100", 0, kBlockInvalidCode},
  };
  for (const Case& c : cases) {
    std::string bits = StripBlanks(c.bits);
    if (bits.empty())
      for (int i = 0; i < 64; ++i) bits += "100";  // 64 events (0, 0, +1) none of them the last
    // 64 events fill positions 0 to 63 and use up the data exactly, 192 bits, yet the expected
    // status is the overrun and not the invalid code.
    const Bytes data = BytesOf(bits);
    BitReader r(data);
    // The reader gets the middle row; the zeroed rows on either side catch a write up to 64
    // entries before or after the block.
    int16_t guarded[3][64] = {};
    EXPECT_EQ(ReadBlockCoefficients(r, guarded[1], c.first_position), c.status) << c.what;
    for (int i = 0; i < 64; ++i) {
      ASSERT_EQ(guarded[0][i], 0) << c.what;
      ASSERT_EQ(guarded[2][i], 0) << c.what;
    }
  }
}

}  // namespace
}  // namespace halv::codec
