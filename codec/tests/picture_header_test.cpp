/*
 * Checks the picture header in both directions, against fixed bytes and in round trips. Header
 * fills the fields and Written sends them through WritePictureHeader and a BitWriter; the bytes
 * then go to a BitReader and ReadPictureHeader. Plus and Plain instead spell out header bits as
 * text, which lets a test set a single field. The reader returns 0 for success, -1 for a header it
 * rejects or kHeaderUnsupported for an option it does not implement, and it takes the previous
 * picture's header as the source of a size the new one leaves out. The last tests append
 * macroblocks to the same BitWriter.
 */
#include "codec/picture_header.h"
#include "codec/macroblock_syntax.h"
#include "codec/tests/bit_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halv::codec {
namespace {

using Bytes = std::vector<uint8_t>;

using testing::BytesOf;
using testing::StripBlanks;

PictureHeader Header(int width, int height, int type, int quantizer, int tr = 0) {
  PictureHeader h;
  h.width = width;
  h.height = height;
  h.picture_type = type;
  h.quantizer = quantizer;
  h.temporal_reference = tr;
  return h;
}

// The bit count is taken before Finish, which rounds up to whole bytes: 75 bits become 10 bytes. A
// negative result from Finish yields an empty vector. EXPECT is used rather than ASSERT, because a
// fatal assertion does not compile in a function that returns a value.
Bytes Written(const PictureHeader& h, uint64_t* bits = nullptr) {
  Bytes out(32, 0);
  BitWriter w(out);
  EXPECT_TRUE(WritePictureHeader(w, h));
  if (bits) *bits = w.bit_count();
  const int64_t n = w.Finish();
  out.resize(static_cast<size_t>(n < 0 ? 0 : n));
  return out;
}

TEST(PictureHeader, EncoderHeadersAreBitExact) {
  struct Case {
    const char* what;
    PictureHeader header;
    Bytes expected;
    uint64_t bits;
  };
  // A custom size adds 4 + 9 + 1 + 9 = 23 bits, hence 98 against 75. Width 320 is coded as 320 / 4
  // - 1 = 79 and height 240 as 240 / 4 = 60. The TR case passes 385 and expects 0x81, which
  // straddles two bytes because it follows a 22-bit start code.
  const Case cases[] = {
      {"QCIF I, quantizer 10, TR 0",
       Header(176, 144, kPictureIntra, 10),
       {0x00, 0x00, 0x80, 0x02, 0x1C, 0xA0, 0x01, 0x00, 0x12, 0x80},
       75},
      {"QCIF P differs only in the picture type",
       Header(176, 144, kPictureInter, 10),
       {0x00, 0x00, 0x80, 0x02, 0x1C, 0xA0, 0x01, 0x04, 0x12, 0x80},
       75},
      {"320x240 custom: PAR 12:11, PWI 79, PHI 60",
       Header(320, 240, kPictureIntra, 10),
       {0x00, 0x00, 0x80, 0x02, 0x1C, 0xE0, 0x01, 0x00, 0x11, 0x13, 0xE3, 0xC5, 0x00},
       98},
      {"TR keeps its low 8 bits",
       Header(176, 144, kPictureIntra, 10, 256 + 0x81),
       {0x00, 0x00, 0x82, 0x06, 0x1C, 0xA0, 0x01, 0x00, 0x12, 0x80},
       75},
  };
  for (const Case& c : cases) {
    uint64_t bits = 0;
    EXPECT_EQ(Written(c.header, &bits), c.expected) << c.what;
    EXPECT_EQ(bits, c.bits) << c.what;
  }
}

TEST(PictureHeader, SourceFormatCodes) {
  struct Case {
    int width, height, code;
  };
  // Both dimensions must match, in order, for a size to count as standard: 144 x 176 and 352 x 240
  // get 7, as 320 x 240 does.
  for (Case c : {Case{128, 96, 1}, Case{176, 144, 2}, Case{352, 288, 3}, Case{704, 576, 4},
                 Case{1408, 1152, 5}, Case{144, 176, 7}, Case{320, 240, 7}, Case{352, 240, 7}})
    EXPECT_EQ(SourceFormatCode(c.width, c.height), c.code) << c.width << "x" << c.height;
}

TEST(PictureHeader, RoundTripsForStandardAndCustomSizes) {
  struct Size {
    int width, height, format;
  };
  // Custom sizes read back as format 6, although SourceFormatCode gives 7 for 320 x 240: the two
  // numberings differ. 2048 x 2032 is the largest size in steps of 16, since a height of 2048
  // would need 512 in a nine-bit field.
  const Size sizes[] = {{128, 96, 1}, {176, 144, 2}, {352, 288, 3}, {704, 576, 4}, {1408, 1152, 5},
                        {16, 16, 6},  {320, 240, 6}, {640, 480, 6}, {2048, 16, 6}, {2048, 2032, 6}};
  for (const Size& s : sizes)
    for (int type : {kPictureIntra, kPictureInter})
      for (int quantizer : {1, 2, 13, 31}) {
        const PictureHeader in = Header(s.width, s.height, type, quantizer, 200);
        uint64_t bits = 0;
        const Bytes data = Written(in, &bits);
        BitReader r(data);
        PictureHeader out;
        // The default header passed as the previous picture offers no size, so width and height
        // must come from the bits just written.
        ASSERT_EQ(ReadPictureHeader(r, PictureHeader{}, &out), 0) << s.width << "x" << s.height;
        EXPECT_EQ(out.width, s.width);
        EXPECT_EQ(out.height, s.height);
        EXPECT_EQ(out.source_format, s.format);
        EXPECT_EQ(out.picture_type, type);
        EXPECT_EQ(out.quantizer, quantizer);
        EXPECT_EQ(out.temporal_reference, 200);
        EXPECT_TRUE(out.extended_type);
        EXPECT_EQ(r.position(), bits) << "the reader stops where the macroblocks begin";
        EXPECT_EQ(bits, s.format == 6 ? 98u : 75u);
      }
}

TEST(PictureHeader, LargestCustomSizeFillsTheNineBitFields) {
  // 2048 x 2044 is the most the header can carry; the writer codes it, but the reader refuses a
  // height that is no multiple of 16.
  uint64_t bits = 0;
  const Bytes data = Written(Header(2048, 2044, kPictureIntra, 5), &bits);
  BitReader fields(data);
  // Skips start code, TR, PTYPE, UFEP, OPPTYPE, MPPTYPE and CPM, 69 bits in all, to land on the
  // aspect ratio. After it, 2048 / 4 - 1 and 2044 / 4 both give 511, the most nine bits hold.
  fields.SkipBits(22 + 8 + 8 + 3 + 18 + 9 + 1);
  EXPECT_EQ(fields.ReadBits(4), 2u);    // PAR 12:11
  EXPECT_EQ(fields.ReadBits(9), 511u);  // PWI
  EXPECT_EQ(fields.ReadBits(1), 1u);
  EXPECT_EQ(fields.ReadBits(9), 511u);  // PHI
  EXPECT_EQ(fields.ReadBits(5), 5u);    // PQUANT
  BitReader r(data);
  PictureHeader out;
  EXPECT_EQ(ReadPictureHeader(r, PictureHeader{}, &out), -1);
}

// Width 2052 and height 2048 fail because both would be coded as 512, one more than nine bits
// hold, and 18 is no multiple of 4. The quantizer must lie in 1..31. The refusal has to come
// before any bit goes out, so that the caller's writer is left as it was.
TEST(PictureHeader, WriterRefusesWhatTheHeaderCannotCarry) {
  const PictureHeader cases[] = {
      Header(0, 96, kPictureIntra, 10),
      Header(18, 96, kPictureIntra, 10),
      Header(2052, 96, kPictureIntra, 10),
      Header(176, 2048, kPictureIntra, 10),
      Header(176, 144, kPictureIntra, 0),
      Header(176, 144, kPictureIntra, 32),
      Header(176, 144, 2, 10),
  };
  for (const PictureHeader& h : cases) {
    Bytes out(32, 0);
    BitWriter w(out);
    EXPECT_FALSE(WritePictureHeader(w, h)) << h.width << "x" << h.height << " q" << h.quantizer;
    EXPECT_EQ(w.bit_count(), 0u);
  }
  EXPECT_TRUE(IsCodablePictureSize(2048, 2032));
  EXPECT_FALSE(IsCodablePictureSize(2048, 2048));
  EXPECT_FALSE(IsCodablePictureSize(2064, 16));
  EXPECT_FALSE(IsCodablePictureSize(330, 240));
  EXPECT_FALSE(IsCodablePictureSize(0, 16));
}

// Header texts assembled field by field, so each case shows the field it is about.
constexpr std::string_view kPsc = "0000 0000 0000 0000 1000 00";
// Decimal 3, which the reader test expects back as temporal_reference in each accepted case.
constexpr std::string_view kTr = "0000 0011";

std::string Plus(std::string_view ptype = "10 000 111", std::string_view ufep = "001",
                 std::string_view opptype = "010 0 0 0 0 0000000 1000",
                 std::string_view mpptype = "000 000 001", std::string_view after_cpm = "",
                 std::string_view tail = "01010 0") {
  std::string s;
  s.append(kPsc).append(kTr).append(ptype).append(ufep).append(opptype).append(mpptype);
  s.append("0").append(after_cpm).append(tail);
  return StripBlanks(s);
}

// Builds a header without the extended part. The format sits inside PTYPE, and CPM comes after the
// quantizer instead of before it, so the default tail ends in two zero bits here and in one above.
std::string Plain(std::string_view format, std::string_view type_and_options,
                  std::string_view tail = "01010 0 0") {
  std::string s;
  s.append(kPsc).append(kTr).append("10 000").append(format).append(type_and_options).append(tail);
  return StripBlanks(s);
}

TEST(PictureHeader, ReaderAcceptsAndRefusesAsSpecified) {
  struct Case {
    const char* what;
    std::string bits;
    int result;
    int width, height, type, quantizer;
    bool extended;
  };
  // 001001111 is 79, so the width is (79 + 1) * 4 = 320, and 000111100 is 60, so the height is 60
  // * 4 = 240. The 1 between them is a marker bit.
  const std::string custom_320x240 = "0010 001001111 1 000111100";
  constexpr int kU = kHeaderUnsupported;
  // Two kinds of refusal are kept apart: -1 for invalid codes or sizes, kU for options the decoder
  // lacks. The 100 x 100 case is coded consistently, as 24 and 25, but 100 is no multiple of 16.
  // The PEI case drops the closing 0 and appends two bytes, each announced by a 1, before the
  // final 0.
  const Case cases[] = {
      {"extended QCIF I", Plus(), 0, 176, 144, 0, 10, true},
      {"extended QCIF P", Plus("10 000 111", "001", "010 0 0 0 0 0000000 1000", "001 000 001"), 0,
       176, 144, 1, 10, true},
      {"PTYPE bits 1-2 of 11", Plus("11 000 111"), -1, 0, 0, 0, 0, false},
      {"PTYPE bits 1-2 of 00", Plus("00 000 111"), -1, 0, 0, 0, 0, false},
      {"PTYPE source format 0", Plus("10 000 000"), -1, 0, 0, 0, 0, false},
      {"PTYPE format 6 reads like 7", Plus("10 000 110"), 0, 176, 144, 0, 10, true},
      {"split screen etc. skipped", Plus("10 111 111"), 0, 176, 144, 0, 10, true},
      {"UFEP 010", Plus("10 000 111", "010"), -1, 0, 0, 0, 0, false},
      {"OPPTYPE format 0", Plus("10 000 111", "001", "000 0 0 0 0 0000000 1000"), -1, 0, 0, 0, 0,
       false},
      {"OPPTYPE format 7", Plus("10 000 111", "001", "111 0 0 0 0 0000000 1000"), -1, 0, 0, 0, 0,
       false},
      // Options the decoder does not implement: UMV, SAC, AP, then AIC .. MQ one at a time.
      {"UMV set", Plus("10 000 111", "001", "010 0 1 0 0 0000000 1000"), kU, 0, 0, 0, 0, false},
      {"SAC set", Plus("10 000 111", "001", "010 0 0 1 0 0000000 1000"), kU, 0, 0, 0, 0, false},
      {"AP set", Plus("10 000 111", "001", "010 0 0 0 1 0000000 1000"), kU, 0, 0, 0, 0, false},
      {"AIC set", Plus("10 000 111", "001", "010 0 0 0 0 1000000 1000"), kU, 0, 0, 0, 0, false},
      {"DF set", Plus("10 000 111", "001", "010 0 0 0 0 0100000 1000"), kU, 0, 0, 0, 0, false},
      {"SS set", Plus("10 000 111", "001", "010 0 0 0 0 0010000 1000"), kU, 0, 0, 0, 0, false},
      {"RPS set", Plus("10 000 111", "001", "010 0 0 0 0 0001000 1000"), kU, 0, 0, 0, 0, false},
      {"ISD set", Plus("10 000 111", "001", "010 0 0 0 0 0000100 1000"), kU, 0, 0, 0, 0, false},
      {"AIV set", Plus("10 000 111", "001", "010 0 0 0 0 0000010 1000"), kU, 0, 0, 0, 0, false},
      {"MQ set", Plus("10 000 111", "001", "010 0 0 0 0 0000001 1000"), kU, 0, 0, 0, 0, false},
      {"RPR set", Plus("10 000 111", "001", "010 0 0 0 0 0000000 1000", "001 100 001"), kU, 0, 0, 0,
       0, false},
      {"RRU set", Plus("10 000 111", "001", "010 0 0 0 0 0000000 1000", "001 010 001"), kU, 0, 0, 0,
       0, false},
      {"RTYPE read", Plus("10 000 111", "001", "010 0 0 0 0 0000000 1000", "001 001 001"), 0, 176,
       144, 1, 10, true},
      {"MPPTYPE B picture", Plus("10 000 111", "001", "010 0 0 0 0 0000000 1000", "011 000 001"),
       kU, 0, 0, 0, 0, false},
      {"MPPTYPE improved PB", Plus("10 000 111", "001", "010 0 0 0 0 0000000 1000", "010 000 001"),
       kU, 0, 0, 0, 0, false},
      {"MPPTYPE reserved type 111",
       Plus("10 000 111", "001", "010 0 0 0 0 0000000 1000", "111 000 001"), -1, 0, 0, 0, 0, false},
      {"custom 320x240",
       Plus("10 000 111", "001", "110 0 0 0 0 0000000 1000", "000 000 001", custom_320x240), 0, 320,
       240, 0, 10, true},
      {"custom 100x100 refused",
       Plus("10 000 111", "001", "110 0 0 0 0 0000000 1000", "000 000 001",
            "0010 000011000 1 000011001"),
       -1, 0, 0, 0, 0, false},
      {"custom height 0 refused",
       Plus("10 000 111", "001", "110 0 0 0 0 0000000 1000", "000 000 001",
            "0010 001001111 1 000000000"),
       -1, 0, 0, 0, 0, false},
      {"extended PAR skips EPAR",
       Plus("10 000 111", "001", "110 0 0 0 0 0000000 1000", "000 000 001",
            "1111 001001111 1 000111100 11111111 11111111"),
       0, 320, 240, 0, 10, true},
      {"custom clock skips CPCFC and ETR",
       Plus("10 000 111", "001", "010 1 0 0 0 0000000 1000", "000 000 001", "1111 1111 11"), 0, 176,
       144, 0, 10, true},
      {"PEI 1 skips PSUPP bytes",
       Plus().substr(0, Plus().size() - 1) + StripBlanks("1 11111111 1 11111111 0"), 0, 176, 144, 0,
       10, true},
      {"plain QCIF P, quantizer 10", Plain("010", "1 0000"), 0, 176, 144, 1, 10, false},
      {"plain sub-QCIF I", Plain("001", "0 0000"), 0, 128, 96, 0, 10, false},
      {"plain CPM", Plain("010", "1 0000", "01010 1 00 0"), kU, 0, 0, 0, 0, false},
      {"plain 16CIF I", Plain("101", "0 0000"), 0, 1408, 1152, 0, 10, false},
      {"plain UMV", Plain("010", "1 1000"), kU, 0, 0, 0, 0, false},
      {"plain SAC", Plain("010", "1 0100"), kU, 0, 0, 0, 0, false},
      {"plain AP", Plain("010", "1 0010"), kU, 0, 0, 0, 0, false},
      {"plain PB-frames", Plain("010", "1 0001"), kU, 0, 0, 0, 0, false},
      {"bad PSC", "1" + Plus().substr(1), -1, 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    Bytes data = BytesOf(c.bits);
    // Gives a reader that runs on real bits to take, so the position check below can notice it.
    data.push_back(0xFF);  // macroblock data follows
    BitReader r(data);
    PictureHeader out;
    ASSERT_EQ(ReadPictureHeader(r, PictureHeader{}, &out), c.result) << c.what;
    // The zeros in the rows of refused cases are fillers, not expectations.
    if (c.result != 0) continue;
    EXPECT_EQ(out.width, c.width) << c.what;
    EXPECT_EQ(out.height, c.height) << c.what;
    EXPECT_EQ(out.picture_type, c.type) << c.what;
    EXPECT_EQ(out.quantizer, c.quantizer) << c.what;
    EXPECT_EQ(out.extended_type, c.extended) << c.what;
    EXPECT_EQ(out.temporal_reference, 3) << c.what;
    // The text has no blanks left, so its length is the header's length in bits.
    EXPECT_EQ(r.position(), c.bits.size()) << c.what;
  }
}

TEST(PictureHeader, UfepZeroKeepsThePreviousPicturesSize) {
  // With UFEP 000 the OPPTYPE field is absent, hence the empty string. The leading 001 of MPPTYPE
  // makes this a P picture.
  const std::string bits = Plus("10 000 111", "000", "", "001 000 001");
  Bytes data = BytesOf(bits);
  data.push_back(0xFF);

  PictureHeader previous;
  {
    // A custom size is used so that the width and height expected below can come only from
    // previous; the second header has no size fields.
    const Bytes first = Written(Header(320, 240, kPictureIntra, 10));
    BitReader r(first);
    ASSERT_EQ(ReadPictureHeader(r, PictureHeader{}, &previous), 0);
  }
  BitReader r(data);
  PictureHeader out;
  ASSERT_EQ(ReadPictureHeader(r, previous, &out), 0);
  EXPECT_EQ(out.width, 320);
  EXPECT_EQ(out.height, 240);
  EXPECT_EQ(out.picture_type, kPictureInter);
  EXPECT_EQ(out.quantizer, 10);
  EXPECT_EQ(r.position(), bits.size());

  BitReader without(data);
  EXPECT_EQ(ReadPictureHeader(without, PictureHeader{}, &out), -1)
      << "no earlier picture to take a size from";
}

TEST(PictureHeader, TruncatedHeadersAreRefusedWithoutOverReading) {
  for (const PictureHeader& h :
       {Header(176, 144, kPictureInter, 7), Header(320, 240, kPictureIntra, 7)}) {
    const Bytes full = Written(h);
    // Even the longest cuts lose header bits, not just padding: 9 bytes hold 72 of 75 bits, and 12
    // bytes hold 96 of 98. So -1 is right for each length, down to the empty one.
    for (size_t n = 0; n < full.size(); ++n) {
      const Bytes cut(full.begin(),
                      full.begin() + static_cast<std::ptrdiff_t>(n));  // exact-size block
      BitReader r(cut);
      PictureHeader out;
      EXPECT_EQ(ReadPictureHeader(r, PictureHeader{}, &out), -1)
          << h.width << " cut to " << n << " bytes";
    }
  }
}

TEST(PictureHeader, WholePicturesOfTheSimplestKinds) {
  // A QCIF P picture whose 99 macroblocks are all not coded: header and 99 COD bits = 174 bits.
  Bytes out(64, 0);
  BitWriter w(out);
  ASSERT_TRUE(WritePictureHeader(w, Header(176, 144, kPictureInter, 10)));
  for (int i = 0; i < 99; ++i) WriteNotCodedMacroblock(w);
  // 174 bits need 22 bytes, with two padding zeros at the end, so the last byte is 1111 1100, or
  // 0xFC.
  ASSERT_EQ(w.Finish(), 22);
  EXPECT_EQ(out[19], 0xFF);
  EXPECT_EQ(out[20], 0xFF);
  EXPECT_EQ(out[21], 0xFC);

  // A uniform mid-grey QCIF I picture: per macroblock MCBPC 1, CBPY 0011 and six INTRADC 255.
  Bytes grey(1024, 0);
  BitWriter g(grey);
  ASSERT_TRUE(WritePictureHeader(g, Header(176, 144, kPictureIntra, 10)));
  for (int i = 0; i < 99; ++i) {
    WriteIntraMacroblockHeader(g, false, 0);
    for (int b = 0; b < 6; ++b) WriteIntraDc(g, 128);
  }
  // 53 is 1 + 4 + 6 * 8 bits per macroblock. The total of 5322 bits is 665.25 bytes, rounded up to
  // 666.
  EXPECT_EQ(g.bit_count(), 75u + 99u * 53u);
  EXPECT_EQ(g.Finish(), 666);
}

TEST(PictureHeader, MaxPictureBytesHoldsTheLongestMacroblock) {
  // Every block with all 64 levels escaped, the longest MCBPC and MVD codes: the bound must hold
  // it.
  const size_t bound = MaxPictureBytes(16, 16);
  Bytes out(bound, 0);
  BitWriter w(out);
  ASSERT_TRUE(WritePictureHeader(w, Header(16, 16, kPictureInter, 2)));
  // 63 has all six block bits set, which matches the six coefficient blocks written below.
  WriteInterMacroblockHeader(w, 63, 32, -32);
  int16_t block[64];
  // With no zero among the levels there are no runs to merge, so each of the 64 positions costs a
  // code of its own.
  for (int16_t& v : block) v = -127;
  for (int b = 0; b < 6; ++b) ASSERT_TRUE(WriteBlockCoefficients(w, block, 0));
  EXPECT_GT(w.Finish(), 0) << "the worst case overflowed a buffer of MaxPictureBytes";
  // Six blocks of 64 escapes at 22 bits make 1056 bytes, so a limit of 1100 leaves little beyond
  // the headers.
  EXPECT_LT(bound, 1100u) << "the bound should stay near one macroblock's worst case";
}

}  // namespace
}  // namespace halv::codec
