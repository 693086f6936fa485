#include "codec/h263_vlc.h"
#include "codec/cpu_info.h"
#include "codec/kernels.h"
#include "codec/macroblock_syntax.h"
#include "codec/tests/kernel_levels.h"
#include "codec/tests/bit_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace halv::codec {
namespace {

using Bytes = std::vector<uint8_t>;

// The bits a writer call produces, as text ("0101").
std::string BitsOf(const std::function<void(BitWriter&)>& write) {
  Bytes out(64, 0);
  BitWriter w(out);
  write(w);
  const uint64_t n = w.bit_count();
  EXPECT_GE(w.Finish(), 0);
  std::string s;
  for (uint64_t i = 0; i < n; ++i)
    s += ((out[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
  return s;
}

using testing::BytesOf;
using testing::StripBlanks;

TEST(H263Vlc, CodewordsMatchTheStandardTables) {
  struct Case {
    const char* what;
    std::function<void(BitWriter&)> write;
    const char* bits;
  };
  const Case cases[] = {
      {"MCBPC I, INTRA cbpc 0", [](BitWriter& w) { WriteMcbpcIntra(w, kMbIntra, 0); }, "1"},
      {"MCBPC I, INTRA cbpc 1", [](BitWriter& w) { WriteMcbpcIntra(w, kMbIntra, 1); }, "001"},
      {"MCBPC I, INTRA cbpc 3", [](BitWriter& w) { WriteMcbpcIntra(w, kMbIntra, 3); }, "011"},
      {"MCBPC I, INTRA+Q cbpc 0", [](BitWriter& w) { WriteMcbpcIntra(w, kMbIntraQ, 0); }, "0001"},
      {"MCBPC I, INTRA+Q cbpc 3", [](BitWriter& w) { WriteMcbpcIntra(w, kMbIntraQ, 3); }, "0000 11"},
      {"MCBPC P, INTER cbpc 0", [](BitWriter& w) { WriteMcbpcInter(w, kMbInter, 0); }, "1"},
      {"MCBPC P, INTER cbpc 1", [](BitWriter& w) { WriteMcbpcInter(w, kMbInter, 1); }, "0011"},
      {"MCBPC P, INTER cbpc 2", [](BitWriter& w) { WriteMcbpcInter(w, kMbInter, 2); }, "0010"},
      {"MCBPC P, INTER cbpc 3", [](BitWriter& w) { WriteMcbpcInter(w, kMbInter, 3); }, "0001 01"},
      {"MCBPC P, INTER+Q cbpc 3", [](BitWriter& w) { WriteMcbpcInter(w, kMbInterQ, 3); }, "0000 0010 1"},
      {"MCBPC P, INTRA cbpc 0", [](BitWriter& w) { WriteMcbpcInter(w, kMbIntra, 0); }, "0001 1"},
      {"MCBPC P, INTRA cbpc 1", [](BitWriter& w) { WriteMcbpcInter(w, kMbIntra, 1); }, "0000 0100"},
      {"MCBPC P, INTRA cbpc 2", [](BitWriter& w) { WriteMcbpcInter(w, kMbIntra, 2); }, "0000 0011"},
      {"MCBPC P, INTRA cbpc 3", [](BitWriter& w) { WriteMcbpcInter(w, kMbIntra, 3); }, "0000 011"},
      {"MCBPC P, INTRA+Q cbpc 0", [](BitWriter& w) { WriteMcbpcInter(w, kMbIntraQ, 0); }, "0001 00"},
      {"MCBPC P, INTER4V+Q cbpc 3", [](BitWriter& w) { WriteMcbpcInter(w, kMbInter4VQ, 3); },
       "0000 0000 0111 1"},
      {"CBPY 0", [](BitWriter& w) { WriteCbpy(w, 0); }, "0011"},
      {"CBPY 1", [](BitWriter& w) { WriteCbpy(w, 1); }, "0010 1"},
      {"CBPY 6", [](BitWriter& w) { WriteCbpy(w, 6); }, "0000 10"},
      {"CBPY 9", [](BitWriter& w) { WriteCbpy(w, 9); }, "0000 11"},
      {"CBPY 15", [](BitWriter& w) { WriteCbpy(w, 15); }, "11"},
      {"MVD 0", [](BitWriter& w) { WriteMvd(w, 0); }, "1"},
      {"MVD +1", [](BitWriter& w) { WriteMvd(w, 1); }, "010"},
      {"MVD -1", [](BitWriter& w) { WriteMvd(w, -1); }, "011"},
      {"MVD +2 (one pel)", [](BitWriter& w) { WriteMvd(w, 2); }, "0010"},
      {"MVD -4", [](BitWriter& w) { WriteMvd(w, -4); }, "0000 111"},
      {"MVD +10", [](BitWriter& w) { WriteMvd(w, 10); }, "0000 0100 10"},
      {"MVD +25", [](BitWriter& w) { WriteMvd(w, 25); }, "0000 0000 1110"},
      {"MVD -31", [](BitWriter& w) { WriteMvd(w, -31); }, "0000 0000 0011 1"},
      {"MVD +32", [](BitWriter& w) { WriteMvd(w, 32); }, "0000 0000 0010 0"},
      {"MVD -32", [](BitWriter& w) { WriteMvd(w, -32); }, "0000 0000 0010 1"},
      {"INTRADC 1", [](BitWriter& w) { WriteIntraDc(w, 1); }, "0000 0001"},
      {"INTRADC 128 as 255", [](BitWriter& w) { WriteIntraDc(w, 128); }, "1111 1111"},
      {"INTRADC 254", [](BitWriter& w) { WriteIntraDc(w, 254); }, "1111 1110"},
      {"TCOEF 0,0,1", [](BitWriter& w) { WriteTcoef(w, 0, 0, 1); }, "100"},
      {"TCOEF 0,0,-1", [](BitWriter& w) { WriteTcoef(w, 0, 0, -1); }, "101"},
      {"TCOEF 0,0,12", [](BitWriter& w) { WriteTcoef(w, 0, 0, 12); }, "0000 0100 000 0"},
      {"TCOEF 0,0,13 escaped", [](BitWriter& w) { WriteTcoef(w, 0, 0, 13); },
       "0000011 0 000000 00001101"},
      {"TCOEF 0,1,6", [](BitWriter& w) { WriteTcoef(w, 0, 1, 6); }, "0000 0101 0000 0"},
      {"TCOEF 0,1,7 escaped", [](BitWriter& w) { WriteTcoef(w, 0, 1, 7); }, "0000011 0 000001 00000111"},
      {"TCOEF 0,2,1", [](BitWriter& w) { WriteTcoef(w, 0, 2, 1); }, "1110 0"},
      {"TCOEF 0,26,1", [](BitWriter& w) { WriteTcoef(w, 0, 26, -1); }, "0000 0101 0111 1"},
      {"TCOEF 0,27,1 escaped", [](BitWriter& w) { WriteTcoef(w, 0, 27, 1); }, "0000011 0 011011 00000001"},
      {"TCOEF 1,0,1", [](BitWriter& w) { WriteTcoef(w, 1, 0, 1); }, "0111 0"},
      {"TCOEF 1,1,2", [](BitWriter& w) { WriteTcoef(w, 1, 1, -2); }, "0000 0000 100 1"},
      {"TCOEF 1,40,1", [](BitWriter& w) { WriteTcoef(w, 1, 40, 1); }, "0000 0101 1111 0"},
      {"TCOEF 1,41,1 escaped", [](BitWriter& w) { WriteTcoef(w, 1, 41, 1); }, "0000011 1 101001 00000001"},
      {"TCOEF 1,63,-127 escaped", [](BitWriter& w) { WriteTcoef(w, 1, 63, -127); },
       "0000011 1 111111 10000001"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BitsOf(c.write), StripBlanks(c.bits)) << c.what;
}

TEST(H263Vlc, ArgumentsOutsideTheTablesWriteNothing) {
  const std::function<bool(BitWriter&)> calls[] = {
      [](BitWriter& w) { return WriteMcbpcIntra(w, kMbInter, 0); },
      [](BitWriter& w) { return WriteMcbpcInter(w, kMbStuffing, 0); },
      [](BitWriter& w) { return WriteMcbpcInter(w, kMbInter, 4); },
      [](BitWriter& w) { return WriteMvd(w, 33); },
      [](BitWriter& w) { return WriteMvd(w, -33); },
      [](BitWriter& w) { return WriteIntraDc(w, 0); },
      [](BitWriter& w) { return WriteIntraDc(w, 255); },
      [](BitWriter& w) { return WriteTcoef(w, 0, 0, 0); },
      [](BitWriter& w) { return WriteTcoef(w, 0, 0, 128); },
      [](BitWriter& w) { return WriteTcoef(w, 0, 64, 1); },
      [](BitWriter& w) { return WriteTcoef(w, 2, 0, 1); },
  };
  for (size_t i = 0; i < std::size(calls); ++i) {
    Bytes out(8, 0);
    BitWriter w(out);
    EXPECT_FALSE(calls[i](w)) << i;
    EXPECT_EQ(w.bit_count(), 0u) << i;
  }
}

// Every code a table writes reads back as its symbol, taking exactly the bits it wrote; a trailing
// marker checks that the reader stopped at the right place.
TEST(H263Vlc, EveryTableRoundTrips) {
  auto check = [](const std::function<void(BitWriter&)>& write, const std::function<void(BitReader&)>& read,
                  const std::string& what) {
    Bytes out(16, 0);
    BitWriter w(out);
    write(w);
    const uint64_t bits = w.bit_count();
    w.PutBits(0x2B5, 10);
    const int64_t n = w.Finish();
    ASSERT_GT(n, 0);
    BitReader r(std::span<const uint8_t>(out.data(), static_cast<size_t>(n)));
    read(r);
    EXPECT_EQ(r.position(), bits) << what;
    EXPECT_EQ(r.ReadBits(10), 0x2B5u) << what;
  };
  for (int type : {kMbIntra, kMbIntraQ})
    for (int cbpc = 0; cbpc < 4; ++cbpc)
      check([&](BitWriter& w) { WriteMcbpcIntra(w, type, cbpc); },
            [&](BitReader& r) {
              const Mcbpc m = ReadMcbpcIntra(r);
              EXPECT_EQ(m.type, type);
              EXPECT_EQ(m.cbpc, cbpc);
            },
            "MCBPC I " + std::to_string(type) + "/" + std::to_string(cbpc));
  for (int type = kMbInter; type <= kMbInter4VQ; ++type)
    for (int cbpc = 0; cbpc < 4; ++cbpc)
      check([&](BitWriter& w) { WriteMcbpcInter(w, type, cbpc); },
            [&](BitReader& r) {
              const Mcbpc m = ReadMcbpcInter(r);
              EXPECT_EQ(m.type, type);
              EXPECT_EQ(m.cbpc, cbpc);
            },
            "MCBPC P " + std::to_string(type) + "/" + std::to_string(cbpc));
  for (int p = 0; p < 16; ++p)
    check([&](BitWriter& w) { WriteCbpy(w, p); }, [&](BitReader& r) { EXPECT_EQ(ReadCbpy(r), p); },
          "CBPY " + std::to_string(p));
  for (int d = -32; d <= 32; ++d)
    check([&](BitWriter& w) { WriteMvd(w, d); }, [&](BitReader& r) { EXPECT_EQ(ReadMvd(r), d); },
          "MVD " + std::to_string(d));
  for (int dc = 1; dc <= 254; ++dc)
    check([&](BitWriter& w) { WriteIntraDc(w, dc); }, [&](BitReader& r) { EXPECT_EQ(ReadIntraDc(r), dc); },
          "INTRADC " + std::to_string(dc));
}

TEST(H263Vlc, EveryCoefficientEventRoundTrips) {
  for (int last = 0; last < 2; ++last)
    for (int run = 0; run < 64; ++run)
      for (int level = -127; level <= 127; ++level) {
        if (level == 0)
          continue;
        const VlcCode code = CoefficientCode(last, run, level);
        const bool in_table = (level < 0 ? -level : level) <= TcoefTableMaxLevel(last, run);
        ASSERT_EQ(code.length == 22, !in_table) << last << "," << run << "," << level;
        Bytes out(8, 0);
        BitWriter w(out);
        w.PutBits(code.code, code.length);
        const int64_t n = w.Finish();
        BitReader r(std::span<const uint8_t>(out.data(), static_cast<size_t>(n)));
        TcoefEvent e;
        ASSERT_TRUE(ReadTcoef(r, &e)) << last << "," << run << "," << level;
        ASSERT_EQ(e.last, last);
        ASSERT_EQ(e.run, run);
        ASSERT_EQ(e.level, level);
        ASSERT_EQ(r.position(), static_cast<uint64_t>(code.length));
      }
}

TEST(H263Vlc, TcoefTableCoversTheStandardLevelsPerRun) {
  // Largest table level by run: LAST 0: 12, 6, 4, 3 x 4, 2 x 4, 1 x 16; LAST 1: 3, 2, 1 x 39.
  std::vector<int> last0 = {12, 6, 4, 3, 3, 3, 3, 2, 2, 2, 2};
  last0.resize(27, 1);
  std::vector<int> last1 = {3, 2};
  last1.resize(41, 1);
  int entries = 0;
  for (int run = 0; run < 64; ++run) {
    EXPECT_EQ(TcoefTableMaxLevel(0, run), run < 27 ? last0[static_cast<size_t>(run)] : 0) << run;
    EXPECT_EQ(TcoefTableMaxLevel(1, run), run < 41 ? last1[static_cast<size_t>(run)] : 0) << run;
    entries += TcoefTableMaxLevel(0, run) + TcoefTableMaxLevel(1, run);
  }
  EXPECT_EQ(entries, 102);
}

// Codes (as bit texts) of a table must be prefix-free, or the reader could not tell them apart.
void ExpectPrefixFree(const std::vector<std::string>& codes, const char* table) {
  for (size_t i = 0; i < codes.size(); ++i)
    for (size_t j = 0; j < codes.size(); ++j) {
      if (i != j) {
        EXPECT_NE(codes[j].compare(0, codes[i].size(), codes[i]), 0)
            << table << ": " << codes[i] << " is a prefix of " << codes[j];
      }
    }
}

TEST(H263Vlc, TablesArePrefixFree) {
  const std::string stuffing = "000000001";
  std::vector<std::string> intra = {stuffing}, inter = {stuffing}, cbpy, mvd, tcoef;
  for (int cbpc = 0; cbpc < 4; ++cbpc) {
    for (int type : {kMbIntra, kMbIntraQ})
      intra.push_back(BitsOf([&](BitWriter& w) { WriteMcbpcIntra(w, type, cbpc); }));
    for (int type = kMbInter; type <= kMbInter4VQ; ++type)
      inter.push_back(BitsOf([&](BitWriter& w) { WriteMcbpcInter(w, type, cbpc); }));
  }
  for (int p = 0; p < 16; ++p)
    cbpy.push_back(BitsOf([&](BitWriter& w) { WriteCbpy(w, p); }));
  for (int d = -32; d <= 32; ++d)
    mvd.push_back(BitsOf([&](BitWriter& w) { WriteMvd(w, d); }));
  tcoef.push_back("0000011");  // ESCAPE
  for (int last = 0; last < 2; ++last)
    for (int run = 0; run < 64; ++run)
      for (int level = 1; level <= TcoefTableMaxLevel(last, run); ++level) {
        std::string bits = BitsOf([&](BitWriter& w) { WriteTcoef(w, last, run, level); });
        bits.pop_back();  // without its sign bit
        tcoef.push_back(bits);
      }
  ExpectPrefixFree(intra, "MCBPC I");
  ExpectPrefixFree(inter, "MCBPC P");
  ExpectPrefixFree(cbpy, "CBPY");
  ExpectPrefixFree(mvd, "MVD");
  ExpectPrefixFree(tcoef, "TCOEF");
}

TEST(H263Vlc, PatternsThatAreNoCodeAreRejectedWithoutConsumingBits) {
  struct Case {
    const char* what;
    const char* bits;
    std::function<bool(BitReader&)> rejected;
  };
  const Case cases[] = {
      {"MCBPC I all zeros", "0000 0000 0000 0000", [](BitReader& r) { return ReadMcbpcIntra(r).type == kMbInvalid; }},
      {"MCBPC I 0000 0001", "0000 0001 0000 0000", [](BitReader& r) { return ReadMcbpcIntra(r).type == kMbInvalid; }},
      {"MCBPC P all zeros", "0000 0000 0000 0000", [](BitReader& r) { return ReadMcbpcInter(r).type == kMbInvalid; }},
      {"MCBPC P 0000 0000 0110 1", "0000 0000 0110 1000",
       [](BitReader& r) { return ReadMcbpcInter(r).type == kMbInvalid; }},
      {"CBPY 0000 00", "0000 0011", [](BitReader& r) { return ReadCbpy(r) == -1; }},
      {"CBPY 0000 01", "0000 0111", [](BitReader& r) { return ReadCbpy(r) == -1; }},
      {"MVD all zeros", "0000 0000 0000 0000", [](BitReader& r) { return ReadMvd(r) == kMvdInvalid; }},
      {"TCOEF all zeros", "0000 0000 0000 0000",
       [](BitReader& r) {
         TcoefEvent e;
         return !ReadTcoef(r, &e);
       }},
      {"TCOEF 0000 0000 01", "0000 0000 0100 0000",
       [](BitReader& r) {
         TcoefEvent e;
         return !ReadTcoef(r, &e);
       }},
  };
  for (const Case& c : cases) {
    const Bytes data = BytesOf(c.bits);
    BitReader r(data);
    EXPECT_TRUE(c.rejected(r)) << c.what;
    EXPECT_EQ(r.position(), 0u) << c.what;
  }
}

TEST(H263Vlc, StuffingIsRecognisedInBothMcbpcTables) {
  const Bytes data = BytesOf("0000 0000 1 0000 0000 1");
  BitReader r(data);
  EXPECT_EQ(ReadMcbpcIntra(r).type, kMbStuffing);
  EXPECT_EQ(ReadMcbpcInter(r).type, kMbStuffing);
  EXPECT_EQ(r.position(), 18u);
}

TEST(H263Vlc, EscapeLevelsAreTakenAsAnyEightBitValue) {
  struct Case {
    const char* bits;
    int last, run, level;
  };
  const Case cases[] = {
      {"0000011 0 000000 00000000", 0, 0, 0},
      {"0000011 1 111111 10000000", 1, 63, -128},
      {"0000011 0 000101 11111111", 0, 5, -1},
  };
  for (const Case& c : cases) {
    const Bytes data = BytesOf(c.bits);
    BitReader r(data);
    TcoefEvent e;
    ASSERT_TRUE(ReadTcoef(r, &e)) << c.bits;
    EXPECT_EQ(e.last, c.last) << c.bits;
    EXPECT_EQ(e.run, c.run) << c.bits;
    EXPECT_EQ(e.level, c.level) << c.bits;
    EXPECT_EQ(r.position(), 22u);
  }
}

TEST(H263Vlc, IntraDcAndDquantRules) {
  const Bytes dc = BytesOf("0000 0000 1111 1111 1000 0000");
  BitReader r(dc);
  EXPECT_EQ(ReadIntraDc(r), 0) << "0 is taken as it is";
  EXPECT_EQ(ReadIntraDc(r), 128) << "255 stands for 128";
  EXPECT_EQ(ReadIntraDc(r), 128) << "128 itself reads as 128 too";

  // The packed INTRADC entries behind the TCOEF ones are the codes WriteIntraDc puts, and empty
  // for the values it refuses.
  const uint32_t* packed = PackedCoefficientCodes() + kPackedIntraDcIndex;
  for (int level = 0; level <= 255; ++level) {
    Bytes written(8, 0);
    BitWriter w(written);
    const bool ok = WriteIntraDc(w, level);
    const uint32_t entry = level <= 254 ? packed[level] : 0u;
    ASSERT_EQ(entry & kPackedTcoefLengthMask, w.bit_count()) << level;
    if (ok) {
      Bytes expected(8, 0);
      BitWriter we(expected);
      we.PutBits(entry >> kPackedTcoefLengthBits, 8);
      ASSERT_GE(w.Finish(), 0);
      ASSERT_GE(we.Finish(), 0);
      EXPECT_EQ(written, expected) << level;
    }
  }

  struct Case {
    int quantizer, code, expected;
  };
  for (Case c : {Case{10, 0, 9}, Case{10, 1, 8}, Case{10, 2, 11}, Case{10, 3, 12}, Case{1, 0, 1},
                 Case{2, 1, 1}, Case{30, 3, 31}, Case{31, 2, 31}})
    EXPECT_EQ(ApplyDquant(c.quantizer, c.code), c.expected) << c.quantizer << " " << c.code;
}

TEST(H263Vlc, VectorsFoldIntoTheBaselineRange) {
  struct Case {
    int predictor, difference, expected;
  };
  for (Case c : {Case{0, 0, 0}, Case{3, -2, 1}, Case{-15, 30, 15}, Case{15, -30, -15}, Case{0, 32, -32},
                 Case{0, -32, -32}, Case{30, 5, -29}, Case{-30, -5, 29}, Case{31, 0, 31}, Case{-20, -12, -32}})
    EXPECT_EQ(AddMotionVectorDifference(c.predictor, c.difference), c.expected)
        << c.predictor << " + " << c.difference;
}

// ---- Macroblock layer -------------------------------------------------------------------------

TEST(MacroblockSyntax, HeadersAreWrittenAsTheEncoderCodesThem) {
  struct Case {
    const char* what;
    std::function<void(BitWriter&)> write;
    const char* bits;
  };
  const Case cases[] = {
      {"inter, vector (2,0) from (0,0), no levels", [](BitWriter& w) { WriteInterMacroblockHeader(w, 0, 2, 0); },
       "0 1 11 0010 1"},
      {"inter, all blocks coded", [](BitWriter& w) { WriteInterMacroblockHeader(w, 63, -1, 1); },
       "0 0001 01 0011 011 010"},
      {"inter, Y1 and Cr coded", [](BitWriter& w) { WriteInterMacroblockHeader(w, 0b100001, 0, 0); },
       "0 0011 1011 1 1"},  // luma 1000 goes out as index 15 - 8 = 7
      {"intra in an I picture, nothing but DC", [](BitWriter& w) { WriteIntraMacroblockHeader(w, false, 0); },
       "1 0011"},
      {"intra in a P picture, Y4 and Cb coded", [](BitWriter& w) { WriteIntraMacroblockHeader(w, true, 0b000110); },
       "0 0000 0011 0010 1"},
      {"not coded", [](BitWriter& w) { WriteNotCodedMacroblock(w); }, "1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BitsOf(c.write), StripBlanks(c.bits)) << c.what;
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
      {"I picture INTRA+Q, DQUANT +2", "0000 10 11 11", false, kMacroblockOk, kMbIntraQ, 0b111110, 0, 0, 12},
      {"P picture not coded", "1", true, kMacroblockNotCoded, kMbInter, 0, 0, 0, 10},
      {"P picture INTER, inverted CBPY", "0 0010 0011 0010 011", true, kMacroblockOk, kMbInter, 0b111110, 2, -1, 10},
      {"P picture INTER+Q, DQUANT -2", "0 011 11 01 1 1", true, kMacroblockOk, kMbInterQ, 0, 0, 0, 8},
      {"P picture INTRA", "0 0001 1 0011", true, kMacroblockOk, kMbIntra, 0, 0, 0, 10},
      {"P picture INTER4V", "0 010 11", true, kMacroblockUnsupported, kMbInter4V, 0, 0, 0, 10},
      {"P picture stuffing", "0 0000 0000 1", true, kMacroblockUnsupported, kMbStuffing, 0, 0, 0, 10},
      {"P picture bad MVD", "0 1 11 0000 0000 0000 0", true, kMacroblockInvalid, kMbInter, 0, 0, 0, 10},
      {"data ends inside the header", "0 1", true, kMacroblockInvalid, kMbInter, 0, 0, 0, 10},
  };
  for (const Case& c : cases) {
    const std::string bits = StripBlanks(c.bits);
    Bytes data = BytesOf(c.bits);
    if (bits.size() % 8 == 0 || c.status != kMacroblockInvalid)
      data.push_back(0xFF);  // something after the header, unless the case is about the end
    BitReader r(data);
    int quantizer = 10;
    MacroblockHeader h;
    EXPECT_EQ(ReadMacroblockHeader(r, c.inter_picture, &quantizer, &h), c.status) << c.what;
    EXPECT_EQ(h.type, c.type) << c.what;
    EXPECT_EQ(quantizer, c.quantizer_after) << c.what;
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
  const Case cases[] = {
      {"single DC-position level, inter", 0, {{0, 1}}},
      {"last raster position only", 0, {{63, -3}}},
      {"intra block skips position 0", 1, {{0, 99}, {1, 5}, {8, -2}, {63, 127}}},
      {"long runs and escapes", 0, {{0, -127}, {2, 13}, {40, 1}, {62, -1}, {63, 2}}},
  };
  for (const Case& c : cases) {
    int16_t in[64] = {};
    for (auto [index, level] : c.levels)
      in[index] = static_cast<int16_t>(level);
    Bytes out(256, 0);
    BitWriter w(out);
    ASSERT_TRUE(WriteBlockCoefficients(w, in, c.first_position)) << c.what;
    const uint64_t bits = w.bit_count();
    const int64_t n = w.Finish();
    BitReader r(std::span<const uint8_t>(out.data(), static_cast<size_t>(n)));
    int16_t back[64] = {};
    EXPECT_EQ(ReadBlockCoefficients(r, back, c.first_position), kBlockOk) << c.what;
    EXPECT_EQ(r.position(), bits) << c.what;
    for (int i = 0; i < 64; ++i)
      EXPECT_EQ(back[i], i < 1 && c.first_position == 1 ? 0 : in[i]) << c.what << " index " << i;
  }
}

TEST(MacroblockSyntax, BlocksWithNothingToSendOrOutOfRangeLevelsAreRefused) {
  int16_t dc_only[64] = {};
  dc_only[0] = 50;
  int16_t too_large[64] = {};
  too_large[5] = 128;
  Bytes out(64, 0);
  BitWriter w(out);
  EXPECT_FALSE(WriteBlockCoefficients(w, dc_only, 1));
  EXPECT_FALSE(WriteBlockCoefficients(w, too_large, 0));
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
    const int density = trial % 10;
    int16_t in[64];
    for (int16_t& v : in) {
      const bool big = rng() % 64 == 0;
      v = static_cast<int16_t>(static_cast<int>(rng() % 10) < density
                                   ? (big ? static_cast<int>(rng() % 301) - 150 : static_cast<int>(rng() % 9) - 4)
                                   : 0);
    }
    const int first = trial % 3 == 0 ? 0 : (trial % 3 == 1 ? 1 : static_cast<int>(rng() % 64));
    Bytes fast(512, 0);
    Bytes plain(512, 0);
    BitWriter wf(fast);
    BitWriter wp(plain);
    wf.PutBits(trial & 7, 3);  // start off the byte grid
    wp.PutBits(trial & 7, 3);
    const bool ok_fast = WriteBlockCoefficients(level, wf, in, first);
    const bool ok_plain = WriteBlockCoefficients(plain_kernels, wp, in, first);
    ASSERT_EQ(ok_fast, ok_plain) << "trial " << trial;
    ASSERT_EQ(wf.bit_count(), wp.bit_count()) << "trial " << trial;
    ASSERT_EQ(wf.Finish(), wp.Finish()) << "trial " << trial;
    ASSERT_EQ(fast, plain) << "trial " << trial;
  }
}

// Near the end of the buffer the writer cannot take its unchecked path: a block that fits gives the
// same bits as in a large buffer, one that does not is an overflow that writes nothing past the end.
TEST(MacroblockSyntax, BlocksNearTheEndOfTheBufferFitExactlyOrOverflow) {
  int16_t in[64];
  for (int i = 0; i < 64; ++i)
    in[i] = static_cast<int16_t>(i % 3 == 0 ? 0 : (i % 2 ? 90 - i : -(i % 7) - 1));  // escapes and table codes
  for (bool plain : {false, true}) {
    ForcePlainKernels(plain);
    Bytes reference(512, 0);
    BitWriter wr(reference);
    wr.PutBits(5, 3);
    ASSERT_TRUE(WriteBlockCoefficients(wr, in, 0));
    const uint64_t needed = wr.bit_count();
    const int64_t reference_bytes = wr.Finish();
    for (size_t capacity = 0; capacity * 8 < needed + 80; ++capacity) {
      Bytes out(capacity + 16, 0xEE);
      BitWriter w(std::span<uint8_t>(out.data(), capacity));
      w.PutBits(5, 3);
      WriteBlockCoefficients(w, in, 0);
      const bool fits = needed <= capacity * 8;
      EXPECT_EQ(w.overflow(), !fits) << "capacity " << capacity;
      const int64_t n = w.Finish();
      if (fits) {
        ASSERT_EQ(n, reference_bytes) << "capacity " << capacity;
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + n, reference.begin())) << "capacity " << capacity;
      } else {
        EXPECT_EQ(n, -1);
      }
      for (size_t i = capacity; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0xEE) << "byte " << i << " written with capacity " << capacity;
    }
  }
  ForcePlainKernels(false);
}

// A whole macroblock at once must give exactly the header writers' bits followed by each block's
// INTRADC and events written one by one, at every kernel level and however full the buffer is:
// vectors and DCs that have no code, out-of-range levels in any block, the first block included.
struct MacroblockSample {
  bool intra = false;
  bool inter_picture = true;
  int cbp = 0;
  int mvd_x = 0;
  int mvd_y = 0;
  std::vector<int16_t> levels = std::vector<int16_t>(6 * 64, 0);
};

void WriteMacroblockOneByOne(BitWriter& w, const MacroblockSample& m) {
  if (m.intra)
    WriteIntraMacroblockHeader(w, m.inter_picture, m.cbp);
  else
    WriteInterMacroblockHeader(w, m.cbp, m.mvd_x, m.mvd_y);
  for (int b = 0; b < 6; ++b) {
    const int16_t* block = m.levels.data() + 64 * b;
    if (m.intra)
      WriteIntraDc(w, block[0]);
    if (m.cbp & (32 >> b))
      WriteBlockCoefficients(w, block, m.intra ? 1 : 0);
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
    v = static_cast<int16_t>(static_cast<int>(rng() % 10) < density
                                 ? (big ? static_cast<int>(rng() % 301) - 150 : static_cast<int>(rng() % 9) - 4)
                                 : 0);
  }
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
    SetKernelCeiling(KernelLevel::kPlain);
    Bytes reference(2048, 0);
    BitWriter wr(reference);
    wr.PutBits(trial & 31, 5);  // start off the byte grid
    WriteMacroblockOneByOne(wr, m);
    SetKernelCeiling(GetParam());
    const uint64_t reference_bits = wr.bit_count();
    ASSERT_GE(wr.Finish(), 0);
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
    m.cbp |= 0b110000;
    for (int i = 1; i < 64; i += 2)
      m.levels[static_cast<size_t>(i)] = static_cast<int16_t>(i % 5 == 0 ? 100 - i : i % 4 - 2);  // escapes too
    for (size_t capacity = 0; capacity < 400; ++capacity) {
      Bytes reference(capacity + 16, 0xEE);
      BitWriter wr(std::span<uint8_t>(reference.data(), capacity));
      wr.PutBits(3, 2);
      ForcePlainKernels(true);
      WriteMacroblockOneByOne(wr, m);
      ForcePlainKernels(false);
      Bytes out(capacity + 16, 0xEE);
      BitWriter w(std::span<uint8_t>(out.data(), capacity));
      w.PutBits(3, 2);
      WriteMacroblockAtOnce(w, m);
      ASSERT_EQ(w.bit_count(), wr.bit_count()) << "trial " << trial << " capacity " << capacity;
      ASSERT_EQ(w.overflow(), wr.overflow()) << "trial " << trial << " capacity " << capacity;
      ASSERT_EQ(w.Finish(), wr.Finish()) << "trial " << trial << " capacity " << capacity;
      ASSERT_EQ(out, reference) << "trial " << trial << " capacity " << capacity;  // nothing past the end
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
      for (int i = 0; i < 64; ++i)
        bits += "100";  // 64 events (0, 0, +1) none of them the last
    const Bytes data = BytesOf(bits);
    BitReader r(data);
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
