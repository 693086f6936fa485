/*
 * Checks how DIBs are painted by drawing them into an in-memory QImage and reading single pixels
 * back. One fixture loads small bitmaps from a temporary folder. The other holds a 2x2 picture,
 * red and white over blue and green, and an 8x8 grey target. Each painter lives in its own inner
 * block, so painting has ended before the pixels are read.
 */
#include "ui_common/dib_paint.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <filesystem>

#include "common/tests/bmp_fixture.h"
#include "testing/qt_test_main.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using halv::testing::AsString;
using halv::testing::BmpFields;
using halv::testing::BuildBmp;
using halv::testing::Bytes;
using halv::testing::Dib2x2;
using halv::testing::kBlue;
using halv::testing::kGreen;
using halv::testing::kGrey;
using halv::testing::kRed;
using halv::testing::kWhite;
using halv::testing::TempDir;
using halv::testing::WriteFileBytes;

class DibPaintTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(DibPaintTest, EmptyDibDrawsNothing) {
  CDib dib;
  QImage target(4, 4, QImage::Format_RGB32);
  QPainter p(&target);
  EXPECT_EQ(DrawDib(p, dib, 0, 0, 4, 4), 0);
  EXPECT_EQ(DrawDibAt(p, dib, 0, 0), 0);
  EXPECT_EQ(DrawDibPart(p, dib, QRect(0, 0, 2, 2), QRect(0, 0, 1, 1)), 0);
  EXPECT_TRUE(DibToImage(dib).isNull());
}

// Each depth maps to the right pixel layout; 16 bits is x-5-5-5.
TEST_F(DibPaintTest, DepthsShowTheirColours) {
  struct Case {
    const char* name;
    uint16_t bits;
    Bytes palette;
    Bytes pixel;  // one pixel, padded to 4 bytes
    QRgb colour;
  };
  // Pixel bytes are little-endian: 0x00, 0x7C is the word 0x7C00, whose five set bits are the red
  // field. In 24 and 32 bits blue comes first. The 8-bit pixel is index 1, which picks the second
  // four-byte palette entry, 0x80 in each colour.
  const Case cases[] = {
      {"16 bits red", 16, {}, {0x00, 0x7C, 0, 0}, kRed},
      {"16 bits green", 16, {}, {0xE0, 0x03, 0, 0}, kGreen},
      {"16 bits blue", 16, {}, {0x1F, 0x00, 0, 0}, kBlue},
      {"24 bits", 24, {}, {0x00, 0xFF, 0x00, 0}, kGreen},
      {"32 bits", 32, {}, {0xFF, 0x00, 0x00, 0x00}, kBlue},
      {"8 bits", 8, {0, 0, 0, 0, 0x80, 0x80, 0x80, 0}, {1, 0, 0, 0}, kGrey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpFields s{.width = 1,
                .height = 1,
                .bits = c.bits,
                .clrUsed = static_cast<uint32_t>(c.palette.size() / 4),
                .palette = c.palette,
                .rows = c.pixel};
    const fs::path file = dir_ / "d.bmp";
    ASSERT_TRUE(WriteFileBytes(file, AsString(BuildBmp(s))));
    CDib dib;
    ASSERT_EQ(dib.Load(file), 1);
    EXPECT_EQ(DibToImage(dib).pixel(0, 0), c.colour);
  }
}

class DibDrawTest : public DibPaintTest {
 protected:
  DibDrawTest() : target_(8, 8, QImage::Format_RGB32) { target_.fill(kGrey); }
  QRgb At(int x, int y) const { return target_.pixel(x, y); }
  // Everything outside `r` is still the background.
  void ExpectUntouchedOutside(const QRect& r) const {
    for (int y = 0; y < target_.height(); ++y)
      for (int x = 0; x < target_.width(); ++x)
        if (!r.contains(x, y)) {
          // ASSERT leaves only this helper, so the first wrong pixel is reported and the calling
          // test goes on.
          ASSERT_EQ(At(x, y), kGrey) << x << "," << y;
        }
  }
  QImage target_;
  const CDib dib_ = Dib2x2();
};

TEST_F(DibDrawTest, StretchFillsTheRectangleTopRowFirst) {
  {
    QPainter p(&target_);
    ASSERT_EQ(DrawDib(p, dib_, 2, 2, 4, 4), 1);
  }
  // Each source pixel covers 2x2 target pixels, so target (3, 5) comes from column (3-2)/2 = 0,
  // row (5-2)/2 = 1, which is blue.
  EXPECT_EQ(At(2, 2), kRed);
  EXPECT_EQ(At(5, 2), kWhite);
  EXPECT_EQ(At(3, 5), kBlue);
  EXPECT_EQ(At(5, 5), kGreen);
  ExpectUntouchedOutside(QRect(2, 2, 4, 4));
}

TEST_F(DibDrawTest, ClipDrawsOneToOneNeverBeyondThePicture) {
  struct Case {
    int w, h;
    QRect covered;
  };
  // The covered size is the smaller of the request and the picture on each axis: 1x6 gives 1x2.
  const Case cases[] = {
      {6, 6, QRect(1, 1, 2, 2)}, {1, 6, QRect(1, 1, 1, 2)}, {1, 1, QRect(1, 1, 1, 1)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    // Without a fresh background the 2x2 pixels of the first case would fail the narrower ones.
    target_.fill(kGrey);
    {
      QPainter p(&target_);
      ASSERT_EQ(DrawDib(p, dib_, 1, 1, c.w, c.h, true), 1);
    }
    EXPECT_EQ(At(1, 1), kRed);  // the picture's top-left corner at the origin
    if (c.covered.height() == 2) {
      EXPECT_EQ(At(1, 2), kBlue);
    }
    if (c.covered.width() == 2) {
      EXPECT_EQ(At(2, 2), kGreen);
    }
    ExpectUntouchedOutside(c.covered);
  }
}

TEST_F(DibDrawTest, DrawAtPlacesThePictureAtItsSize) {
  {
    QPainter p(&target_);
    ASSERT_EQ(DrawDibAt(p, dib_, 5, 0), 1);
  }
  EXPECT_EQ(At(5, 0), kRed);
  EXPECT_EQ(At(6, 0), kWhite);
  EXPECT_EQ(At(5, 1), kBlue);
  EXPECT_EQ(At(6, 1), kGreen);
  ExpectUntouchedOutside(QRect(5, 0, 2, 2));
}

TEST_F(DibDrawTest, DrawPartStretchesTheSourcePart) {
  {
    QPainter p(&target_);
    // The right column (white over green) into a 3x4 rectangle.
    ASSERT_EQ(DrawDibPart(p, dib_, QRect(0, 4, 3, 4), QRect(1, 0, 1, 2)), 1);
  }
  // The two source rows share four target rows, so white fills rows 4 and 5 and green rows 6 and
  // 7, the target's last.
  for (int x = 0; x < 3; ++x) {
    EXPECT_EQ(At(x, 4), kWhite);
    EXPECT_EQ(At(x, 5), kWhite);
    EXPECT_EQ(At(x, 6), kGreen);
    EXPECT_EQ(At(x, 7), kGreen);
  }
  ExpectUntouchedOutside(QRect(0, 4, 3, 4));
}

}  // namespace

// Only images are painted and no widget is made, so QGuiApplication is enough.
int main(int argc, char** argv) { return halv::testing::QtTestMain<QGuiApplication>(argc, argv); }
