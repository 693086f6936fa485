/*
 * Runs the snapshot functions on small generated pictures and compares files, names and bytes with
 * values worked out by hand. The save tests write into a temporary directory and look at three
 * results together: the return value, the name string that the call may rewrite, and what the
 * directory holds afterwards. Tests that expect a particular time stamp create a UtcTime before
 * the first call. The resize tests use pictures whose bytes are numbered by position, and the mask
 * tests check both the contents of the returned span and whose memory it points to.
 */
#include "common/snapshot.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/dib.h"
#include "common/tests/test_picture.h"
#include "testing/decoded_image.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;
using halv::BitmapInfoHeader;
using halv::testing::MakePicture;
using halv::testing::Picture;
using halv::testing::PixelOffset;
using halv::testing::Rgb;
using halv::testing::TempDir;

namespace {

// Local time is UTC for the test, so names made from a time are known.
class UtcTime {
 public:
  // env_ is initialised before the constructor body runs, so tzset() reads TZ after it has been
  // changed. Without the tzset() call, the C library could go on using a zone it had read earlier.
  UtcTime() : env_("TZ", "UTC") { ::tzset(); }
  ~UtcTime() { ::tzset(); }
  UtcTime(const UtcTime&) = delete;
  UtcTime& operator=(const UtcTime&) = delete;

 private:
  halv::testing::ScopedEnv env_;
};

// The order of directory entries is unspecified, so compare the whole result only when at most one
// file is expected. A missing directory makes the iterator throw.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  return names;
}

constexpr std::time_t kApril2006 = 1143849600;  // 2006-04-01 00:00:00 UTC

// The three channels grow at different rates, so swapped channels or axes change the bytes. The
// mask with 255 wraps large values instead of letting them leave the byte range.
Picture Gradient(int w, int h, int bitCount) {
  return MakePicture(w, h, bitCount, [](int x, int y) {
    return Rgb{(x * 9) & 255, (y * 5) & 255, (x + y) & 255};
  });
}

TEST(SnapshotNameTest, IsTheLocalTimeStamp) {
  UtcTime utc;
  EXPECT_EQ(halv::SnapshotName(kApril2006, ".jpg"), "20060401-000000.jpg");
  // The offset is 13 h 5 min 9 s, which gives 130509. Three different fields show a swapped order,
  // and the single digits 5 and 9 show a missing leading zero.
  EXPECT_EQ(halv::SnapshotName(kApril2006 + 13 * 3600 + 5 * 60 + 9, ".bmp"), "20060401-130509.bmp");
}

TEST(SaveDibAsBmpTest, WritesThePictureUnderItsName) {
  UtcTime utc;
  TempDir dir;
  const auto pic = Gradient(7, 5, 24);
  struct Case {
    std::string folder;
    // When true, the name is made from the time and replaces the one passed in. When false, the
    // caller's name is used and must come back unchanged.
    bool timestamp;
    std::string name, expected;
  };
  const Case cases[] = {
      {dir.str(), true, "ignored", "20060401-000000.bmp"},
      {dir.str() + "/", false, "mine.bmp", "mine.bmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // The save call takes the name as an in/out argument, so it gets a copy and the table stays
    // const.
    std::string name = c.name;
    ASSERT_EQ(SaveDibAsBmp(pic.header, pic.bits, kApril2006, c.folder, name, c.timestamp), 1);
    EXPECT_EQ(name, c.expected);
    CDib loaded;
    ASSERT_EQ(loaded.Load(dir / c.expected), 1);
    EXPECT_EQ(loaded.Width(), 7);
    EXPECT_EQ(loaded.Height(), 5);
    const auto bits = loaded.Bits();
    // This compares the row padding too: 7 pixels take 21 bytes in a stride of 24, and the 3 junk
    // bytes after them must survive saving and loading.
    EXPECT_EQ(std::vector<uint8_t>(bits.begin(), bits.end()), pic.bits);
  }
}

TEST(SaveDibAsBmpTest, ReportsFailureAndWritesNothing) {
  TempDir dir;
  const auto pic = Gradient(4, 4, 24);
  auto shortBits = pic.bits;
  // One byte less than the 48 that 4 rows of 12 bytes need, the smallest shortage there can be.
  shortBits.pop_back();
  BitmapInfoHeader fourBit = pic.header;
  // At 4 bits the picture needs just 16 bytes, so the 48 supplied are plenty and the depth is the
  // reason for refusal, not the length.
  fourBit.biBitCount = 4;
  struct Case {
    const char* what;
    BitmapInfoHeader header;
    std::vector<uint8_t> bits;
    std::optional<std::time_t> time;
    std::string folder;
    bool timestamp;
  };
  const Case cases[] = {
      {"missing folder", pic.header, pic.bits, kApril2006, dir.str() + "/missing", true},
      {"no folder", pic.header, pic.bits, kApril2006, "", true},
      {"timestamp without time", pic.header, pic.bits, std::nullopt, dir.str(), true},
      {"short bits", pic.header, shortBits, kApril2006, dir.str(), true},
      {"4 bits", fourBit, pic.bits, kApril2006, dir.str(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = "keep.bmp";
    EXPECT_EQ(SaveDibAsBmp(c.header, c.bits, c.time, c.folder, name, c.timestamp), 0);
    // A failed save must not put the generated name into the caller's string, even when a time
    // stamp was asked for.
    EXPECT_EQ(name, "keep.bmp");
  }
  // With the time stamp off, the name is the caller's, and an empty one leaves nothing to call the
  // file.
  std::string empty;
  EXPECT_EQ(SaveDibAsBmp(pic.header, pic.bits, std::nullopt, dir.str(), empty, false), 0);
  // Checked once after all the failures. It also shows that the "missing" folder was not created
  // on the way, since that would be an entry here.
  EXPECT_TRUE(Names(dir.path()).empty());
}

TEST(SaveDibAsJpegTest, WritesADecodableJpegUnderItsName) {
  UtcTime utc;
  TempDir dir;
  // Top half bright red, bottom half dark blue: an upside-down file fails.
  const auto pic = MakePicture(48, 32, 24, [](int, int y) {
    // The edge at row 16 falls on a JPEG block boundary for both 8 and 16 pixel blocks, so no
    // block mixes the two colours.
    return y < 16 ? Rgb{230, 20, 20} : Rgb{20, 20, 120};
  });
  std::string name = "ignored";
  ASSERT_EQ(SaveDibAsJpeg(pic.header, pic.bits, kApril2006, dir.str(), name, true), 1);
  EXPECT_EQ(name, "20060401-000000.jpg");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{name});  // no BMP, no temporary

  // FFmpeg's JPEG decoder, not the library we encode with, reads it back.
  if (halv::testing::FfmpegOnPath()) {
    std::string error;
    const auto image = halv::testing::DecodeImageWithFfmpeg(dir / name, &error);
    ASSERT_TRUE(image) << error;
    ASSERT_EQ(image->width, 48);
    ASSERT_EQ(image->height, 32);
    // Both samples lie well inside their halves, 12 rows from the edge, where the colour is flat.
    const auto top = image->At(24, 4), bottom = image->At(24, 28);
    // JPEG is lossy, hence the margin of 8. It is far smaller than the 210 between the red values
    // of the two halves, so a flipped picture or swapped red and blue still fails.
    EXPECT_NEAR(top.r, 230, 8);
    EXPECT_NEAR(top.b, 20, 8);
    EXPECT_NEAR(bottom.r, 20, 8);
    EXPECT_NEAR(bottom.b, 120, 8);
  }

  // The caller's name, replacing an older file of that name completely.
  ASSERT_TRUE(halv::testing::WriteFileBytes(dir / "web.jpg", std::string(100000, 'x')));
  std::string mine = "web.jpg";
  // The time is 0 here and must not matter, because the name is the caller's. The old file is
  // 100000 bytes long, far more than this flat picture needs, so a write that did not truncate
  // would leave x characters at the end.
  ASSERT_EQ(SaveDibAsJpeg(pic.header, pic.bits, 0, dir.str() + "/", mine, false), 1);
  EXPECT_EQ(mine, "web.jpg");
  const auto bytes = halv::testing::ReadFileBytes(dir / "web.jpg");
  // Needed before the substr below: on an empty string, size() - 2 would wrap round and substr
  // would throw.
  ASSERT_GT(bytes.size(), 4u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9");  // ends where the JPEG ends
  // The skip stands last so that the checks that need no decoder have already run.
  if (!halv::testing::FfmpegOnPath())
    GTEST_SKIP() << "ffmpeg and ffprobe are needed to read the picture back";
}

TEST(SaveDibAsJpegTest, ReportsFailureAndLeavesNoFile) {
  TempDir dir;
  const auto pic = Gradient(16, 16, 24);
  BitmapInfoHeader compressed = pic.header;
  // Just the compression field differs from a picture that can be saved, so nothing else can cause
  // the refusal.
  compressed.biCompression = 1;
  struct Case {
    const char* what;
    BitmapInfoHeader header;
    std::string folder;
    std::string name;
    bool timestamp;
  };
  const Case cases[] = {
      {"missing folder", pic.header, dir.str() + "/missing", "", true},
      {"no folder", pic.header, "", "", true},
      {"no name", pic.header, dir.str(), "", false},
      {"compressed", compressed, dir.str(), "", true},
      {"folder is a file path", pic.header, dir.str() + "/x.jpg/", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = c.name;
    EXPECT_EQ(SaveDibAsJpeg(c.header, pic.bits, kApril2006, c.folder, name, c.timestamp), 0);
    EXPECT_EQ(name, c.name);
  }
  // Covers temporary files as well: a failed save may leave nothing behind, whatever its name.
  EXPECT_TRUE(Names(dir.path()).empty());
}

// Fills every byte of a picture's rows from its position, so a pixel taken from the wrong place
// shows.
Picture Numbered(int w, int h, int bitCount) {
  Picture pic = MakePicture(w, h, bitCount, [](int, int) { return Rgb{0, 0, 0}; });
  // i * 7 alone repeats every 256 bytes, so a whole-row slip could go unnoticed. Adding i / 251
  // breaks that: byte 0 is 0, but byte 256 is 1792 + 1, which is 1 modulo 256.
  for (size_t i = 0; i < pic.bits.size(); ++i) pic.bits[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return pic;
}

// Pixel (x, row) in memory order of a packed block.
std::span<const uint8_t> PixelAt(std::span<const uint8_t> rows, int width, int bitCount, int x,
                                 int row) {
  // Whole bytes per pixel, so the depth must be 8 or more. Rows count from the start of memory,
  // which is the bottom line of a bottom-up picture, unlike PixelOffset, which counts from the
  // top.
  const size_t p = static_cast<size_t>(bitCount) / 8;
  return rows.subspan(
      static_cast<size_t>(row) * halv::DibStride(width, bitCount) + static_cast<size_t>(x) * p, p);
}

// The four-iterator form of std::equal compares lengths as well, so spans of different sizes are
// unequal rather than read past the end.
bool Same(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// 320 to 80 and 240 to 60 are both exact quarters, so destination pixel (c, r) must equal source
// pixel (4c, 4r) with no rounding involved.
TEST(ResizeDibTest, QuarterSizeTakesEveryFourthPixelOfEveryFourthRow) {
  for (int bitCount : {8, 16, 24, 32}) {
    SCOPED_TRACE(bitCount);
    const auto pic = Numbered(320, 240, bitCount);
    std::vector<uint8_t> out;
    ASSERT_EQ(ResizeDibInto(pic.header, pic.bits, 80, 60, out), 1);
    const auto h = BitmapInfoHeader::Load(out);
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->biSize, 40u);
    EXPECT_EQ(h->biWidth, 80);
    EXPECT_EQ(h->biHeight, 60);
    EXPECT_EQ(h->biBitCount, bitCount);
    const size_t stride = 80u * static_cast<size_t>(bitCount) / 8;
    EXPECT_EQ(h->biSizeImage, stride * 60);
    // An 8-bit result has room for 256 palette entries of 4 bytes, although no palette is passed
    // in. The pixel rows start after it.
    const size_t palette = bitCount == 8 ? 1024 : 0;
    ASSERT_EQ(out.size(), 40 + palette + stride * 60);
    const auto rows = std::span<const uint8_t>(out).subspan(40 + palette);
    for (int r = 0; r < 60; ++r)
      for (int c = 0; c < 80; ++c)
        ASSERT_TRUE(
            Same(PixelAt(rows, 80, bitCount, c, r), PixelAt(pic.bits, 320, bitCount, 4 * c, 4 * r)))
            << c << "," << r;
  }
}

// The step is a fixed-point number with 8 fraction bits, rounded down. For 5 to 3 columns it is 5
// * 256 / 3 = 426, and columns 0, 1, 2 read from 0, 426 / 256 = 1 and 852 / 256 = 3.
TEST(ResizeDibTest, OddSizesPickTheSteppedPixelsAndPadRows) {
  struct Case {
    int fromW, fromH, toW, toH;
    std::vector<int> columns, rows;  // source column of each destination column, same for rows
  };
  const Case cases[] = {
      {5, 3, 3, 2, {0, 1, 3}, {0, 1}},           // steps 426 and 384
      {2, 2, 4, 4, {0, 0, 1, 1}, {0, 0, 1, 1}},  // enlarging repeats pixels
      {352, 1, 320, 1, {}, {0}},                 // 352 -> 320 checked below: never past 351
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fromW);
    // Exactly the rows, so a read past them is caught by the address sanitizer.
    const auto pic = Numbered(c.fromW, c.fromH, 24);
    std::vector<uint8_t> out;
    ASSERT_EQ(ResizeDibInto(pic.header, pic.bits, c.toW, c.toH, out), 1);
    const size_t stride = halv::DibStride(c.toW, 24);
    ASSERT_EQ(out.size(), 40 + stride * static_cast<size_t>(c.toH));
    const auto rows = std::span<const uint8_t>(out).subspan(40);
    for (size_t r = 0; r < c.rows.size(); ++r) {
      for (size_t col = 0; col < c.columns.size(); ++col)
        EXPECT_TRUE(Same(PixelAt(rows, c.toW, 24, static_cast<int>(col), static_cast<int>(r)),
                         PixelAt(pic.bits, c.fromW, 24, c.columns[col], c.rows[r])));
      // Three pixels take 9 bytes of a 12-byte row, so bytes 9 to 11 must be zero, while the
      // source padding holds other values. The other widths fill their rows and skip this loop.
      for (size_t pad = static_cast<size_t>(c.toW) * 3; pad < stride; ++pad)
        EXPECT_EQ(rows[r * stride + pad], 0);
    }
  }
  // 352 -> 320: step 281, so the last column comes from source column 350.
  const auto wide = Numbered(352, 1, 24);
  std::vector<uint8_t> out;
  // 352 * 256 / 320 rounds down to 281, and 319 * 281 = 89639, which divided by 256 gives 350.
  ASSERT_EQ(ResizeDibInto(wide.header, wide.bits, 320, 1, out), 1);
  EXPECT_TRUE(Same(PixelAt(std::span<const uint8_t>(out).subspan(40), 320, 24, 319, 0),
                   PixelAt(wide.bits, 352, 24, 350, 0)));
}

TEST(ResizeDibTest, PackedBlockKeepsItsPalette) {
  const auto pic = Numbered(8, 4, 8);
  BitmapInfoHeader h = pic.header;
  // Two colours in use means the palette is 8 bytes long, not 1024, and the rows follow it
  // directly.
  h.biClrUsed = 2;
  std::vector<uint8_t> block(40);
  h.Store(block.data());
  const std::vector<uint8_t> palette{1, 2, 3, 0, 4, 5, 6, 0};
  block.insert(block.end(), palette.begin(), palette.end());
  block.insert(block.end(), pic.bits.begin(), pic.bits.end());

  std::vector<uint8_t> out;
  ASSERT_EQ(ResizeDib(block, 4, 2, out), 1);
  // Header 40, palette 8, then two rows of 4 bytes. Halving both sides takes source columns 0 and
  // 2, and source rows 0 and 2.
  ASSERT_EQ(out.size(), 40 + 8 + 4 * 2u);
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 40, out.begin() + 48), palette);
  EXPECT_EQ(out[48], pic.bits[0]);
  EXPECT_EQ(out[49], pic.bits[2]);
  EXPECT_EQ(out[52], pic.bits[2 * 8]);  // second row from source row 2

  // The typed form takes the same palette.
  std::vector<uint8_t> typed;
  // The header here comes without the palette behind it, so the palette is passed separately, and
  // the result must match the packed form byte for byte.
  ASSERT_EQ(ResizeDibInto(h, pic.bits, 4, 2, typed, palette), 1);
  EXPECT_EQ(typed, out);
}

TEST(ResizeDibTest, RefusesBadInputAndKeepsTheDestination) {
  const auto pic = Numbered(16, 8, 24);
  auto shortBits = pic.bits;
  shortBits.pop_back();
  BitmapInfoHeader topDown = pic.header;
  topDown.biHeight = -8;
  BitmapInfoHeader hugeWidth = pic.header;
  // At 3 bytes a pixel, one row would be over 3 thousand million bytes, more than a signed 32-bit
  // number holds, so size arithmetic done in int would overflow.
  hugeWidth.biWidth = 1 << 30;
  struct Case {
    const char* what;
    BitmapInfoHeader header;
    std::vector<uint8_t> bits;
    int w, h;
  };
  const Case cases[] = {
      {"short bits", pic.header, shortBits, 8, 4},
      {"top-down", topDown, pic.bits, 8, 4},
      {"huge width", hugeWidth, pic.bits, 8, 4},
      {"zero width", pic.header, pic.bits, 0, 4},
      {"negative height", pic.header, pic.bits, 8, -4},
      {"too large", pic.header, pic.bits, 100000, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Two marker bytes show whether a refused call cleared or resized the destination before it
    // checked its input.
    std::vector<uint8_t> out{9, 9};
    EXPECT_EQ(ResizeDibInto(c.header, c.bits, c.w, c.h, out), 0);
    EXPECT_EQ(out, (std::vector<uint8_t>{9, 9}));
  }
  // Packed blocks whose header or palette runs past the block.
  std::vector<uint8_t> block(40);
  BitmapInfoHeader h = pic.header;
  // The header claims 4000 bytes in a block of 40, so anything located by biSize would lie outside
  // the block.
  h.biSize = 4000;
  h.Store(block.data());
  std::vector<uint8_t> out;
  EXPECT_EQ(ResizeDib(block, 8, 4, out), 0);
  h.biSize = 40;
  h.biBitCount = 8;
  // The largest possible colour count: its size in bytes, times 4, no longer fits in 32 bits and
  // must not wrap to something that looks acceptable.
  h.biClrUsed = 0xffffffff;
  h.Store(block.data());
  EXPECT_EQ(ResizeDib(block, 8, 4, out), 0);
  // One byte short of a complete header.
  EXPECT_EQ(ResizeDib(std::span<const uint8_t>(block).first(39), 8, 4, out), 0);
}

// Mask rows are padded to 4 bytes like any DIB row, so a 5 x 3 mask takes 8 * 3 = 24 bytes.
BitmapInfoHeader MaskHeader(int w, int h) {
  BitmapInfoHeader m;
  m.biWidth = w;
  m.biHeight = h;
  m.biBitCount = 8;
  m.biSizeImage = static_cast<uint32_t>(halv::DibStride(w, 8) * static_cast<size_t>(h));
  return m;
}

// A mask byte of 0 marks an unwatched pixel, and any other value leaves the pixel alone. Opaque
// painting gives full red. Transparent painting clears blue and green and sets red to the
// brightest of the three channels, so (200, 20, 30) becomes (0, 0, 200) and the picture's light
// and dark still show.
TEST(OverlayMaskTest, PaintsUnwatchedPixelsRed) {
  struct Case {
    uint8_t maskByte;
    bool transparent;
    std::vector<uint8_t> bgr, expected;
  };
  const Case cases[] = {
      {0, false, {10, 20, 30}, {0, 0, 255}},  {0, true, {10, 20, 30}, {0, 0, 30}},
      {0, true, {200, 20, 30}, {0, 0, 200}},  {0, true, {10, 90, 30}, {0, 0, 90}},
      {1, false, {10, 20, 30}, {10, 20, 30}}, {255, true, {10, 20, 30}, {10, 20, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.maskByte) * 2 + c.transparent);
    const auto pic = MakePicture(1, 1, 24, [&](int, int) {
      return Rgb{c.bgr[2], c.bgr[1], c.bgr[0]};
    });
    const auto maskHeader = MaskHeader(1, 1);
    // One mask pixel and three padding bytes, since the row is 4 bytes long.
    const std::vector<uint8_t> mask{c.maskByte, 0, 0, 0};
    std::vector<uint8_t> work;
    const auto shown = OverlayMask(&pic.header, pic.bits, &maskHeader, mask, work, c.transparent);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(shown.begin(), shown.begin() + 3), c.expected);
    EXPECT_EQ(pic.bits[0], c.bgr[0]);  // the picture itself is untouched
  }
}

TEST(OverlayMaskTest, FollowsBothStridesAndStaysInsideASmallerMask) {
  // 5 x 3 picture (stride 16) and a mask of its own stride 8: unwatched where x == y (rows in
  // memory order), plus a 2 x 2 mask that leaves the rest of the picture alone.
  const auto pic = MakePicture(5, 3, 24, [](int x, int y) { return Rgb{x * 40, y * 60, 77}; });
  struct Case {
    int maskW, maskH;
    std::function<bool(int, int)> unwatched;  // (x, row)
  };
  const Case cases[] = {
      {5, 3, [](int x, int row) { return x == row; }},
      {2, 2, [](int x, int row) { return x < 2 && row < 2; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maskW);
    const auto maskHeader = MaskHeader(c.maskW, c.maskH);
    // Mask padding must not be read as pixels. With a wrong stride these bytes would land on real
    // pixels and count as watched.
    std::vector<uint8_t> mask(maskHeader.biSizeImage, 0xcc);  // padding junk, non-zero
    const size_t maskStride = halv::DibStride(c.maskW, 8);
    for (int row = 0; row < c.maskH; ++row)
      for (int x = 0; x < c.maskW; ++x)
        mask[static_cast<size_t>(row) * maskStride + static_cast<size_t>(x)] =
            c.unwatched(x, row) ? 0 : 1;
    std::vector<uint8_t> work;
    const auto shown = OverlayMask(&pic.header, pic.bits, &maskHeader, mask, work, false);
    ASSERT_EQ(shown.size(), pic.bits.size());
    for (size_t i = 0; i < pic.bits.size(); ++i) {
      // Turns a byte index back into a pixel: byte 21 is in row 1, offset 5, so x is 1 and the
      // channel is 2, red. As x equals the row, the first case expects 255 there.
      const int row = static_cast<int>(i / 16), x = static_cast<int>(i % 16) / 3;
      // Five pixels fill bytes 0 to 14 of a 16-byte row. Byte 15 is padding and must come through
      // unchanged.
      const bool pixel = i % 16 < 15;
      if (pixel && c.unwatched(x, row))
        EXPECT_EQ(shown[i], i % 16 % 3 == 2 ? 255 : 0) << i;
      else
        EXPECT_EQ(shown[i], pic.bits[i]) << i;
    }
  }
}

// Three outcomes are told apart by the data pointer and the size: a copy in work when the mask is
// usable, the caller's own bits when it is not, and an empty span when the picture itself cannot
// be used.
TEST(OverlayMaskTest, WhatItReturnsWithoutAUsableMaskOrPicture) {
  const auto pic = Gradient(4, 2, 24);
  const auto maskHeader = MaskHeader(4, 2);
  const std::vector<uint8_t> allWatched(maskHeader.biSizeImage, 255);
  std::vector<uint8_t> work;

  auto shown = OverlayMask(&pic.header, pic.bits, &maskHeader, allWatched, work, true);
  EXPECT_EQ(std::vector<uint8_t>(shown.begin(), shown.end()), pic.bits);
  EXPECT_EQ(shown.data(), work.data());  // a copy

  shown = OverlayMask(&pic.header, pic.bits, nullptr, allWatched, work, false);
  EXPECT_EQ(shown.data(), pic.bits.data());  // the picture itself
  shown = OverlayMask(&pic.header, pic.bits, &maskHeader, {}, work, false);
  EXPECT_EQ(shown.data(), pic.bits.data());
  // The header describes 4 x 2 bytes, so 3 are too few, and the zeros in them must not paint part
  // of the picture.
  const std::vector<uint8_t> shortMask(3, 0);
  shown = OverlayMask(&pic.header, pic.bits, &maskHeader, shortMask, work, false);
  EXPECT_EQ(shown.data(), pic.bits.data());

  EXPECT_TRUE(OverlayMask(nullptr, pic.bits, &maskHeader, allWatched, work, false).empty());
  EXPECT_TRUE(OverlayMask(&pic.header, {}, &maskHeader, allWatched, work, false).empty());
  // An 8-bit picture is refused although its bits are complete, because there are no separate
  // colour channels to paint.
  const auto grey = Gradient(4, 2, 8);
  EXPECT_TRUE(OverlayMask(&grey.header, grey.bits, &maskHeader, allWatched, work, false).empty());
  auto shortPicture = pic.bits;
  shortPicture.pop_back();
  EXPECT_TRUE(OverlayMask(&pic.header, shortPicture, &maskHeader, allWatched, work, false).empty());
}

}  // namespace
