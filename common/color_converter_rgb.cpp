// The converters whose source is an RGB DIB: expansion to RGB24 and brightness.
#include <cstring>

#include "common/byte_order.h"
#include "common/color_converter.h"
#include "common/color_pixel.h"

using halv::BitmapInfoHeader;
using halv::color::FrameLayout;
using halv::color::RgbToLuma;

namespace {

// Expand is a template argument, so the pixel format is fixed at compile time rather than chosen
// for each pixel. Exactly 2 x w bytes are read and 3 x w written; the row padding is left to
// EachRow.
template <CColorConverter::Bgr (*Expand)(uint16_t)>
void Rgb16RowToRgb24(const uint8_t* s, int32_t w, uint8_t* d) {
  for (int32_t x = 0; x < w; ++x, s += 2, d += 3) {
    // In the 555 format 0x7C00 becomes r = 248, g = 0, b = 0; read as 565 the same word would give
    // r = 120, g = 128, b = 0.
    const CColorConverter::Bgr p = Expand(halv::GetU16(s));
    d[0] = p.b;
    d[1] = p.g;
    d[2] = p.r;
  }
}

template <CColorConverter::Bgr (*Expand)(uint16_t)>
void Rgb16RowToLuma(const halv::color::ColorTables& t, const uint8_t* s, int32_t w, uint8_t* d) {
  for (int32_t x = 0; x < w; ++x, s += 2) {
    const CColorConverter::Bgr p = Expand(halv::GetU16(s));
    // The pixel is stored as b, g, r but RgbToLuma takes red first, so the order is turned here.
    d[x] = RgbToLuma(t, p.r, p.g, p.b);
  }
}

// B, G, R of pixels `step` bytes apart.
template <int kStep>
void RgbRowToLuma(const halv::color::ColorTables& t, const uint8_t* s, int32_t w, uint8_t* d) {
  // Bytes 0, 1 and 2 are B, G and R, hence the reversed indices. With a step of 4 the fourth byte
  // is skipped.
  for (int32_t x = 0; x < w; ++x, s += kStep) d[x] = RgbToLuma(t, s[2], s[1], s[0]);
}

}  // namespace

int CColorConverter::Rgb555ToRgb24(const BitmapInfoHeader& srcHeader, std::span<const uint8_t> src,
                                   const BitmapInfoHeader& dstHeader,
                                   std::span<uint8_t> dst) const {
  FrameJob job;
  // kRgb16 covers both 16-bit formats, so this check cannot tell them apart; the Expand argument
  // in the kernel is what makes this the 555 version. On false the last error is already set.
  if (!PrepareRgb24(FrameLayout::kRgb16, srcHeader, src, dstHeader, dst, job)) return 0;
  const int32_t w = job.size.width;
  // The 3 tells EachRow where the used bytes end: at width 5 it zeroes byte 15 of the 16-byte row.
  return job.EachRow(
      3, [&](int32_t, const uint8_t* s, uint8_t* d) { Rgb16RowToRgb24<&Rgb555Pixel>(s, w, d); });
}

int CColorConverter::Rgb565ToRgb24(const BitmapInfoHeader& srcHeader, std::span<const uint8_t> src,
                                   const BitmapInfoHeader& dstHeader,
                                   std::span<uint8_t> dst) const {
  FrameJob job;
  if (!PrepareRgb24(FrameLayout::kRgb16, srcHeader, src, dstHeader, dst, job)) return 0;
  const int32_t w = job.size.width;
  return job.EachRow(
      3, [&](int32_t, const uint8_t* s, uint8_t* d) { Rgb16RowToRgb24<&Rgb565Pixel>(s, w, d); });
}

int CColorConverter::Rgb32ToRgb24(const BitmapInfoHeader& srcHeader, std::span<const uint8_t> src,
                                  const BitmapInfoHeader& dstHeader, std::span<uint8_t> dst) const {
  FrameJob job;
  if (!PrepareRgb24(FrameLayout::kRgb32, srcHeader, src, dstHeader, dst, job)) return 0;
  const int32_t w = job.size.width;
  return job.EachRow(3, [&](int32_t, const uint8_t* s, uint8_t* d) {
    uint8_t* out = d;
    for (int32_t x = 0; x < w; ++x, s += 4, out += 3) {
      // The fourth source byte is dropped without blending, so ARGB32 pixels keep their stored
      // colours whatever their alpha.
      out[0] = s[0];
      out[1] = s[1];
      out[2] = s[2];
    }
  });
}

int CColorConverter::Rgb24ToLuma(const BitmapInfoHeader& srcHeader, std::span<const uint8_t> src,
                                 std::span<uint8_t> dst) const {
  FrameJob job;
  if (!PrepareLuma(FrameLayout::kRgb24, srcHeader, src, dst, job)) return 0;
  const int32_t w = job.size.width;
  // Each row starts again from SrcRow, so padding at the end of a source row never shifts the next
  // one. With 1 byte per pixel, width 5 leaves bytes 5 to 7 of the output row to be zeroed.
  return job.EachRow(
      1, [&](int32_t, const uint8_t* s, uint8_t* d) { RgbRowToLuma<3>(tables_, s, w, d); });
}

int CColorConverter::Rgb32ToLuma(const BitmapInfoHeader& srcHeader, std::span<const uint8_t> src,
                                 std::span<uint8_t> dst) const {
  FrameJob job;
  if (!PrepareLuma(FrameLayout::kRgb32, srcHeader, src, dst, job)) return 0;
  const int32_t w = job.size.width;
  return job.EachRow(
      1, [&](int32_t, const uint8_t* s, uint8_t* d) { RgbRowToLuma<4>(tables_, s, w, d); });
}

int CColorConverter::Rgb555ToLuma(const BitmapInfoHeader& srcHeader, std::span<const uint8_t> src,
                                  std::span<uint8_t> dst) const {
  FrameJob job;
  if (!PrepareLuma(FrameLayout::kRgb16, srcHeader, src, dst, job)) return 0;
  const int32_t w = job.size.width;
  // Brightness is taken from the expanded components, whose low bits are 0: white, 0x7FFF, enters
  // the tables as 248, 248, 248 and not as 255.
  return job.EachRow(1, [&](int32_t, const uint8_t* s, uint8_t* d) {
    Rgb16RowToLuma<&Rgb555Pixel>(tables_, s, w, d);
  });
}

int CColorConverter::Rgb565ToLuma(const BitmapInfoHeader& srcHeader, std::span<const uint8_t> src,
                                  std::span<uint8_t> dst) const {
  FrameJob job;
  if (!PrepareLuma(FrameLayout::kRgb16, srcHeader, src, dst, job)) return 0;
  const int32_t w = job.size.width;
  // Green has six bits here, so white, 0xFFFF, goes in as r = 248, g = 252, b = 248.
  return job.EachRow(1, [&](int32_t, const uint8_t* s, uint8_t* d) {
    Rgb16RowToLuma<&Rgb565Pixel>(tables_, s, w, d);
  });
}
