/*
 * Checks CColorConverter by building small frames in memory, converting them with ToRGB24 or
 * ToLuma and comparing the result with arithmetic done apart from the converter. For YUV, PackYuv
 * lays out a synthetic picture, ChromaOf says which chroma sample a pixel should get, and
 * ReferenceRgb turns the three values into the expected colour. Output is expected bottom-up, so
 * picture row y is looked up at buffer row h - 1 - y. Output buffers in the layout and refusal
 * tests start filled with a sentinel byte, so padding that must become 0 and calls that must write
 * nothing can both be checked. The last test compares against GStreamer and is skipped where that
 * is not installed.
 */
#include "common/color_converter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/media_subtype.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

using namespace halv;
using Bytes = std::vector<uint8_t>;
using Bgr = CColorConverter::Bgr;

extern char** environ;

namespace {

// Fill value for output buffers before a call. It differs from the 0 expected in row padding, so a
// byte the converter skipped can be told from one it cleared.
constexpr uint8_t kSentinel = 0xA5;

// Builds the header for source and destination alike. The default of 24 bits suits destinations,
// and several tests also leave it in place for YUV sources and still expect success, so the
// subtype has to decide the layout there.
BitmapInfoHeader Header(int32_t w, int32_t h, uint16_t bits = 24, uint32_t compression = 0) {
  BitmapInfoHeader bih;
  bih.biWidth = w;
  bih.biHeight = h;
  bih.biBitCount = bits;
  bih.biCompression = compression;
  return bih;
}

// Rows are padded to a multiple of 4 bytes. A width of 5 gives 15 bytes and a stride of 16 here,
// and a stride of 8 for brightness rows.
size_t Rgb24Stride(int w) { return static_cast<size_t>((3 * w + 3) & ~3); }
size_t LumaStride(int w) { return static_cast<size_t>((w + 3) & ~3); }

// The clamp runs on the long value before the cast. Casting first would wrap an overshoot of 300
// to 44 instead of holding it at 255. The limits are written 0L and 255L because std::clamp needs
// one type for its three arguments.
uint8_t Rounded(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Double-precision BT.601 studio-range equations.
Bgr ReferenceRgb(int y, int u, int v) {
  // Terms of the result are ordered B, G, R. Y = 235 with neutral chroma gives 1.164 x 219 =
  // 254.9, rounded to 255, where the converter's integer arithmetic gives 254; that is why callers
  // allow a difference of 1.
  const double c = 1.164 * (y - 16), d = u - 128, e = v - 128;
  return {Rounded(c + 2.018 * d), Rounded(c - 0.391 * d - 0.813 * e), Rounded(c + 1.596 * e)};
}
// White gives 16 + 0.859 x 255 = 235.05, so 235, the top of the studio range.
int ReferenceLuma(int r, int g, int b) { return Rounded(16 + 0.257 * r + 0.504 * g + 0.098 * b); }
// The integer brightness equation with the stored Q13 constants.
int ExactLuma(const Bgr& p) { return 16 + ((2105 * p.r + 4129 * p.g + 803 * p.b) >> 13); }

// The row is counted in buffer order. In a bottom-up image row 0 is the lowest picture row, so
// callers that think in picture rows must flip the index first.
Bgr PixelAt(const Bytes& rgb24, int w, int row, int x) {
  const uint8_t* p = rgb24.data() + static_cast<size_t>(row) * Rgb24Stride(w) + 3 * x;
  return {p[0], p[1], p[2]};
}

// Each channel is held to the tolerance by itself, so errors in different channels do not add up.
// The bytes are promoted to int before subtracting, which keeps negative differences correct for
// std::abs.
bool Near(const Bgr& a, const Bgr& b, int tolerance) {
  return std::abs(a.b - b.b) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.r - b.r) <= tolerance;
}

// Prints blue first, the order in which the bytes lie in memory.
std::string Show(const Bgr& p) {
  return "(" + std::to_string(p.b) + "," + std::to_string(p.g) + "," + std::to_string(p.r) + ")";
}

// The tables are part of the interface (the server's I420 conversion reads 8 to 13). Five
// constants are rounded, not truncated: 4129, 803, 2384, 3015, 582.
TEST(ColorConverter, TablesHoldTheStoredConstants) {
  struct Case {
    int32_t factor, offset;
  };
  // The position in this list is the table index, so rows must keep the order of Tables(). A
  // factor is the real coefficient times 8192: 9535 / 8192 is 1.164 and 2105 / 8192 is 0.257.
  const Case cases[color::kTableCount] = {
      {9535, 16}, {16531, 128}, {3203, 128}, {6660, 128}, {13074, 128}, {2105, 0}, {4129, 0},
      {803, 0},   {1212, 0},    {2384, 0},   {3596, 0},   {3596, 0},    {3015, 0}, {582, 0}};
  const CColorConverter cc;
  for (size_t k = 0; k < color::kTableCount; ++k) {
    // 0 and 255 are the ends of a table, 16 and 128 are where the offset tables cross zero, and 0
    // to 1 shows the step. Entry 0 of the first table is 9535 x -16 = -152560, so the entries have
    // to be signed.
    for (int32_t i : {0, 1, 16, 128, 255}) {
      EXPECT_EQ(cc.Tables()[k][static_cast<size_t>(i)], cases[k].factor * (i - cases[k].offset))
          << "table " << k << " entry " << i;
    }
  }
}

// ---- A synthetic YUV picture packed by the layout rules, independently of the converter. ----

uint8_t LumaAt(int x, int row) { return static_cast<uint8_t>(16 + (x * 37 + row * 71) % 220); }
// Unlike LumaAt, which stays within 16 to 235, chroma wraps over the full byte range. Steps of 53
// across and 29 down make neighbouring samples differ clearly, so taking the sample next door
// shows up in the colour.
uint8_t CbAt(int cx, int cy) { return static_cast<uint8_t>((40 + cx * 53 + cy * 29) % 256); }
// Start and steps differ from those of CbAt, so exchanging the two planes is noticed: sample (0,
// 0) is 40 there and 200 here.
uint8_t CrAt(int cx, int cy) { return static_cast<uint8_t>((200 + cx * 31 + cy * 67) % 256); }

// The packed kinds must stay first and in this order, because PackYuv uses their numeric value as
// an index into its offsets table.
enum class Kind { kYuy2, kUyvy, kYvyu, kIyuv, kYv12, kYvu9 };

// The kind steers the packer and the expected chroma, while the subtype is what the converter is
// told. Two subtypes may share a kind, as IYUV and I420 do.
struct YuvCase {
  Kind kind;
  Guid subtype;
  int w, h;
};

// Side of the square of pixels that shares one chroma sample in a planar frame. The value 1
// doubles as the mark of a packed layout, and ChromaOf and PackYuv branch on it.
int Block(Kind k) { return k == Kind::kYvu9 ? 4 : (k == Kind::kIyuv || k == Kind::kYv12) ? 2 : 1; }

// Chroma sample coordinates of pixel (x, row): packed rows pair pixels; planar frames share a
// sample per block, and pixels past the last whole block take the last sample.
std::pair<int, int> ChromaOf(const YuvCase& c, int x, int row) {
  // Packed rows share chroma only across a pair, so pixels 4 and 5 both use pair 2, and the row
  // index is kept as it is.
  if (Block(c.kind) == 1) return {x / 2, row};
  const int b = Block(c.kind);
  // With width 5 and blocks of 2 there are 2 chroma columns. Pixel 4 would ask for column 2, and
  // the minimum brings it back to column 1. Width and height must be at least one block, or the
  // upper bound becomes -1.
  return {std::min(x / b, c.w / b - 1), std::min(row / b, c.h / b - 1)};
}

// Returns a frame of exactly the size the layout needs, with no spare byte at the end. The tests
// for short buffers depend on this, since they drop one byte and expect a refusal.
Bytes PackYuv(const YuvCase& c) {
  Bytes f;
  if (Block(c.kind) == 1) {
    // Two bytes per pixel, rounded up to whole 4-byte groups. Width 5 takes 10 bytes and becomes
    // 12, so the last group is complete although just its first pixel belongs to the picture.
    const size_t stride = static_cast<size_t>((2 * c.w + 3) & ~3);
    f.assign(stride * static_cast<size_t>(c.h), 0xEE);
    // Each row gives the positions of Y0, U, Y1 and V inside a 4-byte group. {1, 0, 3, 2}
    // therefore puts U at byte 0 and Y0 at byte 1.
    const int offsets[3][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {0, 3, 2, 1}};  // Y0 U Y1 V
    const int* o = offsets[static_cast<int>(c.kind)];
    for (int row = 0; row < c.h; ++row) {
      // Runs to the stride and not to the width, so with an odd width the second Y of the last
      // group is still filled, with the value LumaAt gives for the column just past the picture.
      for (int p = 0; 4 * p < static_cast<int>(stride); ++p) {
        uint8_t* g = f.data() + static_cast<size_t>(row) * stride + 4 * p;
        g[o[0]] = LumaAt(2 * p, row);
        g[o[1]] = CbAt(p, row);
        g[o[2]] = LumaAt(2 * p + 1, row);
        g[o[3]] = CrAt(p, row);
      }
    }
    return f;
  }
  const int b = Block(c.kind);
  const size_t ys = static_cast<size_t>((c.w + 3) & ~3);
  // The division drops an incomplete last block. A 5 x 3 frame in 4:2:0 has 2 x 1 chroma samples
  // per plane, which makes 8 x 3 bytes of Y plus two planes of 4 bytes, 32 in all.
  const int cw = c.w / b, ch = c.h / b;
  const size_t cs = static_cast<size_t>((cw + 3) & ~3);
  // Bytes between the end of a row and its stride keep the value 0xEE. A converter that took
  // padding for samples would produce colours that do not match the expected ones.
  f.assign(ys * static_cast<size_t>(c.h) + 2 * cs * static_cast<size_t>(ch), 0xEE);
  for (int row = 0; row < c.h; ++row)
    for (int x = 0; x < c.w; ++x)
      f[static_cast<size_t>(row) * ys + static_cast<size_t>(x)] = LumaAt(x, row);
  // Only the IYUV kind stores U before V. The other planar kinds, YV12 and YVU9, put V directly
  // after the Y plane.
  const bool uFirst = c.kind == Kind::kIyuv;
  uint8_t* first = f.data() + ys * static_cast<size_t>(c.h);
  uint8_t* second = first + cs * static_cast<size_t>(ch);
  for (int cy = 0; cy < ch; ++cy) {
    for (int cx = 0; cx < cw; ++cx) {
      // The same position serves both chroma planes, as they have equal size and stride; which of
      // the two receives U is decided by uFirst alone.
      const size_t at = static_cast<size_t>(cy) * cs + static_cast<size_t>(cx);
      (uFirst ? first : second)[at] = CbAt(cx, cy);
      (uFirst ? second : first)[at] = CrAt(cx, cy);
    }
  }
  return f;
}

// Sizes go down to the smallest each block allows: 1 x 1 for YUY2, 2 x 2 for IYUV and 4 x 4 for
// YVU9. Sizes such as 5 x 3 or 9 x 6 leave pixels beyond the last whole block, which exercises the
// clamp in ChromaOf.
const YuvCase kYuvCases[] = {
    {Kind::kYuy2, MEDIASUBTYPE_YUY2, 6, 2}, {Kind::kYuy2, MEDIASUBTYPE_YUY2, 5, 3},
    {Kind::kYuy2, MEDIASUBTYPE_YUY2, 1, 1}, {Kind::kUyvy, MEDIASUBTYPE_UYVY, 6, 2},
    {Kind::kUyvy, MEDIASUBTYPE_UYVY, 5, 3}, {Kind::kYvyu, MEDIASUBTYPE_YVYU, 6, 2},
    {Kind::kYvyu, MEDIASUBTYPE_YVYU, 5, 3}, {Kind::kIyuv, MEDIASUBTYPE_IYUV, 6, 4},
    {Kind::kIyuv, MEDIASUBTYPE_IYUV, 5, 3}, {Kind::kIyuv, MEDIASUBTYPE_I420, 9, 5},
    {Kind::kIyuv, MEDIASUBTYPE_IYUV, 2, 2}, {Kind::kYv12, MEDIASUBTYPE_YV12, 6, 4},
    {Kind::kYv12, MEDIASUBTYPE_YV12, 5, 3}, {Kind::kYv12, MEDIASUBTYPE_YV12, 9, 5},
    {Kind::kYvu9, MEDIASUBTYPE_YVU9, 8, 8}, {Kind::kYvu9, MEDIASUBTYPE_YVU9, 5, 5},
    {Kind::kYvu9, MEDIASUBTYPE_IF09, 9, 6}, {Kind::kYvu9, MEDIASUBTYPE_YVU9, 4, 4},
};

std::string Describe(const YuvCase& c) {
  return std::string(SubtypeName(c.subtype)) + " " + std::to_string(c.w) + "x" +
         std::to_string(c.h);
}

// Every YUV layout, at even and odd sizes, with buffers of exactly the size the layout needs:
// each pixel has its own Y and its block's chroma, rows come out bottom-up, and the padding is 0.
TEST(ColorConverterYuv, EveryLayoutConvertsEachPixelWithItsOwnChroma) {
  CColorConverter cc;
  for (const auto& c : kYuvCases) {
    SCOPED_TRACE(Describe(c));
    const Bytes src = PackYuv(c);
    // Starting from the sentinel makes the padding check below mean something: a zero there must
    // have been written by the converter.
    Bytes rgb(Rgb24Stride(c.w) * static_cast<size_t>(c.h), kSentinel);
    ASSERT_EQ(cc.ToRGB24(c.subtype, Header(c.w, c.h, 16), src, Header(c.w, c.h), rgb), 1);
    Bytes luma(LumaStride(c.w) * static_cast<size_t>(c.h), kSentinel);
    ASSERT_EQ(cc.ToLuma(c.subtype, Header(c.w, c.h, 16), src, luma), 1);

    for (int row = 0; row < c.h; ++row) {
      // The source is stored top row first and the output bottom row first, so picture row 0 lands
      // in the last output row.
      const int out = c.h - 1 - row;
      for (int x = 0; x < c.w; ++x) {
        const auto [cx, cy] = ChromaOf(c, x, row);
        const Bgr want = ReferenceRgb(LumaAt(x, row), CbAt(cx, cy), CrAt(cx, cy));
        const Bgr got = PixelAt(rgb, c.w, out, x);
        // Colours may differ by 1 because the converter drops fractions where the reference
        // rounds. Brightness is compared exactly, as the Y sample is expected to be passed on
        // unchanged.
        EXPECT_TRUE(Near(got, want, 1))
            << "pixel " << x << "," << row << " " << Show(got) << " want " << Show(want);
        EXPECT_EQ(luma[static_cast<size_t>(out) * LumaStride(c.w) + static_cast<size_t>(x)],
                  LumaAt(x, row));
      }
      // A width of 5 leaves one padding byte in an RGB24 row, and a width of 6 leaves two.
      for (size_t p = 3 * static_cast<size_t>(c.w); p < Rgb24Stride(c.w); ++p)
        EXPECT_EQ(rgb[static_cast<size_t>(out) * Rgb24Stride(c.w) + p], 0);
      for (size_t p = static_cast<size_t>(c.w); p < LumaStride(c.w); ++p)
        EXPECT_EQ(luma[static_cast<size_t>(out) * LumaStride(c.w) + p], 0);
    }
  }
}

// The required sizes are exactly the layout's: one byte less in either buffer is refused before
// anything is written.
TEST(ColorConverterYuv, ABufferOneByteShortIsRefusedUntouched) {
  CColorConverter cc;
  for (const auto& c : kYuvCases) {
    SCOPED_TRACE(Describe(c));
    const Bytes src = PackYuv(c);
    const size_t dstBytes = Rgb24Stride(c.w) * static_cast<size_t>(c.h);
    // A view of the same data with the last byte cut off, so nothing but the length can be the
    // cause of the refusal.
    const std::span<const uint8_t> shortSrc(src.data(), src.size() - 1);
    Bytes dst(dstBytes, kSentinel);
    EXPECT_EQ(cc.ToRGB24(c.subtype, Header(c.w, c.h), shortSrc, Header(c.w, c.h), dst), 0);
    EXPECT_EQ(cc.LastError(), CColorConverter::kErrorBadFrame);
    Bytes shortDst(dstBytes - 1, kSentinel);
    EXPECT_EQ(cc.ToRGB24(c.subtype, Header(c.w, c.h), src, Header(c.w, c.h), shortDst), 0);
    // Both buffers are compared at their full length after the two refused calls, which proves
    // that the size checks come before the first write.
    EXPECT_EQ(dst, Bytes(dstBytes, kSentinel));
    EXPECT_EQ(shortDst, Bytes(dstBytes - 1, kSentinel));

    // Brightness reads only the Y plane of planar frames.
    const size_t need = Block(c.kind) == 1 ? src.size() : static_cast<size_t>((c.w + 3) & ~3) * c.h;
    const size_t lumaBytes = LumaStride(c.w) * static_cast<size_t>(c.h);
    Bytes luma(lumaBytes, kSentinel);
    EXPECT_EQ(cc.ToLuma(c.subtype, Header(c.w, c.h), std::span(src.data(), need), luma), 1);
    // The successful call above has filled this buffer, so the sentinel must be restored before
    // the refused call, or the comparison below would fail.
    luma.assign(lumaBytes, kSentinel);
    EXPECT_EQ(cc.ToLuma(c.subtype, Header(c.w, c.h), std::span(src.data(), need - 1), luma), 0);
    Bytes shortLuma(lumaBytes - 1, kSentinel);
    EXPECT_EQ(cc.ToLuma(c.subtype, Header(c.w, c.h), src, shortLuma), 0);
    EXPECT_EQ(luma, Bytes(lumaBytes, kSentinel));
    EXPECT_EQ(shortLuma, Bytes(lumaBytes - 1, kSentinel));
  }
}

// With U and V at 128 the chroma terms vanish and the three channels must be equal. Y = 126 gives
// 9535 x 110 >> 13 = 128, while Y = 0 gives a negative product that is clamped to 0.
TEST(ColorConverterYuv, NeutralGreysAndTheirClamp) {
  struct Case {
    uint8_t y;
    uint8_t grey;
  };
  // 9535 x 219 >> 13 is 254, so studio white stays just below 255; above it the clamp holds.
  const Case cases[] = {{16, 0}, {235, 254}, {255, 255}, {0, 0}, {126, 128}};
  CColorConverter cc;
  for (const auto& c : cases) {
    const Bytes src = {c.y, 128, c.y, 128};
    // Two pixels take 6 bytes and the row is padded to 8, so the expected bytes end in two zeros.
    Bytes dst(8, kSentinel);
    ASSERT_EQ(cc.ToRGB24(MEDIASUBTYPE_YUY2, Header(2, 1), src, Header(2, 1), dst), 1);
    EXPECT_EQ(dst, (Bytes{c.grey, c.grey, c.grey, c.grey, c.grey, c.grey, 0, 0}))
        << "Y=" << int{c.y};
  }
}

// Catches a wrong or swapped constant: every (Y, U, V) of a coarse grid against the
// double-precision equations, within one step.
TEST(ColorConverterYuv, GridSweepMatchesTheReferenceEquations) {
  std::vector<int> grid;
  for (int v = 0; v < 256; v += 15) grid.push_back(v);
  grid.push_back(255);
  const int n = static_cast<int>(grid.size());
  // n is 19 here, giving rows of 722 pixels. The width is even, so the 2 * w bytes of a YUY2 row
  // are already a multiple of 4 and the source needs no padding.
  const int w = 2 * n * n, h = n;  // one row per Y, one pixel pair per (U, V)
  Bytes src(static_cast<size_t>(2 * w * h));
  for (int yi = 0; yi < n; ++yi)
    for (int ui = 0; ui < n; ++ui)
      for (int vi = 0; vi < n; ++vi) {
        // A pair number of ui * n + vi selects one 4-byte group, so chroma varies along the row
        // and Y from row to row.
        uint8_t* g = src.data() + static_cast<size_t>(yi) * 2 * w + 4 * (ui * n + vi);
        g[0] = g[2] = static_cast<uint8_t>(grid[yi]);
        g[1] = static_cast<uint8_t>(grid[ui]);
        g[3] = static_cast<uint8_t>(grid[vi]);
      }
  Bytes rgb(Rgb24Stride(w) * h);
  CColorConverter cc;
  ASSERT_EQ(cc.ToRGB24(MEDIASUBTYPE_YUY2, Header(w, h), src, Header(w, h), rgb), 1);
  // Counts mismatches over the whole grid, but the loop reports only the first five of them. A
  // single wrong constant could otherwise print thousands of lines; the final check still gives
  // the total.
  int bad = 0;
  for (int yi = 0; yi < n; ++yi)
    for (int ui = 0; ui < n; ++ui)
      for (int vi = 0; vi < n; ++vi) {
        const Bgr want = ReferenceRgb(grid[yi], grid[ui], grid[vi]);
        // Reads the first pixel of the pair; the second has the same Y, U and V. The row is
        // flipped because Y index 0 was written as the top row.
        const Bgr got = PixelAt(rgb, w, h - 1 - yi, 2 * (ui * n + vi));
        if (!Near(got, want, 1) && ++bad <= 5)
          ADD_FAILURE() << "YUV " << grid[yi] << "," << grid[ui] << "," << grid[vi] << " gave "
                        << Show(got) << " want " << Show(want);
      }
  EXPECT_EQ(bad, 0);
}

TEST(ColorConverterYuv, PackedRowsFlipToBottomUp) {
  // 4 x 2 YUY2: a dark top row and a light bottom row.
  const Bytes src = {16, 128, 16, 128, 16, 128, 16, 128, 235, 128, 235, 128, 235, 128, 235, 128};
  Bytes dst(24, kSentinel);
  CColorConverter cc;
  ASSERT_EQ(cc.ToRGB24(MEDIASUBTYPE_YUY2, Header(4, 2), src, Header(4, 2), dst), 1);
  // The first 12 output bytes are the lower picture row, which is the light one: Y = 235 becomes
  // 254. Four pixels fill 12 bytes exactly, so there is no padding to allow for.
  EXPECT_EQ(Bytes(dst.begin(), dst.begin() + 12), Bytes(12, 254));
  EXPECT_EQ(Bytes(dst.begin() + 12, dst.end()), Bytes(12, 0));
}

TEST(ColorConverterYuv, YV12WithSwappedPlanesAndI420MatchIyuv) {
  const YuvCase iyuv{Kind::kIyuv, MEDIASUBTYPE_IYUV, 6, 4};
  const YuvCase yv12{Kind::kYv12, MEDIASUBTYPE_YV12, 6, 4};
  const Bytes uFirst = PackYuv(iyuv);
  const Bytes vFirst = PackYuv(yv12);
  // If the two packed frames were equal, matching output would prove nothing about the plane
  // order.
  ASSERT_NE(uFirst, vFirst);
  const uint32_t i420 = MakeFourCC('I', '4', '2', '0');
  const uint32_t yv12Code = MakeFourCC('Y', 'V', '1', '2');
  struct Case {
    const char* what;
    Guid subtype;
    uint32_t compression;
    const Bytes* frame;
  };
  // The last case shows that the compression code outranks the subtype: a frame given as YV12 but
  // marked I420 is read with U first.
  const Case cases[] = {
      {"IYUV", MEDIASUBTYPE_IYUV, MakeFourCC('I', 'Y', 'U', 'V'), &uFirst},
      {"YV12, V plane first", MEDIASUBTYPE_YV12, yv12Code, &vFirst},
      {"I420", MEDIASUBTYPE_I420, i420, &uFirst},
      {"YV12 marked I420 is U first", MEDIASUBTYPE_YV12, i420, &uFirst},
  };
  CColorConverter cc;
  Bytes expected;
  for (const auto& c : cases) {
    Bytes dst(Rgb24Stride(6) * 4, kSentinel);
    ASSERT_EQ(cc.ToRGB24(c.subtype, Header(6, 4, 12, c.compression), *c.frame, Header(6, 4), dst),
              1)
        << c.what;
    // The first case supplies the expectation for the others, so this test proves agreement
    // between the layouts. Whether the colours themselves are right is left to the layout test
    // above.
    if (expected.empty()) expected = dst;
    EXPECT_EQ(dst, expected) << c.what;
  }
}

TEST(ColorConverter, SubtypesWithoutConverterLeaveTheDestinationAlone) {
  // Four bytes per pixel is enough for an uncompressed 64 x 48 frame of up to 32 bits, so the size
  // of the source cannot be the reason for the refusal.
  const Bytes src(64 * 48 * 4, 0x40);
  const Guid unknown{};
  struct Case {
    const char* what;
    bool luma;
    Guid subtype;
  };
  // RGB24 is refused as a source for ToRGB24, although ToLuma accepts it. Callers must handle
  // frames that are already RGB24 themselves.
  const Case cases[] = {
      {"MJPG to RGB24", false, MEDIASUBTYPE_MJPG}, {"MJPG to luma", true, MEDIASUBTYPE_MJPG},
      {"QV01 to RGB24", false, MEDIASUBTYPE_QV01}, {"RGB24 to RGB24", false, MEDIASUBTYPE_RGB24},
      {"null GUID to luma", true, unknown},
  };
  for (const auto& c : cases) {
    // A new converter for each case keeps an error code left by the previous one from satisfying
    // the check.
    CColorConverter cc;
    Bytes dst(Rgb24Stride(64) * 48, kSentinel);
    const int done = c.luma ? cc.ToLuma(c.subtype, Header(64, 48), src, dst)
                            : cc.ToRGB24(c.subtype, Header(64, 48), src, Header(64, 48), dst);
    EXPECT_EQ(done, 0) << c.what;
    EXPECT_EQ(cc.LastError(), CColorConverter::kErrorUnsupportedSubtype) << c.what;
    EXPECT_EQ(dst, Bytes(dst.size(), kSentinel)) << c.what;
  }
}

// Headers that come from another process are not trusted.
TEST(ColorConverter, AbsurdHeadersAreRefused) {
  struct Case {
    const char* what;
    Guid subtype;
    BitmapInfoHeader src, dst;
  };
  // A height of INT32_MIN has no positive counterpart in 32 bits, so it has to be caught before
  // the sign is removed. IYUV with width 1 has 1 / 2 = 0 chroma columns and YVU9 with height 3 has
  // 3 / 4 = 0 chroma rows, which leaves no last sample to repeat.
  const Case cases[] = {
      {"zero width", MEDIASUBTYPE_RGB32, Header(0, 4), Header(0, 4)},
      {"negative width", MEDIASUBTYPE_RGB32, Header(-4, 4), Header(-4, 4)},
      {"zero height", MEDIASUBTYPE_YUY2, Header(4, 0), Header(4, 0)},
      {"too wide", MEDIASUBTYPE_YUY2, Header(16385, 1), Header(16385, 1)},
      {"too tall", MEDIASUBTYPE_RGB555, Header(1, -16385), Header(1, -16385)},
      {"most negative height", MEDIASUBTYPE_RGB32, Header(4, INT32_MIN), Header(4, INT32_MIN)},
      {"destination narrower", MEDIASUBTYPE_RGB32, Header(8, 2), Header(4, 2)},
      {"destination wider", MEDIASUBTYPE_YUY2, Header(4, 2), Header(8, 2)},
      {"4:2:0 without a chroma column", MEDIASUBTYPE_IYUV, Header(1, 4), Header(1, 4)},
      {"4:1:0 without a chroma row", MEDIASUBTYPE_YVU9, Header(8, 3), Header(8, 3)},
  };
  // 65536 bytes are more than the 16385-wide YUY2 row needs, namely 32772 in and 49156 out, so
  // that case tests the limit on the width and not the buffer size.
  const Bytes src(1 << 16, 0x40);
  for (const auto& c : cases) {
    CColorConverter cc;
    Bytes dst(1 << 16, kSentinel);
    EXPECT_EQ(cc.ToRGB24(c.subtype, c.src, src, c.dst, dst), 0) << c.what;
    EXPECT_EQ(cc.LastError(), CColorConverter::kErrorBadFrame) << c.what;
    EXPECT_EQ(dst, Bytes(dst.size(), kSentinel)) << c.what;
  }
  CColorConverter cc;
  Bytes dst(16, kSentinel);
  // ToLuma has no destination header, so here the source header alone must bring about the
  // refusal.
  EXPECT_EQ(cc.ToLuma(MEDIASUBTYPE_RGB24, Header(-4, 2), src, dst), 0);
  EXPECT_EQ(cc.ToLuma(MEDIASUBTYPE_IYUV, Header(4, 16385), src, dst), 0);
  EXPECT_EQ(dst, Bytes(16, kSentinel));
}

// ---- RGB sources ----

TEST(ColorConverterRgb, SixteenBitPixelsExpandWithTheLowBitsZero) {
  struct Case {
    bool is565;
    uint16_t v;
    Bgr want;
  };
  // Five bits of ones become 31 x 8 = 248 and six become 63 x 4 = 252; the top bits are not copied
  // into the low ones to reach 255. In RGB555 bit 15 carries no colour, so 0x8000 is black.
  const Case cases[] = {
      {false, 0x7FFF, {248, 248, 248}}, {false, 0x001F, {248, 0, 0}},
      {false, 0x03E0, {0, 248, 0}},     {false, 0x7C00, {0, 0, 248}},
      {false, 0x8000, {0, 0, 0}},       {true, 0xFFFF, {248, 252, 248}},
      {true, 0x001F, {248, 0, 0}},      {true, 0x07E0, {0, 252, 0}},
      {true, 0xF800, {0, 0, 248}},
  };
  CColorConverter cc;
  for (const auto& c : cases) {
    const Guid subtype = c.is565 ? MEDIASUBTYPE_RGB565 : MEDIASUBTYPE_RGB555;
    // The pixel is stored low byte first, followed by two bytes that pad the row to 4.
    const Bytes src = {static_cast<uint8_t>(c.v), static_cast<uint8_t>(c.v >> 8), 0, 0};
    Bytes dst(4, kSentinel);
    ASSERT_EQ(cc.ToRGB24(subtype, Header(1, 1, 16), src, Header(1, 1), dst), 1);
    EXPECT_EQ(PixelAt(dst, 1, 0, 0), c.want) << std::hex << c.v << (c.is565 ? " 565" : " 555");
  }
}

// White also shows that the three products are added before the shift. Shifting each one
// separately would give 65 + 128 + 24 + 16 = 233 instead of 235.
TEST(ColorConverterRgb, BrightnessOfPrimaries) {
  struct Case {
    uint8_t r, g, b, y;
  };
  // Red: 16 + (2105 x 255 >> 13) = 81. White reaches exactly 235 only with the rounded G and B
  // constants.
  const Case cases[] = {
      {255, 0, 0, 81}, {255, 255, 255, 235}, {0, 0, 0, 16}, {0, 255, 0, 144}, {0, 0, 255, 40}};
  CColorConverter cc;
  for (const auto& c : cases) {
    const Bytes rgb24 = {c.b, c.g, c.r, 0};
    // The fourth byte is not 0, so an implementation that let it into the sum would miss the
    // expected brightness.
    const Bytes rgb32 = {c.b, c.g, c.r, 0x77};
    Bytes dst(4, kSentinel);
    ASSERT_EQ(cc.ToLuma(MEDIASUBTYPE_RGB24, Header(1, 1), rgb24, dst), 1);
    EXPECT_EQ(dst, (Bytes{c.y, 0, 0, 0})) << "RGB24 " << int{c.r} << "," << int{c.g};
    ASSERT_EQ(cc.ToLuma(MEDIASUBTYPE_ARGB32, Header(1, 1, 32), rgb32, dst), 1);
    EXPECT_EQ(dst[0], c.y) << "ARGB32 " << int{c.r} << "," << int{c.g};
  }
}

TEST(ColorConverterRgb, BrightnessSweepMatchesTheReferenceEquation) {
  std::vector<int> grid;
  for (int v = 0; v < 256; v += 15) grid.push_back(v);
  grid.push_back(255);
  const int n = static_cast<int>(grid.size());
  const int w = n * n, h = n;  // one row per R
  // Rows are 361 pixels or 1083 bytes long and padded to 1084, so both this loop and the converter
  // have to step by the stride.
  Bytes src(Rgb24Stride(w) * h);
  for (int ri = 0; ri < n; ++ri)
    for (int gi = 0; gi < n; ++gi)
      for (int bi = 0; bi < n; ++bi) {
        uint8_t* p = src.data() + static_cast<size_t>(ri) * Rgb24Stride(w) + 3 * (gi * n + bi);
        p[0] = static_cast<uint8_t>(grid[bi]);
        p[1] = static_cast<uint8_t>(grid[gi]);
        p[2] = static_cast<uint8_t>(grid[ri]);
      }
  Bytes luma(LumaStride(w) * h);
  CColorConverter cc;
  ASSERT_EQ(cc.ToLuma(MEDIASUBTYPE_RGB24, Header(w, h), src, luma), 1);
  int bad = 0;
  for (int ri = 0; ri < n; ++ri)
    for (int gi = 0; gi < n; ++gi)
      for (int bi = 0; bi < n; ++bi) {
        // No row flip here: an RGB source with a positive height is already bottom-up, and its
        // rows keep their order.
        const int got = luma[static_cast<size_t>(ri) * LumaStride(w) + gi * n + bi];
        const int want = ReferenceLuma(grid[ri], grid[gi], grid[bi]);
        if (std::abs(got - want) > 1 && ++bad <= 5)
          ADD_FAILURE() << "RGB " << grid[ri] << "," << grid[gi] << "," << grid[bi] << " gave "
                        << got << " want " << want;
      }
  EXPECT_EQ(bad, 0);
}

// A small RGB frame in each DIB layout, odd and even widths, bottom-up and top-down, with source
// buffers of exactly the DIB size: RGB24 output and brightness both keep a bottom-up row order,
// brightness rows take the padded stride, and the source is left as it was.
TEST(ColorConverterRgb, LayoutsRowOrderAndStride) {
  enum class Fmt { k555, k565, k24, k32, kArgb };
  struct Case {
    Fmt fmt;
    int w, h;
  };
  // A negative height marks a top-down source. The widths are chosen to give rows with and without
  // padding: 5 pixels of 24 bits take 15 bytes and are padded to 16, while 4 pixels of 16 bits
  // fill 8 exactly.
  const Case cases[] = {{Fmt::k555, 5, 3},  {Fmt::k565, 5, -3}, {Fmt::k24, 5, -2},
                        {Fmt::k24, 6, 2},   {Fmt::k32, 5, 2},   {Fmt::k32, 3, -3},
                        {Fmt::kArgb, 6, 2}, {Fmt::k555, 1, -1}, {Fmt::k565, 4, 2}};
  // A distinct colour per picture pixel (x, y counted from the top), representable in 5 bits.
  auto colour = [](int x, int y) {
    // Multiples of 8 survive the cut to 5 bits, so the output can be compared exactly. Pixel (1,
    // 0) is B 56, G 64, R 176.
    return Bgr{static_cast<uint8_t>(8 * ((x * 7 + y * 3) % 32)),
               static_cast<uint8_t>(8 * ((x * 5 + y * 11 + 3) % 32)),
               static_cast<uint8_t>(8 * ((x * 13 + y * 17 + 9) % 32))};
  };
  CColorConverter cc;
  for (const auto& c : cases) {
    const int bpp = c.fmt == Fmt::k24 ? 3 : (c.fmt == Fmt::k32 || c.fmt == Fmt::kArgb) ? 4 : 2;
    const Guid subtype = c.fmt == Fmt::k555   ? MEDIASUBTYPE_RGB555
                         : c.fmt == Fmt::k565 ? MEDIASUBTYPE_RGB565
                         : c.fmt == Fmt::k24  ? MEDIASUBTYPE_RGB24
                         : c.fmt == Fmt::k32  ? MEDIASUBTYPE_RGB32
                                              : MEDIASUBTYPE_ARGB32;
    SCOPED_TRACE(std::string(SubtypeName(subtype)) + " " + std::to_string(c.w) + "x" +
                 std::to_string(c.h));
    const int rows = std::abs(c.h);
    const size_t stride = static_cast<size_t>((c.w * bpp + 3) & ~3);
    Bytes src(stride * rows, 0xEE);
    for (int r = 0; r < rows; ++r) {
      const int y = c.h > 0 ? rows - 1 - r : r;  // bottom-up DIBs store the bottom row first
      for (int x = 0; x < c.w; ++x) {
        const Bgr p = colour(x, y);
        uint8_t* d = src.data() + r * stride + static_cast<size_t>(x * bpp);
        if (bpp == 2) {
          // In RGB565 green is shifted to bit 6, not 5, which leaves the lowest of its six bits at
          // 0. Expanding it then gives back exactly the 8-bit value it came from.
          const uint16_t v =
              c.fmt == Fmt::k555
                  ? static_cast<uint16_t>((p.r >> 3) << 10 | (p.g >> 3) << 5 | p.b >> 3)
                  : static_cast<uint16_t>((p.r >> 3) << 11 | (p.g >> 3) << 6 | p.b >> 3);
          d[0] = static_cast<uint8_t>(v);
          d[1] = static_cast<uint8_t>(v >> 8);
        } else {
          d[0] = p.b, d[1] = p.g, d[2] = p.r;
          // Neither RGB32 nor ARGB32 may let this byte influence the result.
          if (bpp == 4) d[3] = 0x99;
        }
      }
    }
    const Bytes before = src;
    const auto header = Header(c.w, c.h, static_cast<uint16_t>(8 * bpp));
    Bytes rgb(Rgb24Stride(c.w) * rows, kSentinel);
    // A 24-bit source is expected to be refused, so its RGB output is not compared further down.
    // Its brightness still is.
    ASSERT_EQ(cc.ToRGB24(subtype, header, src, Header(c.w, c.h), rgb), bpp == 3 ? 0 : 1);
    Bytes luma(LumaStride(c.w) * rows, kSentinel);
    ASSERT_EQ(cc.ToLuma(subtype, header, src, luma), 1);
    EXPECT_EQ(src, before);
    for (int y = 0; y < rows; ++y) {
      const int out = rows - 1 - y;  // always bottom-up
      for (int x = 0; x < c.w; ++x) {
        const Bgr p = colour(x, y);
        if (bpp != 3) {
          EXPECT_EQ(PixelAt(rgb, c.w, out, x), p) << x << "," << y;
        }
        // The comparison has no tolerance, because ExactLuma uses the same integer constants and
        // the same shift as the converter is meant to use.
        EXPECT_EQ(luma[out * LumaStride(c.w) + static_cast<size_t>(x)], ExactLuma(p))
            << x << "," << y;
      }
      for (size_t pad = static_cast<size_t>(c.w); pad < LumaStride(c.w); ++pad)
        EXPECT_EQ(luma[out * LumaStride(c.w) + pad], 0);
    }
    // One byte short of the DIB is refused.
    const std::span<const uint8_t> shortSrc(src.data(), src.size() - 1);
    // A separate buffer is needed, since the earlier one already holds brightness values.
    Bytes untouched(LumaStride(c.w) * rows, kSentinel);
    EXPECT_EQ(cc.ToLuma(subtype, header, shortSrc, untouched), 0);
    EXPECT_EQ(untouched, Bytes(untouched.size(), kSentinel));
  }
}

// ---- Real frames from GStreamer, against its own conversion ----

// One SMPTE bars frame of 64 x 48 in `format`, raw and as converted by videoconvert (nearest
// chroma, no dithering, like ours), compared pixel by pixel with our conversion of the raw frame.
// videoconvert's 8-bit fast path rounds its matrix coarsely (up to 5 steps off the BT.601
// equations), so it is asked for 16 bits per component, which it computes precisely.
TEST(ColorConverterRealFrames, MatchGStreamersConversionOfTestBars) {
  const std::string launch = "gst-launch-1.0";
  if (!halv::testing::OnPath(launch)) GTEST_SKIP() << "gst-launch-1.0 is not installed";
  struct Case {
    const char* format;
    Guid subtype;
    uint32_t compression;
    size_t rawBytes;
  };
  const Case cases[] = {
      {"YUY2", MEDIASUBTYPE_YUY2, MakeFourCC('Y', 'U', 'Y', '2'), 64 * 48 * 2},
      {"I420", MEDIASUBTYPE_I420, MakeFourCC('I', '4', '2', '0'), 64 * 48 * 3 / 2},
      {"YV12", MEDIASUBTYPE_YV12, MakeFourCC('Y', 'V', '1', '2'), 64 * 48 * 3 / 2},
      {"UYVY", MEDIASUBTYPE_UYVY, MakeFourCC('U', 'Y', 'V', 'Y'), 64 * 48 * 2},
  };
  halv::testing::TempDir dir;
  CColorConverter cc;
  // At a width of 64 the Y, chroma and packed rows are multiples of 4 bytes, so the raw files
  // contain no row padding.
  constexpr int w = 64, h = 48;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string caps =
        std::string("video/x-raw,format=") + c.format + ",width=64,height=48,framerate=30/1";
    const auto raw = dir / (std::string(c.format) + ".raw");
    const auto argb = dir / (std::string(c.format) + ".argb64");
    // The first run stores the bars as they are in the format under test; the second produces them
    // again and lets videoconvert turn them into ARGB64.
    ASSERT_EQ(
        halv::testing::RunProgram({launch, "-q", "videotestsrc", "num-buffers=1", "pattern=smpte",
                                   "!", caps, "!", "filesink", "location=" + raw.string()})
            .status,
        0);
    ASSERT_EQ(halv::testing::RunProgram(
                  {launch, "-q", "videotestsrc", "num-buffers=1", "pattern=smpte", "!", caps, "!",
                   "videoconvert", "chroma-mode=none", "dither=none", "!",
                   "video/x-raw,format=ARGB64", "!", "filesink", "location=" + argb.string()})
                  .status,
              0);
    const std::string rawBytes = halv::testing::ReadFileBytes(raw);
    const std::string theirs = halv::testing::ReadFileBytes(argb);
    // Both sizes are checked before any pixel is read, as the loops below index into the files
    // without further bounds checks.
    ASSERT_EQ(rawBytes.size(), c.rawBytes);
    ASSERT_EQ(theirs.size(), size_t{w * h * 8});

    Bytes ours(Rgb24Stride(w) * h, kSentinel);
    ASSERT_EQ(
        cc.ToRGB24(c.subtype, Header(w, h, 16, c.compression),
                   std::span(reinterpret_cast<const uint8_t*>(rawBytes.data()), rawBytes.size()),
                   Header(w, h), ours),
        1);
    int bad = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // A, R, G, B as 16-bit little-endian words, top row first.
        const auto* t = reinterpret_cast<const uint8_t*>(theirs.data()) + (y * w + x) * 8;
        // Brings 16 bits down to 8 with rounding. 257 is 65535 / 255, so 65535 becomes 255 and
        // 32896 becomes 128.
        auto component = [t](int i) {
          return static_cast<uint8_t>((GetU16(t + 2 * i) + 128) / 257);
        };
        // Component 0 is alpha and is left out; taking 3, 2, 1 turns R, G, B into the B, G, R
        // order of Bgr.
        const Bgr want{component(3), component(2), component(1)};
        const Bgr got = PixelAt(ours, w, h - 1 - y, x);
        // The allowance is 3 here, wider than the 1 used against the equations, because the other
        // side comes from a different implementation.
        if (!Near(got, want, 3) && ++bad <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " " << Show(got) << " want " << Show(want);
      }
    EXPECT_EQ(bad, 0);
  }
}

}  // namespace
