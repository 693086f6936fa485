/*
 * Works out how many bytes an uncompressed frame takes. SubtypeFrameBytes runs the whole path:
 * subtype to layout, header to checked size, size to bytes. The byte functions check nothing
 * themselves, so they rely on a FrameSize that has passed CheckFrameSize for the same layout.
 */
#include "common/frame_layout.h"

#include "common/media_subtype.h"

namespace halv::color {

namespace {

// Side of the pixel block that shares one chroma sample; 1 where the layout has no planes.
int32_t ChromaBlock(FrameLayout layout) {
  switch (layout) {
    case FrameLayout::kPlanar420:
      return 2;
    case FrameLayout::kPlanar410:
      return 4;
    default:
      return 1;
  }
}

}  // namespace

std::optional<FrameSize> CheckFrameSize(FrameLayout layout, const BitmapInfoHeader& header) {
  const int64_t width = header.biWidth;
  // Widened before the sign is changed, because the lowest int32_t has no positive counterpart in
  // 32 bits.
  const int64_t height = header.biHeight < 0 ? -int64_t{header.biHeight} : header.biHeight;
  const int32_t block = ChromaBlock(layout);
  // The block side doubles as the smallest side allowed, so a chroma plane never ends up with zero
  // columns or rows. For the other layouts it is 1, which refuses zero and negative widths.
  if (width < block || height < block || width > kMaxFrameSide || height > kMaxFrameSide)
    return std::nullopt;
  return FrameSize{static_cast<int32_t>(width), static_cast<int32_t>(height), header.biHeight < 0};
}

size_t SourceStride(FrameLayout layout, int32_t width) {
  switch (layout) {
    case FrameLayout::kRgb16:
      return static_cast<size_t>(DibStride(width, 16));
    case FrameLayout::kRgb24:
      return static_cast<size_t>(DibStride(width, 24));
    case FrameLayout::kRgb32:
      return static_cast<size_t>(DibStride(width, 32));
    case FrameLayout::kPacked422:
      return PackedStride(width);
    case FrameLayout::kPlanar420:
    case FrameLayout::kPlanar410:
    case FrameLayout::kPlane8:
      return PlaneStride(width);
  }
  // Reached only by a value that is none of the enumerators.
  return 0;
}

size_t SourceFrameBytes(FrameLayout layout, FrameSize size) {
  const size_t rows = static_cast<size_t>(size.height);
  size_t bytes = SourceStride(layout, size.width) * rows;
  const int32_t block = ChromaBlock(layout);
  // Each plane's rows are padded separately. For 4:2:0 at 6 x 4 the Y plane takes 8 x 4 = 32 bytes
  // and each 3 x 2 chroma plane 4 x 2 = 8, so 48 in all, not 36.
  if (block > 1)
    bytes += 2 * PlaneStride(size.width / block) * static_cast<size_t>(size.height / block);
  return bytes;
}

size_t Rgb24FrameBytes(FrameSize size) {
  return Rgb24Stride(size.width) * static_cast<size_t>(size.height);
}

size_t LumaFrameBytes(FrameSize size) {
  return LumaStride(size.width) * static_cast<size_t>(size.height);
}

std::optional<FrameLayout> LayoutOfSubtype(const Guid& subtype) {
  if (subtype == MEDIASUBTYPE_RGB555 || subtype == MEDIASUBTYPE_RGB565) return FrameLayout::kRgb16;
  if (subtype == MEDIASUBTYPE_RGB24) return FrameLayout::kRgb24;
  if (subtype == MEDIASUBTYPE_RGB32 || subtype == MEDIASUBTYPE_ARGB32) return FrameLayout::kRgb32;
  if (subtype == MEDIASUBTYPE_YUY2 || subtype == MEDIASUBTYPE_UYVY || subtype == MEDIASUBTYPE_YVYU)
    return FrameLayout::kPacked422;
  // These differ in the order of the chroma planes, which changes neither strides nor sizes; code
  // that reads the samples still needs the subtype.
  if (subtype == MEDIASUBTYPE_IYUV || subtype == MEDIASUBTYPE_I420 || subtype == MEDIASUBTYPE_YV12)
    return FrameLayout::kPlanar420;
  if (subtype == MEDIASUBTYPE_YVU9 || subtype == MEDIASUBTYPE_IF09) return FrameLayout::kPlanar410;
  return std::nullopt;
}

std::optional<size_t> SubtypeFrameBytes(const Guid& subtype, const BitmapInfoHeader& header) {
  const auto layout = LayoutOfSubtype(subtype);
  if (!layout) return std::nullopt;
  const auto size = CheckFrameSize(*layout, header);
  if (!size) return std::nullopt;
  return SourceFrameBytes(*layout, *size);
}

}  // namespace halv::color
