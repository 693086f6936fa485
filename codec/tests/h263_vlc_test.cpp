/*
 * Checks the H.263 variable-length code writers and readers against each other and against literal
 * bit texts. The literal texts pin the codewords themselves, since a table error shared by writer
 * and reader would survive a round trip. The round trips then cover the symbol ranges the writers
 * accept and check that a reader takes exactly the bits that were written. Further tests feed in
 * arguments and bit patterns that have no code, and require that a refused write adds no bits and
 * a rejected read leaves the position alone. The last ones cover the packed INTRADC entries, the
 * quantizer change and the folding of motion vectors. Each test builds its own writers, readers
 * and buffers, so the tests do not depend on their order.
 */
#include "codec/h263_vlc.h"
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

using testing::BitsOf;
using testing::BytesOf;
using testing::StripBlanks;

TEST(H263Vlc, CodewordsMatchTheStandardTables) {
  struct Case {
    const char* what;
    // std::function gives the lambdas, each of its own type, one common type so that they fit in
    // one array.
    std::function<void(BitWriter&)> write;
    const char* bits;
  };
  // In the MVD and TCOEF rows the last bit of a table code is the sign: 010 is +1 and 011 is -1.
  // An escaped coefficient is the 7-bit prefix 0000011, one bit for last, six for run and eight
  // for level in two's complement. So 1,63,-127 becomes 0000011 1 111111 10000001, which is 22
  // bits.
  const Case cases[] = {
      {"MCBPC I, INTRA cbpc 0", [](BitWriter& w) { WriteMcbpcIntra(w, kMbIntra, 0); }, "1"},
      {"MCBPC I, INTRA cbpc 1", [](BitWriter& w) { WriteMcbpcIntra(w, kMbIntra, 1); }, "001"},
      {"MCBPC I, INTRA cbpc 3", [](BitWriter& w) { WriteMcbpcIntra(w, kMbIntra, 3); }, "011"},
      {"MCBPC I, INTRA+Q cbpc 0", [](BitWriter& w) { WriteMcbpcIntra(w, kMbIntraQ, 0); }, "0001"},
      {"MCBPC I, INTRA+Q cbpc 3", [](BitWriter& w) { WriteMcbpcIntra(w, kMbIntraQ, 3); },
       "0000 11"},
      {"MCBPC P, INTER cbpc 0", [](BitWriter& w) { WriteMcbpcInter(w, kMbInter, 0); }, "1"},
      {"MCBPC P, INTER cbpc 1", [](BitWriter& w) { WriteMcbpcInter(w, kMbInter, 1); }, "0011"},
      {"MCBPC P, INTER cbpc 2", [](BitWriter& w) { WriteMcbpcInter(w, kMbInter, 2); }, "0010"},
      {"MCBPC P, INTER cbpc 3", [](BitWriter& w) { WriteMcbpcInter(w, kMbInter, 3); }, "0001 01"},
      {"MCBPC P, INTER+Q cbpc 3", [](BitWriter& w) { WriteMcbpcInter(w, kMbInterQ, 3); },
       "0000 0010 1"},
      {"MCBPC P, INTRA cbpc 0", [](BitWriter& w) { WriteMcbpcInter(w, kMbIntra, 0); }, "0001 1"},
      {"MCBPC P, INTRA cbpc 1", [](BitWriter& w) { WriteMcbpcInter(w, kMbIntra, 1); }, "0000 0100"},
      {"MCBPC P, INTRA cbpc 2", [](BitWriter& w) { WriteMcbpcInter(w, kMbIntra, 2); }, "0000 0011"},
      {"MCBPC P, INTRA cbpc 3", [](BitWriter& w) { WriteMcbpcInter(w, kMbIntra, 3); }, "0000 011"},
      {"MCBPC P, INTRA+Q cbpc 0", [](BitWriter& w) { WriteMcbpcInter(w, kMbIntraQ, 0); },
       "0001 00"},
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
      {"TCOEF 0,1,7 escaped", [](BitWriter& w) { WriteTcoef(w, 0, 1, 7); },
       "0000011 0 000001 00000111"},
      {"TCOEF 0,2,1", [](BitWriter& w) { WriteTcoef(w, 0, 2, 1); }, "1110 0"},
      {"TCOEF 0,26,1", [](BitWriter& w) { WriteTcoef(w, 0, 26, -1); }, "0000 0101 0111 1"},
      {"TCOEF 0,27,1 escaped", [](BitWriter& w) { WriteTcoef(w, 0, 27, 1); },
       "0000011 0 011011 00000001"},
      {"TCOEF 1,0,1", [](BitWriter& w) { WriteTcoef(w, 1, 0, 1); }, "0111 0"},
      {"TCOEF 1,1,2", [](BitWriter& w) { WriteTcoef(w, 1, 1, -2); }, "0000 0000 100 1"},
      {"TCOEF 1,40,1", [](BitWriter& w) { WriteTcoef(w, 1, 40, 1); }, "0000 0101 1111 0"},
      {"TCOEF 1,41,1 escaped", [](BitWriter& w) { WriteTcoef(w, 1, 41, 1); },
       "0000011 1 101001 00000001"},
      {"TCOEF 1,63,-127 escaped", [](BitWriter& w) { WriteTcoef(w, 1, 63, -127); },
       "0000011 1 111111 10000001"},
  };
  // Blanks in the expected texts only group the digits and are removed before the comparison.
  for (const Case& c : cases) EXPECT_EQ(BitsOf(c.write), StripBlanks(c.bits)) << c.what;
}

TEST(H263Vlc, ArgumentsOutsideTheTablesWriteNothing) {
  // Several rows sit just past a limit: MVD 33 and -33 next to the range -32..32, INTRADC 0 and
  // 255 next to 1..254, level 128 next to 127, run 64 next to 63.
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
    // A new buffer and writer for each call keep the bit count of one call from mixing with that
    // of the next.
    Bytes out(8, 0);
    BitWriter w(out);
    EXPECT_FALSE(calls[i](w)) << i;
    EXPECT_EQ(w.bit_count(), 0u) << i;
  }
}

// Every code a table writes reads back as its symbol, taking exactly the bits it wrote; a trailing
// marker checks that the reader stopped at the right place.
TEST(H263Vlc, EveryTableRoundTrips) {
  // The ASSERT inside returns from this lambda only, so a failed symbol does not stop the loops
  // below from trying the rest.
  auto check = [](const std::function<void(BitWriter&)>& write,
                  const std::function<void(BitReader&)>& read, const std::string& what) {
    Bytes out(16, 0);
    BitWriter w(out);
    write(w);
    // The count is taken before the marker goes in, so it is the length of the code alone.
    const uint64_t bits = w.bit_count();
    // The marker is 1010110101 in binary. A reader that stopped one bit early would see the code's
    // last bit followed by 101011010, which never equals the marker, whatever that bit is.
    w.PutBits(0x2B5, 10);
    const int64_t n = w.Finish();
    ASSERT_GT(n, 0);
    // The span covers only the bytes that Finish reported, not the whole 16-byte buffer.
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
  // The loop counts through the type values, so every value from kMbInter to kMbInter4VQ has to be
  // one that WriteMcbpcInter accepts. kMbStuffing, which it refuses, must stay outside that range.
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
  // Both 32 and -32 are included because each has its own code. ReadMvd returns the difference as
  // it was written; folding it into the vector range is left to AddMotionVectorDifference.
  for (int d = -32; d <= 32; ++d)
    check([&](BitWriter& w) { WriteMvd(w, d); }, [&](BitReader& r) { EXPECT_EQ(ReadMvd(r), d); },
          "MVD " + std::to_string(d));
  // The range includes 128, which is written as 255 and must still come back as 128.
  for (int dc = 1; dc <= 254; ++dc)
    check([&](BitWriter& w) { WriteIntraDc(w, dc); },
          [&](BitReader& r) { EXPECT_EQ(ReadIntraDc(r), dc); }, "INTRADC " + std::to_string(dc));
}

// Takes the code from CoefficientCode instead of WriteTcoef and goes through all 2 * 64 * 254 =
// 32512 events with a nonzero level. The ASSERTs end the test at the first event that fails.
TEST(H263Vlc, EveryCoefficientEventRoundTrips) {
  for (int last = 0; last < 2; ++last)
    for (int run = 0; run < 64; ++run)
      for (int level = -127; level <= 127; ++level) {
        // Level 0 is no event to write; WriteTcoef refuses it as well.
        if (level == 0) continue;
        const VlcCode code = CoefficientCode(last, run, level);
        // For last 0 and run 0 the largest table level is 12, so 12 is in the table and 13 is not.
        // A run without table codes has the maximum 0, which puts every nonzero level outside.
        const bool in_table = (level < 0 ? -level : level) <= TcoefTableMaxLevel(last, run);
        // An escape takes 7 + 1 + 6 + 8 = 22 bits. The length can stand for "escaped" only as long
        // as no table code is 22 bits long, and this check fails if one ever is.
        ASSERT_EQ(code.length == 22, !in_table) << last << "," << run << "," << level;
        Bytes out(8, 0);
        BitWriter w(out);
        w.PutBits(code.code, code.length);
        const int64_t n = w.Finish();
        // No marker follows the code here, so ReadTcoef must also decode a code that is the last
        // thing in its data, even one as short as the 3 bits of 0,0,1.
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
  // Fills runs 11 to 26 with a largest level of 1.
  last0.resize(27, 1);
  std::vector<int> last1 = {3, 2};
  // Fills runs 2 to 40 in the same way.
  last1.resize(41, 1);
  int entries = 0;
  // Goes on past the last run that has table codes, because the function must answer 0 there, not
  // read beyond its data.
  for (int run = 0; run < 64; ++run) {
    EXPECT_EQ(TcoefTableMaxLevel(0, run), run < 27 ? last0[static_cast<size_t>(run)] : 0) << run;
    EXPECT_EQ(TcoefTableMaxLevel(1, run), run < 41 ? last1[static_cast<size_t>(run)] : 0) << run;
    entries += TcoefTableMaxLevel(0, run) + TcoefTableMaxLevel(1, run);
  }
  // LAST 0 gives 12 + 6 + 4 + 12 + 8 + 16 = 58 and LAST 1 gives 3 + 2 + 39 = 44, together 102.
  EXPECT_EQ(entries, 102);
}

// Codes (as bit texts) of a table must be prefix-free, or the reader could not tell them apart.
void ExpectPrefixFree(const std::vector<std::string>& codes, const char* table) {
  // Both orders of a pair are tried, since being a prefix works in one direction only. Two equal
  // codes fail too.
  for (size_t i = 0; i < codes.size(); ++i)
    for (size_t j = 0; j < codes.size(); ++j) {
      if (i != j) {
        // compare cuts its range at the end of codes[j], so a codes[j] shorter than codes[i]
        // simply compares as different and needs no length check.
        EXPECT_NE(codes[j].compare(0, codes[i].size(), codes[i]), 0)
            << table << ": " << codes[i] << " is a prefix of " << codes[j];
      }
    }
}

TEST(H263Vlc, TablesArePrefixFree) {
  // Stuffing is added by hand because WriteMcbpcInter refuses it and WriteMcbpcIntra is called
  // here for the two intra types only. Both readers recognise it, so it must not clash with either
  // table.
  const std::string stuffing = "000000001";
  std::vector<std::string> intra = {stuffing}, inter = {stuffing}, cbpy, mvd, tcoef;
  for (int cbpc = 0; cbpc < 4; ++cbpc) {
    for (int type : {kMbIntra, kMbIntraQ})
      intra.push_back(BitsOf([&](BitWriter& w) { WriteMcbpcIntra(w, type, cbpc); }));
    for (int type = kMbInter; type <= kMbInter4VQ; ++type)
      inter.push_back(BitsOf([&](BitWriter& w) { WriteMcbpcInter(w, type, cbpc); }));
  }
  for (int p = 0; p < 16; ++p) cbpy.push_back(BitsOf([&](BitWriter& w) { WriteCbpy(w, p); }));
  for (int d = -32; d <= 32; ++d) mvd.push_back(BitsOf([&](BitWriter& w) { WriteMvd(w, d); }));
  // Every escaped event starts with this prefix, so no table code may begin with it or be the
  // start of it.
  tcoef.push_back("0000011");  // ESCAPE
  for (int last = 0; last < 2; ++last)
    for (int run = 0; run < 64; ++run)
      for (int level = 1; level <= TcoefTableMaxLevel(last, run); ++level) {
        std::string bits = BitsOf([&](BitWriter& w) { WriteTcoef(w, last, run, level); });
        // The two signs of a level share the rest of the code: 100 and 101 both leave 10. That is
        // why only positive levels are listed; the negative ones would appear as duplicates and
        // fail the check.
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
    // Returns true if the reader reported failure in its own way: kMbInvalid, -1, kMvdInvalid or
    // false.
    std::function<bool(BitReader&)> rejected;
  };
  // Some patterns are close to real codes. 0000 0000 0110 1 differs in a single bit from 0000 0000
  // 0111 1, the code for INTER4V+Q with cbpc 3. The CBPY rows begin with 000000 and 000001, while
  // 000010 and 000011 are the codes for 6 and 9.
  const Case cases[] = {
      {"MCBPC I all zeros", "0000 0000 0000 0000",
       [](BitReader& r) { return ReadMcbpcIntra(r).type == kMbInvalid; }},
      {"MCBPC I 0000 0001", "0000 0001 0000 0000",
       [](BitReader& r) { return ReadMcbpcIntra(r).type == kMbInvalid; }},
      {"MCBPC P all zeros", "0000 0000 0000 0000",
       [](BitReader& r) { return ReadMcbpcInter(r).type == kMbInvalid; }},
      {"MCBPC P 0000 0000 0110 1", "0000 0000 0110 1000",
       [](BitReader& r) { return ReadMcbpcInter(r).type == kMbInvalid; }},
      {"CBPY 0000 00", "0000 0011", [](BitReader& r) { return ReadCbpy(r) == -1; }},
      {"CBPY 0000 01", "0000 0111", [](BitReader& r) { return ReadCbpy(r) == -1; }},
      {"MVD all zeros", "0000 0000 0000 0000",
       [](BitReader& r) { return ReadMvd(r) == kMvdInvalid; }},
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
    // Since nothing is consumed, the caller can still read the same bits in another way after a
    // rejection.
    EXPECT_EQ(r.position(), 0u) << c.what;
  }
}

// Unlike a rejected pattern, stuffing is consumed: each reader takes its nine bits, 18 in all, and
// the next read starts behind them.
TEST(H263Vlc, StuffingIsRecognisedInBothMcbpcTables) {
  const Bytes data = BytesOf("0000 0000 1 0000 0000 1");
  BitReader r(data);
  EXPECT_EQ(ReadMcbpcIntra(r).type, kMbStuffing);
  EXPECT_EQ(ReadMcbpcInter(r).type, kMbStuffing);
  EXPECT_EQ(r.position(), 18u);
}

// The reader accepts more than the writer produces. Level 0, which WriteTcoef refuses, is read as
// a valid event, so code that uses a TcoefEvent has to expect 0 and -128. The last row also shows
// that an escape is accepted for an event that has a table code, as 0,5,-1 does.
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
  // Includes 0 and 255, the two values WriteIntraDc refuses.
  for (int level = 0; level <= 255; ++level) {
    Bytes written(8, 0);
    BitWriter w(written);
    const bool ok = WriteIntraDc(w, level);
    // The packed INTRADC entries are looked up only as far as 254, so 255 is given an empty entry
    // here.
    const uint32_t entry = level <= 254 ? packed[level] : 0u;
    // The low bits of an entry hold the code length and the code sits above them. For a refused
    // value both the length and the writer's bit count are 0.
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
  // Codes 0, 1, 2 and 3 change the quantizer by -1, -2, +1 and +2, and the result is held within
  // 1..31: 2 - 2 gives 1, and 30 + 2 gives 31.
  for (Case c : {Case{10, 0, 9}, Case{10, 1, 8}, Case{10, 2, 11}, Case{10, 3, 12}, Case{1, 0, 1},
                 Case{2, 1, 1}, Case{30, 3, 31}, Case{31, 2, 31}})
    EXPECT_EQ(ApplyDquant(c.quantizer, c.code), c.expected) << c.quantizer << " " << c.code;
}

TEST(H263Vlc, VectorsFoldIntoTheBaselineRange) {
  struct Case {
    int predictor, difference, expected;
  };
  // A sum outside -32..31 is moved back by 64: 30 + 5 = 35 becomes -29, and -30 - 5 = -35 becomes
  // 29. From predictor 0 the differences 32 and -32 therefore lead to the same vector, -32, while
  // -20 - 12 = -32 is still in range and stays.
  for (Case c : {Case{0, 0, 0}, Case{3, -2, 1}, Case{-15, 30, 15}, Case{15, -30, -15},
                 Case{0, 32, -32}, Case{0, -32, -32}, Case{30, 5, -29}, Case{-30, -5, 29},
                 Case{31, 0, 31}, Case{-20, -12, -32}})
    EXPECT_EQ(AddMotionVectorDifference(c.predictor, c.difference), c.expected)
        << c.predictor << " + " << c.difference;
}

// ---- Macroblock layer -------------------------------------------------------------------------

}  // namespace
}  // namespace halv::codec
