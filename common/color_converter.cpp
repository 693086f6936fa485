/*
 * Holds what the frame converters have in common: copying, the checks that turn headers and spans
 * into a FrameJob, and the choice of converter by media subtype. A call enters through ToRGB24 or
 * ToLuma and goes to one converter; the RGB ones, for instance, get their job from PrepareRgb24 or
 * PrepareLuma and then run a row loop over it. The last error is mutable, so these const methods
 * can still report why they returned 0.
 */
#include "common/color_converter.h"

#include "common/media_subtype.h"

using halv::BitmapInfoHeader;
using halv::Guid;
using halv::color::FrameLayout;

CColorConverter::CColorConverter() : tables_(halv::color::MakeColorTables()) {}

CColorConverter::~CColorConverter() = default;

// Written out because an atomic member cannot be copied by a defaulted constructor; the value is
// loaded from the other object and stored here.
CColorConverter::CColorConverter(const CColorConverter& other)
    : tables_(other.tables_), last_error_(other.LastError()) {}

CColorConverter& CColorConverter::operator=(const CColorConverter& other) {
  // The tables are replaced without a lock, so no other thread may be converting with this object
  // during an assignment.
  tables_ = other.tables_;
  SetLastError(other.LastError());
  return *this;
}

bool CColorConverter::PrepareRgb24(FrameLayout layout, const BitmapInfoHeader& srcHeader,
                                   std::span<const uint8_t> src, const BitmapInfoHeader& dstHeader,
                                   std::span<uint8_t> dst, FrameJob& job) const {
  namespace c = halv::color;
  // The size has to pass before any byte count is computed from it; the || chain below keeps that
  // order. Of the destination header only the width is compared, and the room for the rows is
  // judged by dst.size().
  const auto size = c::CheckFrameSize(layout, srcHeader);
  // The destination rows are laid out by its own width; any other width than the source's would
  // make the rows overlap or run past the buffer.
  if (!size || dstHeader.biWidth != size->width ||
      src.size() < c::SourceFrameBytes(layout, *size) || dst.size() < c::Rgb24FrameBytes(*size)) {
    SetLastError(kErrorBadFrame);
    return false;
  }
  const bool yuv = layout == FrameLayout::kPacked422 || layout == FrameLayout::kPlanar420 ||
                   layout == FrameLayout::kPlanar410;
  // At width 5 an output row uses 15 bytes and the stride is 16. With the last argument true,
  // source row 0 of a 240-row frame lands in output row 239. Success does not reset the last
  // error, so an older code may still be there.
  job = FrameJob{*size,
                 src.data(),
                 c::SourceStride(layout, size->width),
                 dst.data(),
                 c::Rgb24Stride(size->width),
                 yuv || size->topDown};
  return true;
}

bool CColorConverter::PrepareLuma(FrameLayout layout, const BitmapInfoHeader& srcHeader,
                                  std::span<const uint8_t> src, std::span<uint8_t> dst,
                                  FrameJob& job) const {
  namespace c = halv::color;
  // There is no destination header to compare: the output layout follows from the source width
  // alone, with a stride of 8 at width 5.
  const auto size = c::CheckFrameSize(layout, srcHeader);
  if (!size || src.size() < c::SourceFrameBytes(layout, *size) ||
      dst.size() < c::LumaFrameBytes(*size)) {
    SetLastError(kErrorBadFrame);
    return false;
  }
  // Names the RGB layouts, where PrepareRgb24 names the YUV ones; a new layout must be sorted into
  // the right group in both, or its pictures come out upside down in one of them.
  const bool rgb = layout == FrameLayout::kRgb16 || layout == FrameLayout::kRgb24 ||
                   layout == FrameLayout::kRgb32;
  job = FrameJob{*size,
                 src.data(),
                 c::SourceStride(layout, size->width),
                 dst.data(),
                 c::LumaStride(size->width),
                 !rgb || size->topDown};
  return true;
}

int CColorConverter::ToRGB24(Guid subtype, const BitmapInfoHeader& srcHeader,
                             std::span<const uint8_t> src, const BitmapInfoHeader& dstHeader,
                             std::span<uint8_t> dst) const {
  using namespace halv;
  // Must come before the comparisons: a YV12 frame marked 'I420' would otherwise take the V-first
  // branch and have its two chroma planes exchanged.
  subtype = NormalizeYuvSubtype(subtype, srcHeader.biCompression);
  if (subtype == MEDIASUBTYPE_RGB555) return Rgb555ToRgb24(srcHeader, src, dstHeader, dst);
  if (subtype == MEDIASUBTYPE_RGB565) return Rgb565ToRgb24(srcHeader, src, dstHeader, dst);
  if (subtype == MEDIASUBTYPE_RGB32 || subtype == MEDIASUBTYPE_ARGB32)
    return Rgb32ToRgb24(srcHeader, src, dstHeader, dst);
  if (subtype == MEDIASUBTYPE_UYVY) return UyvyToRgb24(srcHeader, src, dstHeader, dst);
  if (subtype == MEDIASUBTYPE_YVYU) return YvyuToRgb24(srcHeader, src, dstHeader, dst);
  if (subtype == MEDIASUBTYPE_YUY2) return Yuy2ToRgb24(srcHeader, src, dstHeader, dst);
  if (subtype == MEDIASUBTYPE_YV12)
    return Planar420ToRgb24(srcHeader, src, dstHeader, dst, ChromaOrder::kVFirst);
  if (subtype == MEDIASUBTYPE_IYUV || subtype == MEDIASUBTYPE_I420)
    return Planar420ToRgb24(srcHeader, src, dstHeader, dst, ChromaOrder::kUFirst);
  if (subtype == MEDIASUBTYPE_YVU9 || subtype == MEDIASUBTYPE_IF09)
    return Planar410ToRgb24(srcHeader, src, dstHeader, dst);
  SetLastError(kErrorUnsupportedSubtype);
  return 0;
}

int CColorConverter::ToLuma(Guid subtype, const BitmapInfoHeader& srcHeader,
                            std::span<const uint8_t> src, std::span<uint8_t> dst) const {
  using namespace halv;
  // Unlike ToRGB24 this accepts RGB24, which still needs its brightness computed.
  if (subtype == MEDIASUBTYPE_RGB24) return Rgb24ToLuma(srcHeader, src, dst);
  if (subtype == MEDIASUBTYPE_RGB555) return Rgb555ToLuma(srcHeader, src, dst);
  if (subtype == MEDIASUBTYPE_RGB565) return Rgb565ToLuma(srcHeader, src, dst);
  if (subtype == MEDIASUBTYPE_RGB32 || subtype == MEDIASUBTYPE_ARGB32)
    return Rgb32ToLuma(srcHeader, src, dst);
  if (subtype == MEDIASUBTYPE_UYVY) return UyvyToLuma(srcHeader, src, dst);
  if (subtype == MEDIASUBTYPE_YVYU || subtype == MEDIASUBTYPE_YUY2)
    return Yuy2ToLuma(srcHeader, src, dst);
  // These can share one converter, since they all start with a full-size Y plane and differ only
  // in the chroma behind it. That is also why the subtype needs no normalising here.
  if (subtype == MEDIASUBTYPE_IF09 || subtype == MEDIASUBTYPE_IYUV ||
      subtype == MEDIASUBTYPE_YV12 || subtype == MEDIASUBTYPE_YVU9 || subtype == MEDIASUBTYPE_I420)
    return PlanarToLuma(srcHeader, src, dst);
  SetLastError(kErrorUnsupportedSubtype);
  return 0;
}
