/*
 * Checks how CDib reads, holds and writes BMP pictures, using files built byte by byte from
 * BmpFields and a temporary folder. Saved files are compared with expected bytes, loaded back, and
 * decoded by FFmpeg where it is installed, so that a mistake shared by Save and Load would still
 * show. Loading is tried with legal but unusual headers, which must end in the same block, and
 * with broken ones, which must be refused. Rows in a block are bottom-up and padded to 4 bytes,
 * whichever way the source stored them.
 */
#include "common/dib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/tests/bmp_fixture.h"
#include "testing/decoded_image.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using halv::BitmapInfoHeader;
using halv::testing::AsBytes;
using halv::testing::AsString;
using halv::testing::BmpFields;
using halv::testing::BuildBmp;
using halv::testing::Bytes;
using halv::testing::DecodeImageWithFfmpeg;
using halv::testing::Dib2x2;
using halv::testing::kBlue;
using halv::testing::kGreen;
using halv::testing::kRed;
using halv::testing::kRows2x2;
using halv::testing::kWhite;
using halv::testing::ReadFileBytes;
using halv::testing::RgbPixel;
using halv::testing::TempDir;
using halv::testing::WriteFileBytes;

// GoogleTest makes a new fixture object for each test, so each one gets its own folder and no
// files from another.
class DibTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(DibTest, TwentyFourBitRoundTripIsExact) {
  // 3x2: 9 bytes of pixels padded to a stride of 12.
  BitmapInfoHeader h;
  h.biWidth = 3;
  h.biHeight = 2;
  h.biBitCount = 24;
  h.biSizeImage = 24;
  Bytes rows(24);
  // Bytes 9 to 11 of each 12-byte row are padding and stay 0; the others get distinct values, so a
  // shifted or swapped row is noticed.
  for (size_t i = 0; i < rows.size(); ++i)
    rows[i] = (i % 12) < 9 ? static_cast<uint8_t>(i * 7 + 1) : 0;
  const CDib dib(h, rows);
  ASSERT_EQ(dib.Width(), 3);
  ASSERT_EQ(dib.Height(), 2);

  // An older, longer file must not leave its tail behind the new one.
  const fs::path file = dir_ / "snap.bmp";
  // 500 bytes are far more than the 78 of the new file, so a save that overwrote without
  // shortening would leave some of them at the end.
  ASSERT_TRUE(WriteFileBytes(file, std::string(500, 'z')));
  ASSERT_EQ(dib.Save(file), 1);

  // The file header in little-endian order: 78 is the total size, 14 + 40 + 24, and 54 is where
  // the rows start, right after the two headers.
  Bytes expected = {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
  expected.resize(54);
  h.Store(expected.data() + 14);
  expected.insert(expected.end(), rows.begin(), rows.end());
  EXPECT_EQ(AsBytes(ReadFileBytes(file)), expected);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1)
      << "no temporary file left behind";

  // A missing folder is not created; the save reports failure.
  EXPECT_EQ(dib.Save(dir_ / "missing" / "snap.bmp"), 0);

  CDib back;
  ASSERT_EQ(back.Load(file), 1);
  EXPECT_EQ(back.Width(), 3);
  EXPECT_EQ(back.Height(), 2);
  // Compares the complete blocks, so the header fields have to survive the round trip along with
  // the pixels.
  EXPECT_TRUE(std::ranges::equal(back.Block(), dib.Block()));
}

// The colour of a fixture constant (0xAARRGGBB) as a decoder gives it.
RgbPixel FromArgb(uint32_t argb) {
  // The casts keep the low 8 bits of each shifted value, which picks out one channel and drops the
  // alpha byte.
  return {static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8),
          static_cast<uint8_t>(argb)};
}

// Another reader (FFmpeg's BMP decoder) must see the pixels we meant.
TEST_F(DibTest, SavedFilesReadBackInFfmpeg) {
  // Looked up once at the start, because saving and the byte checks at the end still run without
  // FFmpeg. GTEST_SKIP leaves the test, so it has to come last.
  const bool can_decode = halv::testing::FfmpegOnPath();
  BitmapInfoHeader h8;
  h8.biWidth = 3;
  h8.biHeight = 2;
  h8.biBitCount = 8;
  h8.biClrUsed = 3;
  // Palette: 0 red, 1 green, 2 blue (B, G, R, 0); rows bottom-up, stride 4.
  const Bytes palette = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0};
  // The fourth byte of each row is padding. The first row is the lowest one: indices 2, 1, 0 are
  // blue, green and red, which is the second row in the expected picture.
  const Bytes rows8 = {2, 1, 0, 0, 0, 0, 1, 0};
  BmpFields fields8{
      .width = 3, .height = 2, .bits = 8, .clrUsed = 3, .palette = palette, .rows = rows8};
  auto block8 = CDib::ParseBmp(BuildBmp(fields8));
  ASSERT_TRUE(block8);
  CDib indexed;
  ASSERT_TRUE(WriteFileBytes(dir_ / "in8.bmp", AsString(BuildBmp(fields8))));
  ASSERT_EQ(indexed.Load(dir_ / "in8.bmp"), 1);

  struct Case {
    const char* name;
    CDib dib;
    std::vector<std::vector<uint32_t>> topDown;
  };
  // The 8-bit picture must stay last, since both cases write the same file and the checks after
  // the loop read what the last one left.
  const Case cases[] = {
      {"24 bits", Dib2x2(), {{kRed, kWhite}, {kBlue, kGreen}}},
      {"8 bits with palette", indexed, {{kRed, kRed, kGreen}, {kBlue, kGreen, kRed}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / "out.bmp";
    ASSERT_EQ(c.dib.Save(file), 1);
    if (!can_decode) continue;
    std::string error;
    const auto image = DecodeImageWithFfmpeg(file, &error);
    ASSERT_TRUE(image) << error;
    ASSERT_EQ(image->height, static_cast<int>(c.topDown.size()));
    ASSERT_EQ(image->width, static_cast<int>(c.topDown[0].size()));
    for (int y = 0; y < image->height; ++y)
      for (int x = 0; x < image->width; ++x)
        EXPECT_EQ(image->At(x, y), FromArgb(c.topDown[y][x])) << x << "," << y;
  }
  // The 8-bit file carries its palette and says where the rows start.
  const Bytes saved = AsBytes(ReadFileBytes(dir_ / "out.bmp"));
  // Offset 10 holds the start of the rows: 14 bytes of file header, 40 of info header and 3
  // colours of 4 bytes make 66. Offset 2 holds the file size.
  EXPECT_EQ(halv::GetU32(saved.data() + 10), 14u + 40 + 12);
  EXPECT_EQ(halv::GetU32(saved.data() + 2), saved.size());
  if (!can_decode) GTEST_SKIP() << "ffmpeg and ffprobe are needed to read the files back";
}

TEST_F(DibTest, PaletteSizeFollowsDepthAndColoursUsed) {
  struct Case {
    uint16_t bits;
    uint32_t clrUsed;
    size_t palette;
  };
  // At 8 bits a colour count of 0 stands for the full 256, hence 1024 bytes, while a count of 2
  // needs only 8. At 24 bits a count of 5 must not make the loader look for a palette.
  const Case cases[] = {{8, 0, 1024}, {8, 2, 8},  {8, 256, 1024},
                        {16, 0, 0},   {24, 5, 0}, {32, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bits << " bits, " << c.clrUsed << " colours");
    BmpFields s{.width = 4, .height = 1, .bits = c.bits, .clrUsed = c.clrUsed};
    // Palette and rows get different fill bytes, so a boundary placed wrongly would let 0x40 turn
    // up among the row bytes.
    s.palette.assign(c.palette, 0x40);
    s.rows.assign(halv::DibStride(4, c.bits), 0x11);
    CDib dib;
    ASSERT_TRUE(WriteFileBytes(dir_ / "p.bmp", AsString(BuildBmp(s))));
    ASSERT_EQ(dib.Load(dir_ / "p.bmp"), 1);
    EXPECT_EQ(dib.Palette().size(), c.palette);
    EXPECT_EQ(dib.Bits().size(), halv::DibStride(4, c.bits));
    EXPECT_TRUE(std::ranges::all_of(dib.Bits(), [](uint8_t b) { return b == 0x11; }));
  }
}

// Odd but legal headers: biSizeImage 0, a longer (V5) header, top-down rows.
TEST_F(DibTest, LegalVariantsLoadIntoTheSameBlock) {
  const CDib reference = Dib2x2();
  // The rows are 8 bytes each, so exchanging the two halves gives the same picture stored top row
  // first.
  Bytes topDownRows(kRows2x2.begin() + 8, kRows2x2.end());
  topDownRows.insert(topDownRows.end(), kRows2x2.begin(), kRows2x2.begin() + 8);
  struct Case {
    const char* name;
    BmpFields fields;
  };
  // A size field of 0 and one of 100000 must lead to the same block, so the row size has to come
  // from width, height and depth. In the last case the 24 bytes after the 16 needed are dropped.
  const Case cases[] = {
      {"size image 0", {.sizeImage = 0, .rows = kRows2x2}},
      {"size image too large", {.sizeImage = 100000, .rows = kRows2x2}},
      {"V5 header", {.headerSize = 124, .rows = kRows2x2}},
      {"top-down", {.height = -2, .rows = topDownRows}},
      {"trailing bytes",
       {.rows =
            [] {
              Bytes r = kRows2x2;
              r.resize(40, 9);
              return r;
            }()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / "v.bmp";
    ASSERT_TRUE(WriteFileBytes(file, AsString(BuildBmp(c.fields))));
    CDib dib;
    ASSERT_EQ(dib.Load(file), 1);
    EXPECT_EQ(dib.Height(), 2);
    EXPECT_TRUE(std::ranges::equal(dib.Block(), reference.Block()));
  }
}

TEST_F(DibTest, RefusedFilesLeaveTheOldPicture) {
  const Bytes rows8(4 * 2);
  struct Case {
    const char* name;
    Bytes file;
  };
  // Starts from a 2 x 2 file with sound rows and applies just the change under test, so a refusal
  // can be put down to that change.
  auto spoil = [](auto change) {
    BmpFields s{.rows = kRows2x2};
    change(s);
    return BuildBmp(s);
  };
  const Case cases[] = {
      {"empty file", {}},
      {"no BM", spoil([](BmpFields& s) {
         s.magic[0] = 'M';
         s.magic[1] = 'B';
       })},
      {"file header only",
       [] {
         Bytes b = BuildBmp({.rows = kRows2x2});
         b.resize(14);
         return b;
       }()},
      {"header cut short",
       [] {
         Bytes b = BuildBmp({.rows = kRows2x2});
         // Cuts the file 26 bytes into the 40-byte info header.
         b.resize(40);
         return b;
       }()},
      {"RLE8", spoil([](BmpFields& s) {
         s.compression = 1;
         s.bits = 8;
       })},
      {"bit fields", spoil([](BmpFields& s) {
         s.compression = 3;
         s.bits = 32;
       })},
      {"1 bit", spoil([](BmpFields& s) { s.bits = 1; })},
      {"4 bits", spoil([](BmpFields& s) {
         s.bits = 4;
         s.palette.assign(64, 0);
       })},
      {"15 bits", spoil([](BmpFields& s) { s.bits = 15; })},
      {"row one byte short",
       [] {
         Bytes b = BuildBmp({.rows = kRows2x2});
         b.pop_back();
         return b;
       }()},
      {"palette missing", spoil([](BmpFields& s) { s.bits = 8; })},
      {"header size 39", spoil([](BmpFields& s) { s.headerSize = 39; })},
      {"header size huge", spoil([](BmpFields& s) { s.headerSize = 0xFFFFFFF0u; })},
      {"width 0", spoil([](BmpFields& s) { s.width = 0; })},
      {"width negative", spoil([](BmpFields& s) { s.width = -2; })},
      {"width 16385", spoil([](BmpFields& s) { s.width = 16385; })},
      {"height 0", spoil([](BmpFields& s) { s.height = 0; })},
      {"height huge", spoil([](BmpFields& s) { s.height = 0x7FFFFFFF; })},
      {"height most negative", spoil([](BmpFields& s) { s.height = INT32_MIN; })},
      {"too many colours", spoil([](BmpFields& s) {
         s.bits = 8;
         // Times 4 bytes per colour this is exactly 2^32, which becomes 0 in 32-bit arithmetic.
         // The count must be checked before it is multiplied, or the palette would seem to need no
         // space.
         s.clrUsed = 0x40000000;
         s.rows.assign(8, 0);
       })},
      {"257 colours", spoil([](BmpFields& s) {
         s.bits = 8;
         s.clrUsed = 257;
         // The palette is supplied in full, so the refusal must come from the count being above
         // 256 and not from missing bytes.
         s.palette.assign(257 * 4, 0);
         s.rows.assign(8, 0);
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(CDib::ParseBmp(c.file));
    const fs::path file = dir_ / "bad.bmp";
    ASSERT_TRUE(WriteFileBytes(file, AsString(c.file)));
    // Starts with a picture already loaded, to see what a failed load does to it.
    CDib dib = Dib2x2();
    const Bytes before(dib.Block().begin(), dib.Block().end());
    EXPECT_EQ(dib.Load(file), 0);
    // After a failed load the size reads as 0 x 0 while the old block is still there. Callers
    // should go by the return value or the size, as the block alone does not show the failure.
    EXPECT_EQ(dib.Width(), 0);
    EXPECT_EQ(dib.Height(), 0);
    EXPECT_TRUE(std::ranges::equal(dib.Block(), before));
  }
  CDib dib;
  EXPECT_EQ(dib.Load(dir_ / "missing.bmp"), 0);
  EXPECT_EQ(dib.Load(dir_.path()), 0) << "a folder";
}

TEST_F(DibTest, EmptyDibSavesNothing) {
  const CDib dib;
  EXPECT_EQ(dib.Save(dir_ / "none.bmp"), 0);
  EXPECT_FALSE(fs::exists(dir_ / "none.bmp"));
  // An object without a picture also gives no file bytes, so there is no bare header that could be
  // mistaken for a BMP.
  EXPECT_TRUE(dib.ToBmp().empty());
}

TEST(DibConstruct, HeaderAndBitsMakeABottomUpBlock) {
  BitmapInfoHeader h;
  h.biWidth = 2;
  h.biHeight = -2;  // a top-down frame
  h.biBitCount = 24;
  Bytes topDown(kRows2x2.begin() + 8, kRows2x2.end());
  topDown.insert(topDown.end(), kRows2x2.begin(), kRows2x2.begin() + 8);
  const CDib flipped(h, topDown);
  EXPECT_EQ(flipped.Height(), 2);
  // The constructor turns a top-down frame around and reports a positive height, so code that uses
  // the block never has to handle both row orders.
  EXPECT_TRUE(std::ranges::equal(flipped.Bits(), kRows2x2));
  // The size field was not set above; it is worked out as a stride of 8 times 2 rows.
  EXPECT_EQ(flipped.Header()->biSizeImage, 16u);

  // Fewer bits than the header describes: the rest is black, nothing is read past the span.
  h.biHeight = 2;
  const CDib shortBits(h, std::span(kRows2x2).first(5));
  // The block still has the full 16 bytes that the header calls for, with the 11 that were not
  // supplied set to 0.
  ASSERT_EQ(shortBits.Bits().size(), 16u);
  EXPECT_TRUE(std::ranges::equal(shortBits.Bits().first(5), std::span(kRows2x2).first(5)));
  EXPECT_TRUE(std::ranges::all_of(shortBits.Bits().subspan(5), [](uint8_t b) { return b == 0; }));
}

}  // namespace
