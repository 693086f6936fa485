// The converters whose source is a YUV frame (packed 4:2:2 or planar): to RGB24 and brightness.
// Chroma terms are computed once per pixel pair or block; planes are read row by row in place.
#include <algorithm>
#include <cstring>

#include "common/color_converter.h"
#include "common/color_pixel.h"

using halv::BitmapInfoHeader;
using halv::color::ChromaTerms;
using halv::color::ColorTables;
using halv::color::FrameLayout;
using halv::color::MakeChromaTerms;
using halv::color::YuvPixelToBgr;

namespace {

// Byte positions of Y0, U, Y1, V inside a 4-byte pixel pair.
template <int kY0, int kU, int kY1, int kV>
void Packed422RowToRgb24(const ColorTables& t, const uint8_t* s, int32_t w, uint8_t* d) {
  const int32_t pairs = w / 2;
  for (int32_t p = 0; p < pairs; ++p, s += 4, d += 6) {
    const ChromaTerms c = MakeChromaTerms(t, s[kU], s[kV]);
    YuvPixelToBgr(t, s[kY0], c, d);
    YuvPixelToBgr(t, s[kY1], c, d + 3);
  }
  // An odd width: the row still holds a whole last pair (its stride is rounded up to 4 bytes),
  // whose first pixel is the row's last.
  if (w & 1) YuvPixelToBgr(t, s[kY0], MakeChromaTerms(t, s[kU], s[kV]), d);
}

// Y0 and Y1 at byte positions kY0 and kY0 + 2 of every pair.
template <int kY0>
void Packed422RowToLuma(const uint8_t* s, int32_t w, uint8_t* d) {
  const int32_t pairs = w / 2;
  for (int32_t p = 0; p < pairs; ++p, s += 4, d += 2) {
    d[0] = s[kY0];
    d[1] = s[kY0 + 2];
  }
  if (w & 1) d[0] = s[kY0];
}

// One output row of a planar frame whose chroma blocks are kBlock pixels wide. The chroma rows
// hold cw = w / kBlock samples; the pixels right of the last whole block take the last sample.
template <int kBlock>
void PlanarRowToRgb24(const ColorTables& t, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                      int32_t w, uint8_t* d) {
  const int32_t cw = w / kBlock;
  for (int32_t c = 0; c < cw; ++c) {
    const ChromaTerms terms = MakeChromaTerms(t, u[c], v[c]);
    for (int k = 0; k < kBlock; ++k, ++y, d += 3) YuvPixelToBgr(t, *y, terms, d);
  }
  const int32_t rest = w - cw * kBlock;
  if (rest > 0) {
    const ChromaTerms terms = MakeChromaTerms(t, u[cw - 1], v[cw - 1]);
    for (int32_t k = 0; k < rest; ++k, ++y, d += 3) YuvPixelToBgr(t, *y, terms, d);
  }
}

struct Planes {
  const uint8_t* u;
  const uint8_t* v;
  size_t stride;  // of a chroma row
  int32_t rows;   // chroma rows
};

// The chroma planes after a Y plane of `yBytes`; `uFirst` says which plane comes first.
Planes ChromaPlanes(const uint8_t* frame, size_t yBytes, int32_t width, int32_t height,
                    int32_t block, bool uFirst) {
  const size_t stride = halv::color::PlaneStride(width / block);
  const int32_t rows = height / block;
  const uint8_t* first = frame + yBytes;
  const uint8_t* second = first + stride * static_cast<size_t>(rows);
  return uFirst ? Planes{first, second, stride, rows} : Planes{second, first, stride, rows};
}

}  // namespace

int CColorConverter::UyvyToRgb24(const BitmapInfoHeader& srcHeader, std::span<const uint8_t> src,
                                 const BitmapInfoHeader& dstHeader, std::span<uint8_t> dst) const {
  FrameJob job;
  if (!PrepareRgb24(FrameLayout::kPacked422, srcHeader, src, dstHeader, dst, job)) return 0;
  const int32_t w = job.size.width;
  return job.EachRow(3, [&](int32_t, const uint8_t* s, uint8_t* d) {
    Packed422RowToRgb24<1, 0, 3, 2>(tables_, s, w, d);
  });
}

int CColorConverter::YvyuToRgb24(const BitmapInfoHeader& srcHeader, std::span<const uint8_t> src,
                                 const BitmapInfoHeader& dstHeader, std::span<uint8_t> dst) const {
  FrameJob job;
  if (!PrepareRgb24(FrameLayout::kPacked422, srcHeader, src, dstHeader, dst, job)) return 0;
  const int32_t w = job.size.width;
  return job.EachRow(3, [&](int32_t, const uint8_t* s, uint8_t* d) {
    Packed422RowToRgb24<0, 3, 2, 1>(tables_, s, w, d);
  });
}

int CColorConverter::Yuy2ToRgb24(const BitmapInfoHeader& srcHeader, std::span<const uint8_t> src,
                                 const BitmapInfoHeader& dstHeader, std::span<uint8_t> dst) const {
  FrameJob job;
  if (!PrepareRgb24(FrameLayout::kPacked422, srcHeader, src, dstHeader, dst, job)) return 0;
  const int32_t w = job.size.width;
  return job.EachRow(3, [&](int32_t, const uint8_t* s, uint8_t* d) {
    Packed422RowToRgb24<0, 1, 2, 3>(tables_, s, w, d);
  });
}

int CColorConverter::Planar420ToRgb24(const BitmapInfoHeader& srcHeader,
                                      std::span<const uint8_t> src,
                                      const BitmapInfoHeader& dstHeader, std::span<uint8_t> dst,
                                      ChromaOrder order) const {
  FrameJob job;
  if (!PrepareRgb24(FrameLayout::kPlanar420, srcHeader, src, dstHeader, dst, job)) return 0;
  const int32_t w = job.size.width;
  const int32_t h = job.size.height;
  const Planes c = ChromaPlanes(job.src, job.srcStride * static_cast<size_t>(h), w, h, 2,
                                order == ChromaOrder::kUFirst);
  return job.EachRow(3, [&](int32_t i, const uint8_t* s, uint8_t* d) {
    const size_t crow = static_cast<size_t>(std::min(i / 2, c.rows - 1)) * c.stride;
    PlanarRowToRgb24<2>(tables_, s, c.u + crow, c.v + crow, w, d);
  });
}

int CColorConverter::Planar410ToRgb24(const BitmapInfoHeader& srcHeader,
                                      std::span<const uint8_t> src,
                                      const BitmapInfoHeader& dstHeader,
                                      std::span<uint8_t> dst) const {
  FrameJob job;
  if (!PrepareRgb24(FrameLayout::kPlanar410, srcHeader, src, dstHeader, dst, job)) return 0;
  const int32_t w = job.size.width;
  const int32_t h = job.size.height;
  const Planes c = ChromaPlanes(job.src, job.srcStride * static_cast<size_t>(h), w, h, 4, false);
  return job.EachRow(3, [&](int32_t i, const uint8_t* s, uint8_t* d) {
    const size_t crow = static_cast<size_t>(std::min(i / 4, c.rows - 1)) * c.stride;
    PlanarRowToRgb24<4>(tables_, s, c.u + crow, c.v + crow, w, d);
  });
}

int CColorConverter::UyvyToLuma(const BitmapInfoHeader& srcHeader, std::span<const uint8_t> src,
                                std::span<uint8_t> dst) const {
  FrameJob job;
  if (!PrepareLuma(FrameLayout::kPacked422, srcHeader, src, dst, job)) return 0;
  const int32_t w = job.size.width;
  return job.EachRow(
      1, [&](int32_t, const uint8_t* s, uint8_t* d) { Packed422RowToLuma<1>(s, w, d); });
}

int CColorConverter::Yuy2ToLuma(const BitmapInfoHeader& srcHeader, std::span<const uint8_t> src,
                                std::span<uint8_t> dst) const {
  FrameJob job;
  if (!PrepareLuma(FrameLayout::kPacked422, srcHeader, src, dst, job)) return 0;
  const int32_t w = job.size.width;
  return job.EachRow(
      1, [&](int32_t, const uint8_t* s, uint8_t* d) { Packed422RowToLuma<0>(s, w, d); });
}

int CColorConverter::PlanarToLuma(const BitmapInfoHeader& srcHeader, std::span<const uint8_t> src,
                                  std::span<uint8_t> dst) const {
  FrameJob job;
  if (!PrepareLuma(FrameLayout::kPlane8, srcHeader, src, dst, job)) return 0;
  const size_t w = static_cast<size_t>(job.size.width);
  return job.EachRow(1, [&](int32_t, const uint8_t* s, uint8_t* d) { std::memcpy(d, s, w); });
}
