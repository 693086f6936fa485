/*
 * Feeds packed DIBs, made in memory from a header, an optional table and pixels, to ReadPackedDib
 * and CColorConverter, and checks the 24-bit DIB that comes back. Successful conversions are
 * judged by header fields, row padding, row order and colour. Refused ones are judged by an empty
 * result and the error code left in the converter. Since that code outlives a call, the refusal
 * tests set it to 0 before each attempt.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/color_converter.h"
#include "common/media_subtype.h"
#include "common/packed_dib.h"

using namespace halv;
using Bytes = std::vector<uint8_t>;

namespace {

BitmapInfoHeader Header(int32_t w, int32_t h, uint16_t bits, uint32_t compression = kBiRgb) {
  BitmapInfoHeader bih;
  bih.biWidth = w;
  bih.biHeight = h;
  bih.biBitCount = bits;
  bih.biCompression = compression;
  return bih;
}

// A packed DIB: the header (filled up with zeros to its biSize; 40 bytes when biSize is damaged),
// `table_bytes` bytes of table, then the pixels.
Bytes PackedDib(const BitmapInfoHeader& h, size_t table_bytes, const Bytes& pixels) {
  // The fallback to 40 affects only this buffer's layout. Store still writes the header's own
  // biSize, so a damaged value such as 0xFFFFFFFF reaches the reader without sizing the vector
  // here.
  const size_t header_bytes = h.biSize >= 40 && h.biSize <= 200 ? h.biSize : 40;
  Bytes dib(header_bytes + table_bytes, 0);
  h.Store(dib.data());
  dib.insert(dib.end(), pixels.begin(), pixels.end());
  return dib;
}

// A w x h planar 4:2:0 frame (U plane first) of one Y, U and V everywhere.
Bytes FlatIyuv(int w, int h, uint8_t y, uint8_t u, uint8_t v) {
  // Luma and chroma rows are each padded to 4 bytes. A 4 x 2 frame has 8 bytes of Y, then one
  // chroma row of 2 samples padded to 4 for U and another for V, 16 bytes in total.
  const size_t y_bytes = static_cast<size_t>(((w + 3) & ~3) * h);
  const size_t c_bytes = static_cast<size_t>(((w / 2 + 3) & ~3) * (h / 2));
  Bytes frame(y_bytes, y);
  frame.insert(frame.end(), c_bytes, u);
  frame.insert(frame.end(), c_bytes, v);
  return frame;
}

// Clamps before narrowing, so -1.02 becomes 0 and 300 becomes 255 instead of wrapping round.
uint8_t Rounded(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

// What the new DIB's header and rows look like for the sizes callers meet: rows padded to 4
// bytes and zero-filled, the height positive (bottom-up) whatever the source's row order, no
// colour table counted even when the source had one.
TEST(ColorConverterDib, NewDibHeaderAndRowsFollowTheSource) {
  struct Case {
    const char* name;
    Guid subtype;
    BitmapInfoHeader header;
    Bytes pixels;
    int32_t width, height;
    uint32_t size_image;
  };
  // The two resolutions differ so that swapping them would show. The colour counts are set
  // although no table follows the header, so the pixels must still be found right behind it and
  // the new header must say 0.
  BitmapInfoHeader iyuv_4x2 = Header(4, 2, 12, MakeFourCC('I', 'Y', 'U', 'V'));
  iyuv_4x2.biXPelsPerMeter = 2835;
  iyuv_4x2.biYPelsPerMeter = 2836;
  iyuv_4x2.biClrUsed = 256;
  iyuv_4x2.biClrImportant = 16;
  // The sizes are 3 * width rounded up to 4, times the rows: 12 * 2 = 24, 8 * 3 = 24, 8 * 2 = 16
  // and 12 * 1 = 12. The YUY2 source has height -2 and the result must have 2.
  const Case cases[] = {
      {"IYUV 4x2: rows of 12", MEDIASUBTYPE_IYUV, iyuv_4x2, FlatIyuv(4, 2, 100, 128, 128), 4, 2,
       24},
      {"RGB32 width 2: rows of 8 (6 + 2 fill)", MEDIASUBTYPE_RGB32, Header(2, 3, 32),
       Bytes(2 * 4 * 3, 0xEE), 2, 3, 24},
      {"YUY2 top-down", MEDIASUBTYPE_YUY2, Header(2, -2, 16), Bytes(4 * 2, 0x80), 2, 2, 16},
      {"RGB555 width 3", MEDIASUBTYPE_RGB555, Header(3, 1, 16), Bytes(8, 0xFF), 3, 1, 12},
  };
  const CColorConverter cc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes src = PackedDib(c.header, 0, c.pixels);
    const Bytes before = src;
    const auto dib = cc.ToRGB24Dib(c.subtype, src);
    ASSERT_TRUE(dib.has_value());
    EXPECT_EQ(src, before);
    const auto h = BitmapInfoHeader::Load(*dib);
    EXPECT_EQ(h->biSize, 40u);
    EXPECT_EQ(h->biWidth, c.width);
    EXPECT_EQ(h->biHeight, c.height);
    EXPECT_EQ(h->biPlanes, 1);
    EXPECT_EQ(h->biBitCount, 24);
    EXPECT_EQ(h->biCompression, kBiRgb);
    EXPECT_EQ(h->biSizeImage, c.size_image);
    EXPECT_EQ(h->biXPelsPerMeter, c.header.biXPelsPerMeter);
    EXPECT_EQ(h->biYPelsPerMeter, c.header.biYPelsPerMeter);
    EXPECT_EQ(h->biClrUsed, 0u);
    EXPECT_EQ(h->biClrImportant, 0u);
    ASSERT_EQ(dib->size(), 40u + c.size_image);
    // Starts behind the last pixel of each row. At width 2 it checks bytes 6 and 7 of 8, and at
    // width 4 the row is exactly full and nothing is checked.
    const size_t stride = c.size_image / static_cast<size_t>(c.height);
    for (int32_t row = 0; row < c.height; ++row) {
      const auto* fill = dib->data() + 40 + static_cast<size_t>(row) * stride;
      for (size_t x = 3 * static_cast<size_t>(c.width); x < stride; ++x)
        EXPECT_EQ(fill[x], 0) << "row " << row << " byte " << x;
    }
  }
}

// Where the pixels start: after biSize bytes of header and the table its depth implies.
TEST(PackedDib, PixelsStartAfterHeaderAndTable) {
  struct Case {
    const char* name;
    BitmapInfoHeader header;
    size_t table;
  };
  // biClrUsed shortens the table to 2 entries of 4 bytes. Left at 0 it means the full table for
  // the depth, 256 entries for 8 bits and 16 for 4 bits.
  BitmapInfoHeader eight_two = Header(4, 1, 8);
  eight_two.biClrUsed = 2;
  // A V5 header is 124 bytes long and holds the colour masks itself, so the 12 extra bytes that a
  // 40-byte header needs for BI_BITFIELDS must not be skipped.
  BitmapInfoHeader v5_bitfields = Header(4, 1, 16, kBiBitfields);
  v5_bitfields.biSize = 124;
  BitmapInfoHeader info_bisize_52 = Header(4, 1, 24);
  info_bisize_52.biSize = 52;
  const Case cases[] = {
      {"8 bits, biClrUsed 0: 1024-byte table", Header(4, 1, 8), 1024},
      {"8 bits, biClrUsed 2", eight_two, 8},
      {"4 bits", Header(8, 1, 4), 64},
      {"16-bit BI_BITFIELDS: three masks", Header(4, 1, 16, kBiBitfields), 12},
      {"32-bit BI_BITFIELDS: three masks", Header(4, 1, 32, kBiBitfields), 12},
      {"masks inside a V5 header", v5_bitfields, 0},
      {"24 bits, longer header", info_bisize_52, 0},
      {"32 bits", Header(4, 1, 32), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes table(c.table, 0x11);
    const Bytes pixels{1, 2, 3, 4};
    // The table goes in as the helper's pixels, because its own table bytes are zeros and these
    // should be 0x11. A view that starts too early would then show 0x11 in place of 1, 2, 3, 4.
    Bytes dib = PackedDib(c.header, 0, table);
    dib.insert(dib.end(), pixels.begin(), pixels.end());
    const auto view = ReadPackedDib(dib);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->table.size(), c.table);
    // Compares addresses, not content: the view points into the caller's buffer, so `dib` has to
    // outlive it. The address holds for an empty table too.
    EXPECT_EQ(view->table.data(), dib.data() + c.header.biSize);
    EXPECT_EQ(Bytes(view->pixels.begin(), view->pixels.end()), pixels);
    // Cut one byte into the table (the four pixels and one more gone): refused, not read past.
    if (c.table > 0) {
      EXPECT_FALSE(ReadPackedDib(std::span(dib).first(dib.size() - 5)));
    }
  }
}

// A bitfields source is read after its masks: a 565 red pixel stays red.
TEST(ColorConverterDib, BitfieldsSourceIsReadAfterItsMasks) {
  // If the masks were taken for pixels, the first one would also read as red, but the second pixel
  // would be black. The blue pixel is what tells the two readings apart.
  Bytes masks(12);
  PutU32(masks.data(), 0xF800);
  PutU32(masks.data() + 4, 0x07E0);
  PutU32(masks.data() + 8, 0x001F);
  Bytes pixels(4);
  PutU16(pixels.data(), 0xF800);      // red
  PutU16(pixels.data() + 2, 0x001F);  // blue
  Bytes src = PackedDib(Header(2, 1, 16, kBiBitfields), 0, masks);
  src.insert(src.end(), pixels.begin(), pixels.end());
  const CColorConverter cc;
  const auto dib = cc.ToRGB24Dib(MEDIASUBTYPE_RGB565, src);
  ASSERT_TRUE(dib.has_value());
  // Bytes are in the order blue, green, red. Full red in 5 bits is 31, and 31 * 8 = 0xF8, so the
  // low three bits stay 0.
  EXPECT_EQ(Bytes(dib->begin() + 40, dib->begin() + 46), (Bytes{0, 0, 0xF8, 0xF8, 0, 0}));
}

// Subtypes without a converter give nothing and say so, whatever the header.
TEST(ColorConverterDib, SubtypesWithoutConverterGiveNothing) {
  const Guid rgb8{0xe436eb7a, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
  struct Case {
    const char* name;
    Guid subtype;
    BitmapInfoHeader header;
    size_t table;
  };
  const Case cases[] = {
      {"RGB24", MEDIASUBTYPE_RGB24, Header(4, 2, 24), 0},
      {"RGB8", rgb8, Header(4, 2, 8), 1024},
      {"MJPG", MEDIASUBTYPE_MJPG, Header(4, 2, 24, MakeFourCC('M', 'J', 'P', 'G')), 0},
      {"QV01", MEDIASUBTYPE_QV01, Header(16, 16, 12, MakeFourCC('Q', 'V', '0', '1')), 0},
  };
  const CColorConverter cc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 768 bytes are more than enough for each of these small pictures, so a short source cannot be
    // the reason for the refusal.
    const Bytes src = PackedDib(c.header, c.table, Bytes(16 * 16 * 3, 0x40));
    cc.SetLastError(0);
    EXPECT_FALSE(cc.ToRGB24Dib(c.subtype, src).has_value());
    EXPECT_EQ(cc.LastError(), CColorConverter::kErrorUnsupportedSubtype);
  }
}

// Every size the header gives is checked against the bytes before it sizes or reads anything.
TEST(ColorConverterDib, DamagedHeadersAndShortPicturesGiveNothing) {
  struct Case {
    const char* name;
    Guid subtype;
    Bytes src;
  };
  const Bytes iyuv = FlatIyuv(4, 2, 100, 128, 128);  // 16 bytes
  // Starts from a valid 4 x 2 IYUV header and lets the caller damage it before the DIB is built,
  // so each case states just what differs from a good one.
  auto with = [&](auto change, const Bytes& pixels, size_t table = 0) {
    BitmapInfoHeader h = Header(4, 2, 12, MakeFourCC('I', 'Y', 'U', 'V'));
    change(h);
    return PackedDib(h, table, pixels);
  };
  const Bytes whole = with([](BitmapInfoHeader&) {}, iyuv);
  // Complete as built, with 100 bytes of header and 16 of pixels. The case that uses it keeps 60
  // bytes, so biSize is within its limits but reaches past the end.
  const Bytes long_header = with([](BitmapInfoHeader& h) { h.biSize = 100; }, iyuv);
  // Several values sit one step past a limit: biSize 39 and 125, 257 colours, width 16385, and
  // pixels one byte short. The 257 colours come with 2000 bytes, more than their 1028-byte table,
  // so the count is refused and not the length. Width 1 halves to 0 chroma samples, and INT_MIN
  // has no positive counterpart in 32 bits, so the height cannot simply be negated.
  const Case cases[] = {
      {"empty", MEDIASUBTYPE_IYUV, {}},
      {"shorter than a header", MEDIASUBTYPE_IYUV, Bytes(whole.begin(), whole.begin() + 39)},
      {"biSize 39", MEDIASUBTYPE_IYUV, with([](auto& h) { h.biSize = 39; }, iyuv)},
      {"biSize 0", MEDIASUBTYPE_IYUV, with([](auto& h) { h.biSize = 0; }, iyuv)},
      {"biSize 125", MEDIASUBTYPE_IYUV, with([](auto& h) { h.biSize = 125; }, Bytes(100, 1))},
      {"biSize past the end", MEDIASUBTYPE_IYUV,
       Bytes(long_header.begin(), long_header.begin() + 60)},
      {"biSize 0xFFFFFFFF", MEDIASUBTYPE_IYUV, with([](auto& h) { h.biSize = 0xFFFFFFFF; }, iyuv)},
      {"8 bits with 257 colours", MEDIASUBTYPE_RGB32,
       with([](auto& h) { h.biBitCount = 8, h.biClrUsed = 257; }, Bytes(2000, 0))},
      {"8 bits, 1024-byte table cut short", MEDIASUBTYPE_RGB32,
       with([](auto& h) { h.biBitCount = 8; }, Bytes(500, 0))},
      {"width 0", MEDIASUBTYPE_IYUV, with([](auto& h) { h.biWidth = 0; }, iyuv)},
      {"width -4", MEDIASUBTYPE_IYUV, with([](auto& h) { h.biWidth = -4; }, iyuv)},
      {"width 1 has no chroma", MEDIASUBTYPE_IYUV, with([](auto& h) { h.biWidth = 1; }, iyuv)},
      {"height 0", MEDIASUBTYPE_IYUV, with([](auto& h) { h.biHeight = 0; }, iyuv)},
      {"height INT_MIN", MEDIASUBTYPE_IYUV, with([](auto& h) { h.biHeight = INT_MIN; }, iyuv)},
      {"width 16385", MEDIASUBTYPE_RGB32, with([](auto& h) { h.biWidth = 16385; }, iyuv)},
      {"16384 x 16384 in 16 bytes", MEDIASUBTYPE_IYUV,
       with([](auto& h) { h.biWidth = h.biHeight = 16384; }, iyuv)},
      {"pixels one byte short", MEDIASUBTYPE_IYUV, Bytes(whole.begin(), whole.end() - 1)},
      {"RGB32 rows one byte short", MEDIASUBTYPE_RGB32,
       with([](auto& h) { h.biBitCount = 32; }, Bytes(4 * 4 * 2 - 1, 0))},
  };
  const CColorConverter cc;
  // The undamaged DIB has to convert first. Otherwise the refusals below could come from a fault
  // in the common header and prove nothing about the damage.
  ASSERT_TRUE(cc.ToRGB24Dib(MEDIASUBTYPE_IYUV, whole).has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cc.SetLastError(0);
    EXPECT_FALSE(cc.ToRGB24Dib(c.subtype, c.src).has_value());
    EXPECT_EQ(cc.LastError(), CColorConverter::kErrorBadFrame);
  }
}

// Colours against the BT.601 studio-range equations in double precision, and the row order: the
// top-down source's first row is the new DIB's last row in memory. I420, and YV12 marked 'I420',
// are read U plane first like IYUV.
TEST(ColorConverterDib, IyuvColoursMatchBt601AndTheFirstRowEndsOnTop) {
  struct Yuv {
    uint8_t y, u, v;
  };
  // 4 x 2: the left 2 x 2 block reddish, the right one bluish; each row its own brightness.
  const Yuv left_top{81, 90, 240}, left_bottom{60, 90, 240};
  // Both rows of a block share U and V, because 4:2:0 stores one chroma pair for each 2 x 2
  // pixels. Only the brightness differs, and that is what shows the row order.
  const Yuv right_top{41, 240, 110}, right_bottom{200, 240, 110};
  // Two luma rows of 4 bytes, then one U row and one V row, each with 2 samples and 2 bytes of
  // fill.
  const Bytes frame{left_top.y,
                    left_top.y,
                    right_top.y,
                    right_top.y,
                    left_bottom.y,
                    left_bottom.y,
                    right_bottom.y,
                    right_bottom.y,
                    left_top.u,
                    right_top.u,
                    0,
                    0,
                    left_top.v,
                    right_top.v,
                    0,
                    0};
  // Gives blue, green, red, the byte order of the DIB. For left_top (81, 90, 240), c = 75.66, d =
  // -38 and e = 112, so blue is -1.02 and green -0.54, both clamped to 0, and red is 254.41,
  // rounded to 254.
  auto reference = [](const Yuv& p) {
    const double c = 1.164 * (p.y - 16), d = p.u - 128, e = p.v - 128;
    return Bytes{Rounded(c + 2.018 * d), Rounded(c - 0.391 * d - 0.813 * e),
                 Rounded(c + 1.596 * e)};
  };
  // Output rows in memory: 0 is the picture's bottom row.
  const Yuv expected[2][4] = {{left_bottom, left_bottom, right_bottom, right_bottom},
                              {left_top, left_top, right_top, right_top}};
  struct Case {
    Guid subtype;
    uint32_t compression;
  };
  const Case cases[] = {{MEDIASUBTYPE_IYUV, MakeFourCC('I', 'Y', 'U', 'V')},
                        {MEDIASUBTYPE_I420, MakeFourCC('I', '4', '2', '0')},
                        {MEDIASUBTYPE_YV12, MakeFourCC('I', '4', '2', '0')}};
  const CColorConverter cc;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(SubtypeName(c.subtype)));
    const auto dib = cc.ToRGB24Dib(c.subtype, PackedDib(Header(4, 2, 12, c.compression), 0, frame));
    ASSERT_TRUE(dib.has_value());
    for (int row = 0; row < 2; ++row) {
      for (int x = 0; x < 4; ++x) {
        // Skips the 40-byte header, then 12 bytes for each row of 4 pixels and 3 for each pixel.
        const uint8_t* p = dib->data() + 40 + row * 12 + 3 * x;
        const Bytes want = reference(expected[row][x]);
        // A difference of 2 leaves room for rounding in the converter. Swapped chroma planes go
        // far beyond it: with U and V exchanged, left_top's blue would be 255 instead of 0.
        for (int k = 0; k < 3; ++k)
          EXPECT_LE(std::abs(p[k] - want[static_cast<size_t>(k)]), 2)
              << "row " << row << " x " << x << " component " << k;
      }
    }
  }
}

// The header maker alone: bounds first, then a zeroed picture.
TEST(ColorConverterDib, MakeRgb24DibRefusesSidesOutOfBounds) {
  const CColorConverter cc;
  // Each pair has one side out of bounds and one that is fine, so both sides are shown to be
  // checked. A negative width is refused outright, while a negative height counts by its
  // magnitude.
  for (const auto& [w, h] : {std::pair{0, 1}, {1, 0}, {16385, 1}, {1, -16385}, {-1, 1}}) {
    cc.SetLastError(0);
    EXPECT_FALSE(cc.MakeRgb24Dib(Header(w, h, 32)).has_value()) << w << " x " << h;
    EXPECT_EQ(cc.LastError(), CColorConverter::kErrorBadFrame);
  }
  // A row of 5 pixels takes 15 bytes and is padded to 16. Height -3 is accepted and gives 3 rows,
  // so 48 bytes follow the header.
  const auto dib = cc.MakeRgb24Dib(Header(5, -3, 32));
  ASSERT_TRUE(dib.has_value());
  EXPECT_EQ(dib->size(), 40u + 16 * 3);
  EXPECT_TRUE(std::all_of(dib->begin() + 40, dib->end(), [](uint8_t b) { return b == 0; }));
}
