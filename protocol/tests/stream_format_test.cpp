/*
 * Checks how stream formats are made, how received ones are accepted or refused, and how many
 * bytes a format with its palette takes. Payload turns a header into bytes for DecodeStreamFormat,
 * and most of the decode cases change one field of a good 320x240 format so that a refusal points
 * at that field. Making a format does not check the picture size: 100x100 can be made, yet
 * decoding refuses it.
 */
#include "protocol/stream_format.h"

#include <gtest/gtest.h>

#include <vector>

#include "protocol/tests/wire_bytes.h"

namespace halv::protocol {
namespace {

using testing::Bytes;

TEST(StreamFormatTest, MadeForThePictureSize) {
  // Of these sizes only 2x2 needs padding: 2 x 12 = 24 bits are rounded up to 32, so a row takes 4
  // bytes and the picture 8.
  struct Case {
    int32_t width, height;
    uint32_t image_size;
  };
  // ((12 w + 31) & ~31) / 8 x h: rows padded to 32 bits.
  const Case cases[] = {{320, 240, 115200}, {640, 480, 460800}, {176, 144, 38016},
                        {16, 16, 384},      {2, 2, 8},          {2048, 2032, 6242304}};
  for (const auto& c : cases) {
    const auto h = MakeStreamFormat(c.width, c.height);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, c.width);
    EXPECT_EQ(h.biHeight, c.height);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 12);
    EXPECT_EQ(h.biCompression, 0x31305651u);  // "QV01"
    EXPECT_EQ(h.biSizeImage, c.image_size) << c.width << "x" << c.height;
    EXPECT_EQ(h.biXPelsPerMeter | h.biYPelsPerMeter | int32_t(h.biClrUsed | h.biClrImportant), 0);
  }
}

// Store writes the whole 40-byte header, so the buffer starts at least that large and is resized
// afterwards. Size 39 loses the header's last byte; size 60 adds 20 zero bytes.
Bytes Payload(const BitmapInfoHeader& h, size_t size = 40) {
  Bytes out(std::max<size_t>(size, 40));
  h.Store(out.data());
  out.resize(size);
  return out;
}

TEST(StreamFormatTest, ReceivedFormatsAreCheckedBeforeAnythingIsSizedFromThem) {
  const auto good = MakeStreamFormat(320, 240);
  // Changes a copy, so `good` stays the same for every case.
  auto with = [&](auto change) {
    auto h = good;
    change(h);
    return h;
  };
  struct Case {
    const char* name;
    Bytes payload;
    bool accepted;
  };
  // The largest accepted sides are 2048 wide and 2032 high. The refused 100 and 328 are not
  // multiples of 16 (328 = 20 x 16 + 8), unlike the sides of each accepted case. biSizeImage may
  // hold any picture's size, so 17 is no reason to refuse.
  const Case cases[] = {
      {"stream format", Payload(good), true},
      {"last picture's size in biSizeImage", Payload(with([](auto& h) { h.biSizeImage = 17; })),
       true},
      {"longer payload", Payload(good, 60), true},
      {"payload short of the header", Payload(good, 39), false},
      {"empty payload", {}, false},
      {"biSize 0", Payload(with([](auto& h) { h.biSize = 0; })), false},
      {"biSize past the payload", Payload(with([](auto& h) { h.biSize = 44; })), false},
      {"biSize huge", Payload(with([](auto& h) { h.biSize = 0x7FFFFFFF; })), false},
      {"longer header inside the payload", Payload(with([](auto& h) { h.biSize = 44; }), 44), true},
      {"8 bits, palette past the payload", Payload(with([](auto& h) {
         h.biBitCount = 8;
         // At 4 bytes an entry this palette takes 2^32 bytes, which is 0 in 32 bits: a wrapped sum
         // would be just the 40 header bytes and seem to fit.
         h.biClrUsed = 0x40000000;
       })),
       false},
      {"other FOURCC",
       Payload(with([](auto& h) { h.biCompression = MakeFourCC('I', '4', '2', '0'); })), false},
      {"other bit count", Payload(with([](auto& h) { h.biBitCount = 24; })), false},
      {"width 65536", Payload(with([](auto& h) { h.biWidth = 65536; })), false},
      {"width 2064", Payload(with([](auto& h) { h.biWidth = 2064; })), false},
      {"width 2048", Payload(with([](auto& h) { h.biWidth = 2048; })), true},
      {"height 2048", Payload(with([](auto& h) { h.biHeight = 2048; })), false},
      {"height 2032", Payload(with([](auto& h) { h.biHeight = 2032; })), true},
      {"100x100", Payload(MakeStreamFormat(100, 100)), false},
      {"328x240", Payload(MakeStreamFormat(328, 240)), false},
      {"negative height", Payload(with([](auto& h) { h.biHeight = -240; })), false},
      {"zero width", Payload(with([](auto& h) { h.biWidth = 0; })), false},
  };
  for (const auto& c : cases) {
    auto got = DecodeStreamFormat(c.payload);
    EXPECT_EQ(got.has_value(), c.accepted) << c.name;
  }
}

TEST(StreamFormatTest, TakeSizeCountsThePaletteARealReceiverCopies) {
  struct Case {
    uint32_t bi_size;
    uint16_t bit_count;
    uint32_t clr_used;
    uint64_t take;
  };
  // With clr_used 0 the palette is full: 16 entries x 4 + 40 = 104 for 4 bits, 256 x 4 + 40 = 1064
  // for 8. A count of 3 gives 52, and 24 bits ignores the count. The last sum needs 64 bits.
  const Case cases[] = {
      {40, 12, 0, 40},  {40, 4, 0, 104},
      {40, 8, 0, 1064}, {40, 8, 3, 52},
      {40, 24, 99, 40}, {0xFFFFFFFF, 8, 0xFFFFFFFF, 0xFFFFFFFFull + 4 * 0xFFFFFFFFull}};
  for (const auto& c : cases) {
    BitmapInfoHeader h;
    h.biSize = c.bi_size;
    h.biBitCount = c.bit_count;
    h.biClrUsed = c.clr_used;
    EXPECT_EQ(FormatTakeSize(h), c.take) << c.bi_size << " " << c.bit_count << " " << c.clr_used;
  }
}

}  // namespace
}  // namespace halv::protocol
