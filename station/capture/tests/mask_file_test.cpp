/*
 * Checks that a motion mask survives the trip to an 8-bit bitmap image and back, first in memory
 * and then through a file. The tests share one small sample mask: its serialized bytes are checked
 * field by field, then copied and damaged to see that parsing refuses them. The disk tests put the
 * same bytes in a temporary folder and vary the size passed to the reader, which must agree with
 * what the header and the file hold.
 */
#include "station/capture/mask_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/byte_order.h"
#include "testing/temp_dir.h"

using namespace halv;
using Bytes = std::vector<uint8_t>;

namespace {

// A 13 x 5 mask (stride 16) with a few unwatched pixels.
MotionMask SampleMask() {
  // Dereferencing without a check relies on 13 x 5 being an accepted size. Pixels start at 255;
  // clearing two opposite corners and the middle makes a flipped row order visible.
  MotionMask mask = *MakeMotionMask(13, 5);
  mask.Set(0, 0, 0);
  mask.Set(12, 4, 0);
  mask.Set(6, 2, 0);
  return mask;
}

Bytes SampleFile() { return SerializeMaskFile(SampleMask()); }

std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(MaskFile, WritesTheDibLayoutAndReadsItBack) {
  const MotionMask mask = SampleMask();
  const Bytes file = SerializeMaskFile(mask);
  // 40 bytes of header and 256 palette entries of 4 bytes make 1064; a row of 13 pixels is padded
  // to 16.
  ASSERT_EQ(file.size(), 1064u + 16 * 5);
  EXPECT_EQ(GetU32(file.data() + 0), 40u);
  EXPECT_EQ(GetI32(file.data() + 4), 13);
  EXPECT_EQ(GetI32(file.data() + 8), 5);
  EXPECT_EQ(GetU16(file.data() + 12), 1u);
  EXPECT_EQ(GetU16(file.data() + 14), 8u);
  EXPECT_EQ(GetU32(file.data() + 16), 0u);
  // The image size counts the padding: 16 * 5 = 80, not 13 * 5 = 65.
  EXPECT_EQ(GetU32(file.data() + 20), 80u);
  EXPECT_EQ(GetU32(file.data() + 32), 256u);
  // Grey palette: entry i is (i, i, i, 0).
  for (size_t i : {size_t{0}, size_t{1}, size_t{128}, size_t{255}}) {
    const uint8_t* e = file.data() + 40 + 4 * i;
    EXPECT_EQ(e[0], i);
    EXPECT_EQ(e[1], i);
    EXPECT_EQ(e[2], i);
    EXPECT_EQ(e[3], 0);
  }
  // Rows bottom-up, padding zero: pixel (12, 4) is the last pixel of the last row.
  EXPECT_EQ(file[1064 + 0], 0);
  EXPECT_EQ(file[1064 + 1], 255);
  EXPECT_EQ(file[1064 + 13], 0);  // padding
  // Mask row 4 is also the fifth row in the file, so its pixel 12 is byte 4 * 16 + 12 = 76 of the
  // pixel data.
  EXPECT_EQ(file[1064 + 4 * 16 + 12], 0);

  const auto back = ParseMaskFile(file);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, mask);
}

TEST(MaskFile, ClrUsedZeroMeansTheSameFullPalette) {
  Bytes file = SampleFile();
  // Only the count at offset 32 changes; the 1024 palette bytes stay, so the pixels still begin at
  // 1064.
  PutU32(file.data() + 32, 0);
  const auto mask = ParseMaskFile(file);
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->bits, SampleMask().bits);
}

TEST(MaskFile, RefusesShortDamagedAndHostileFiles) {
  struct Damage {
    const char* what;
    void (*apply)(Bytes&);
  };
  const Damage cases[] = {
      {"empty", [](Bytes& b) { b.clear(); }},
      {"shorter than a header", [](Bytes& b) { b.resize(39); }},
      {"header only", [](Bytes& b) { b.resize(40); }},
      {"one byte short", [](Bytes& b) { b.pop_back(); }},
      {"one byte long", [](Bytes& b) { b.push_back(0); }},
      {"biSize 41", [](Bytes& b) { PutU32(b.data(), 41); }},
      {"4 bits", [](Bytes& b) { PutU16(b.data() + 14, 4); }},
      {"24 bits", [](Bytes& b) { PutU16(b.data() + 14, 24); }},
      {"compressed", [](Bytes& b) { PutU32(b.data() + 16, 1); }},
      {"width 0", [](Bytes& b) { PutI32(b.data() + 4, 0); }},
      {"negative width", [](Bytes& b) { PutI32(b.data() + 4, -13); }},
      {"top-down", [](Bytes& b) { PutI32(b.data() + 8, -5); }},
      {"huge sides",
       [](Bytes& b) {
         // The product of the sides is 2^60, whose low 32 bits are 0, so a size check in 32-bit
         // arithmetic would be fooled.
         PutI32(b.data() + 4, 0x40000000);
         PutI32(b.data() + 8, 0x40000000);
       }},
      {"image size off by one", [](Bytes& b) { PutU32(b.data() + 20, 81); }},
      {"image size matching a taller mask",
       [](Bytes& b) {
         // Height 6 and 16 * 6 = 96 agree with each other, but the file still holds just 80 pixel
         // bytes.
         PutI32(b.data() + 8, 6);
         PutU32(b.data() + 20, 96);
       }},
      {"palette of 255", [](Bytes& b) { PutU32(b.data() + 32, 255); }},
  };
  for (const Damage& d : cases) {
    // A new copy for each case keeps one damage from hiding behind another.
    Bytes file = SampleFile();
    d.apply(file);
    EXPECT_FALSE(ParseMaskFile(file)) << d.what;
  }
}

TEST(MaskFile, MakesOnlyMasksOfSaneSides) {
  EXPECT_FALSE(MakeMotionMask(0, 5));
  EXPECT_FALSE(MakeMotionMask(5, -1));
  EXPECT_FALSE(MakeMotionMask(kMaxMaskSide + 1, 1));
  const auto zeros = MakeMotionMask(3, 2, 0);
  ASSERT_TRUE(zeros);
  // 3 pixels pad to 4 bytes, times 2 rows gives 8.
  EXPECT_EQ(zeros->bits, Bytes(8, 0));
  // A mask that does not hold its rows is not written.
  MotionMask broken = SampleMask();
  broken.bits.pop_back();
  EXPECT_TRUE(SerializeMaskFile(broken).empty());
}

class MaskFileOnDisk : public ::testing::Test {
 protected:
  std::filesystem::path Write(const Bytes& bytes) {
    const auto path = dir_ / "Mask.Dat";
    // EXPECT rather than ASSERT, as a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(halv::testing::WriteFileBytes(path, AsString(bytes)));
    return path;
  }
  halv::testing::TempDir dir_;
};

TEST_F(MaskFileOnDisk, WritesAndReadsTheFile) {
  const auto path = dir_ / "Mask.Dat";
  const size_t written = WriteMaskFile(path, SampleMask());
  EXPECT_EQ(written, 1064u + 80);
  EXPECT_EQ(halv::testing::ReadFileBytes(path), AsString(SampleFile()));
  const auto mask = ReadMaskFile(path, static_cast<int64_t>(written));
  ASSERT_TRUE(mask);
  EXPECT_EQ(*mask, SampleMask());
}

TEST_F(MaskFileOnDisk, ReadsNoMoreThanTheSettingsSay) {
  // Bytes behind the declared size are never read, as the settings name the mask's length.
  Bytes file = SampleFile();
  file.insert(file.end(), 100, 0xEE);
  const auto path = Write(file);
  // ParseMaskFile refuses even one extra byte, so this passes only because the read stops at the
  // declared 1144.
  EXPECT_TRUE(ReadMaskFile(path, 1064 + 80));
}

TEST_F(MaskFileOnDisk, RefusesSizesThatDisagree) {
  const auto path = Write(SampleFile());
  // The file itself is good, so the declared size alone causes each refusal: 1064 leaves out the
  // rows, 79 and 81 miss by one byte, and 96 would fit a sixth row.
  const int64_t sizes[] = {
      0, -1, 40, 1064, 1064 + 79, 1064 + 81, 1064 + 96, INT64_C(0x7fffffff), INT64_MAX};
  for (int64_t declared : sizes) EXPECT_FALSE(ReadMaskFile(path, declared)) << declared;
}

TEST_F(MaskFileOnDisk, RefusesAFileShorterThanDeclared) {
  Bytes file = SampleFile();
  file.resize(file.size() - 10);
  const auto path = Write(file);
  EXPECT_FALSE(ReadMaskFile(path, 1064 + 80));
}

TEST_F(MaskFileOnDisk, RefusesWhatIsNoFile) {
  EXPECT_FALSE(ReadMaskFile(dir_ / "missing.Dat", 1064 + 80));
  // A folder exists at this path, so checking for existence alone would not be enough.
  EXPECT_FALSE(ReadMaskFile(dir_.path(), 1064 + 80));
  // The missing parent folder is not created; a result of 0 reports the failure.
  EXPECT_EQ(WriteMaskFile(dir_ / "no-such-folder" / "Mask.Dat", SampleMask()), 0u);
}

}  // namespace
