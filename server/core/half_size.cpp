// The half-size methods of CServerColorConverter: every second pixel of every second row, starting
// with the first, no pixel averaged.
#include <cstring>

#include "common/frame_layout.h"
#include "common/media_subtype.h"
#include "server/core/frame_rules.h"
#include "server/core/server_color_converter.h"

using halv::BitmapInfoHeader;
using halv::Guid;
using halv::color::FrameLayout;
using halv::color::FrameSize;

namespace {

// Copies pixels 0, 2, 4 ... of rows 0, 2, 4 ... of a plane of `width` x `height` pixels into one
// of (width / 2) x (height / 2); destination padding is written as zeros.
void HalvePlane(const uint8_t* src, size_t src_stride, int32_t width, int32_t height,
                size_t bytes_per_pixel, uint8_t* dst, size_t dst_stride) {
  // Integer division drops an odd last column or row: a 5 x 5 plane gives 2 x 2, from pixels 0 and
  // 2 of rows 0 and 2.
  const auto w = static_cast<size_t>(width / 2);
  const auto h = static_cast<size_t>(height / 2);
  const size_t used = w * bytes_per_pixel;
  for (size_t r = 0; r < h; ++r) {
    const uint8_t* s = src + 2 * r * src_stride;
    uint8_t* d = dst + r * dst_stride;
    for (size_t x = 0; x < w; ++x)
      std::memcpy(d + x * bytes_per_pixel, s + 2 * x * bytes_per_pixel, bytes_per_pixel);
    if (dst_stride > used) std::memset(d + used, 0, dst_stride - used);
  }
}

// Halved sides must still make a frame the layout's converters take.
bool HalvesWell(FrameLayout layout, FrameSize size) {
  // ServerFrameSize wants even sides for this layout, so the halves are even only when the sides
  // divide by 4: a width of 6 would halve to 3 and be refused.
  if (layout == FrameLayout::kPacked422) return size.width % 4 == 0 && size.height % 4 == 0;
  BitmapInfoHeader half;
  half.biWidth = size.width / 2;
  half.biHeight = size.height / 2;
  half.biBitCount = halv::server::RgbBitCount(layout);
  return halv::color::CheckFrameSize(layout, half).has_value();
}

}  // namespace

// Works on rows in memory order, so a bottom-up frame stays bottom-up. Returns the halved frame's
// row stride, or 0 when a size or buffer does not fit.
size_t CServerColorConverter::HalfSizeRgb(int32_t width, int32_t height, int bytes_per_pixel,
                                          std::span<const uint8_t> src, std::span<uint8_t> dst) {
  if (width < 2 || height < 2 || bytes_per_pixel < 1 || bytes_per_pixel > 4 ||
      width > halv::color::kMaxFrameSide || height > halv::color::kMaxFrameSide)
    return 0;
  // DIB rows are padded to 4 bytes. At width 6 and 3 bytes per pixel a source row takes 20 bytes;
  // the halved row has 9 used bytes and a stride of 12.
  const auto src_stride = static_cast<size_t>(halv::DibStride(width, 8 * bytes_per_pixel));
  // The halved frame's rows are those of a DIB of width / 2, so its header describes it.
  const auto dst_stride = static_cast<size_t>(halv::DibStride(width / 2, 8 * bytes_per_pixel));
  if (src.size() < src_stride * static_cast<size_t>(height) ||
      dst.size() < dst_stride * static_cast<size_t>(height / 2))
    return 0;
  HalvePlane(src.data(), src_stride, width, height, static_cast<size_t>(bytes_per_pixel),
             dst.data(), dst_stride);
  return dst_stride;
}

// Four source pixels lie in two 4-byte groups, each with two lumas and one shared U and V. The
// first group is kept with its chroma, and its second luma is replaced by the second group's
// first, which leaves pixels 0 and 2. Returns the row stride, or 0 for another subtype or a size
// that does not fit.
size_t CServerColorConverter::HalfSizeYuv422(const Guid& subtype, int32_t width, int32_t height,
                                             std::span<const uint8_t> src, std::span<uint8_t> dst) {
  size_t kept_luma = 0;   // the kept group's second luma byte, replaced
  size_t taken_luma = 0;  // the dropped group's first luma byte, taken
  if (subtype == halv::MEDIASUBTYPE_YUY2 || subtype == halv::MEDIASUBTYPE_YVYU) {
    kept_luma = 2;
    taken_luma = 0;
  } else if (subtype == halv::MEDIASUBTYPE_UYVY) {
    kept_luma = 3;
    taken_luma = 1;
  } else {
    return 0;
  }
  // A width divisible by 4 makes whole pairs of groups, and the halved rows then need no padding.
  if (width < 4 || height < 2 || width % 4 != 0 || width > halv::color::kMaxFrameSide ||
      height > halv::color::kMaxFrameSide)
    return 0;
  const size_t src_stride = 2 * static_cast<size_t>(width);
  const size_t dst_stride = static_cast<size_t>(width);  // 2 x (width / 2)
  const auto rows = static_cast<size_t>(height / 2);
  if (src.size() < src_stride * static_cast<size_t>(height) || dst.size() < dst_stride * rows)
    return 0;
  const size_t pairs = static_cast<size_t>(width) / 4;
  for (size_t r = 0; r < rows; ++r) {
    const uint8_t* s = src.data() + 2 * r * src_stride;
    uint8_t* d = dst.data() + r * dst_stride;
    for (size_t p = 0; p < pairs; ++p) {
      std::memcpy(d + 4 * p, s + 8 * p, 4);
      // For YUY2 the first pair copies source byte 4 over byte 2; for UYVY it copies byte 5 over
      // byte 3.
      d[4 * p + kept_luma] = s[8 * p + 4 + taken_luma];
    }
  }
  return dst_stride;
}

size_t CServerColorConverter::HalfSizePlanar(int32_t width, int32_t height,
                                             std::span<const uint8_t> src, std::span<uint8_t> dst,
                                             int chroma_divisor) {
  if (chroma_divisor != 2 && chroma_divisor != 4) return 0;
  const FrameLayout layout =
      chroma_divisor == 2 ? FrameLayout::kPlanar420 : FrameLayout::kPlanar410;
  // Each halved side must still hold at least one chroma sample, so a divisor of 4 needs sides of
  // 8 or more.
  if (width > halv::color::kMaxFrameSide || height > halv::color::kMaxFrameSide ||
      width / 2 < chroma_divisor || height / 2 < chroma_divisor)
    return 0;
  const FrameSize size{width, height, false};
  const FrameSize half{width / 2, height / 2, false};
  if (src.size() < halv::color::SourceFrameBytes(layout, size) ||
      dst.size() < halv::color::SourceFrameBytes(layout, half))
    return 0;
  using halv::color::PlaneStride;
  const size_t src_y = PlaneStride(width);
  const size_t dst_y = PlaneStride(half.width);
  HalvePlane(src.data(), src_y, width, height, 1, dst.data(), dst_y);
  const int32_t cw = width / chroma_divisor;
  const int32_t ch = height / chroma_divisor;
  const size_t src_c = PlaneStride(cw);
  // Halving then dividing gives the same count as the cw / 2 that HalvePlane uses: at width 10 and
  // divisor 4 both come to 1.
  const size_t dst_c = PlaneStride(half.width / chroma_divisor);
  const uint8_t* s = src.data() + src_y * static_cast<size_t>(height);
  uint8_t* d = dst.data() + dst_y * static_cast<size_t>(half.height);
  // Both chroma planes have the same size and are treated alike, so it does not matter whether U
  // or V comes first.
  for (int plane = 0; plane < 2; ++plane) {
    HalvePlane(s, src_c, cw, ch, 1, d, dst_c);
    s += src_c * static_cast<size_t>(ch);
    d += dst_c * static_cast<size_t>(half.height / chroma_divisor);
  }
  // This is the chroma stride, not the luma stride; HalfSize only tests it against 0.
  return dst_c;
}

// Gives the header of the halved frame, or none when the subtype is unknown or either the full or
// the halved size is not taken. Fields other than the sides and the image size are copied
// unchanged.
std::optional<BitmapInfoHeader> CServerColorConverter::HalfSizeHeader(
    const Guid& subtype, const BitmapInfoHeader& header) {
  const auto layout = halv::color::LayoutOfSubtype(subtype);
  if (!layout) return std::nullopt;
  const auto size = halv::server::ServerFrameSize(*layout, header);
  if (!size || !HalvesWell(*layout, *size)) return std::nullopt;
  BitmapInfoHeader half = header;
  half.biWidth = size->width / 2;
  // Division truncates toward zero, so -480 becomes -240 and an odd height loses its last row
  // whichever sign it has.
  half.biHeight = header.biHeight / 2;  // keeps the row order's sign
  half.biSizeImage = static_cast<uint32_t>(
      halv::color::SourceFrameBytes(*layout, {size->width / 2, size->height / 2, size->topDown}));
  return half;
}

// Checks the frame, then hands it to the method for its layout. Returns 1 on success; on failure
// it returns 0 after setting the last error, which a success leaves untouched.
int CServerColorConverter::HalfSize(const Guid& subtype, const BitmapInfoHeader& src_header,
                                    std::span<const uint8_t> src, std::span<uint8_t> dst) const {
  const auto layout = halv::color::LayoutOfSubtype(subtype);
  if (!layout || *layout == FrameLayout::kPlane8) {
    SetLastError(kErrorUnsupportedSubtype);
    return 0;
  }
  const auto half = HalfSizeHeader(subtype, src_header);
  const auto size = halv::server::ServerFrameSize(*layout, src_header);
  // The source must have exactly the frame's size, while the destination may be larger than
  // needed.
  if (!half || !size || src.size() != halv::color::SourceFrameBytes(*layout, *size) ||
      dst.size() < half->biSizeImage) {
    SetLastError(kErrorBadFrame);
    return 0;
  }
  size_t stride = 0;
  switch (*layout) {
    case FrameLayout::kRgb16:
    case FrameLayout::kRgb24:
    case FrameLayout::kRgb32:
      // ServerFrameSize has already matched the bit count to the layout, so the division is exact:
      // 16, 24 and 32 bits give 2, 3 and 4 bytes.
      stride = HalfSizeRgb(size->width, size->height, src_header.biBitCount / 8, src, dst);
      break;
    case FrameLayout::kPacked422:
      stride = HalfSizeYuv422(subtype, size->width, size->height, src, dst);
      break;
    case FrameLayout::kPlanar420:
      stride = HalfSizePlanar(size->width, size->height, src, dst, 2);
      break;
    case FrameLayout::kPlanar410:
      stride = HalfSizePlanar(size->width, size->height, src, dst, 4);
      break;
    // Refused at the top of the method; the case only completes the switch.
    case FrameLayout::kPlane8:
      break;
  }
  if (stride == 0) {
    SetLastError(kErrorBadFrame);
    return 0;
  }
  return 1;
}
