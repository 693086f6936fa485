// Whole packed DIBs to new RGB24 DIBs: the snapshot path of the viewer and the player, whose
// pictures arrive as one block of header, colour table and pixels.
#include "common/color_converter.h"

#include <new>

#include "common/media_subtype.h"
#include "common/packed_dib.h"

using halv::BitmapInfoHeader;
using halv::Guid;

std::optional<std::vector<uint8_t>> CColorConverter::MakeRgb24Dib(
    const BitmapInfoHeader& src_header) const {
  namespace c = halv::color;
  // Any layout without chroma blocks gives the plain side bounds.
  const auto size = c::CheckFrameSize(c::FrameLayout::kRgb24, src_header);
  if (!size) {
    SetLastError(kErrorBadFrame);
    return std::nullopt;
  }
  BitmapInfoHeader h;
  h.biWidth = size->width;
  // The rows are bottom-up whatever the source's order, so the height is always positive.
  h.biHeight = size->height;
  h.biPlanes = 1;
  h.biBitCount = 24;
  h.biCompression = halv::kBiRgb;
  h.biSizeImage = static_cast<uint32_t>(c::Rgb24FrameBytes(*size));
  h.biXPelsPerMeter = src_header.biXPelsPerMeter;
  h.biYPelsPerMeter = src_header.biYPelsPerMeter;
  // No colour table follows, so biClrUsed and biClrImportant stay 0: a reader would otherwise
  // look for a table of the source's colours in front of the pixels.
  std::vector<uint8_t> dib;
  try {
    dib.resize(BitmapInfoHeader::kSize + h.biSizeImage);
  } catch (const std::bad_alloc&) {
    SetLastError(kErrorNoMemory);
    return std::nullopt;
  }
  h.Store(dib.data());
  return dib;
}

std::optional<std::vector<uint8_t>> CColorConverter::ToRGB24Dib(
    Guid subtype, std::span<const uint8_t> src_dib) const {
  const auto src = halv::ReadPackedDib(src_dib);
  if (!src) {
    SetLastError(kErrorBadFrame);
    return std::nullopt;
  }
  subtype = halv::NormalizeYuvSubtype(subtype, src->header.biCompression);
  // Refused before the header's sizes are trusted with an allocation: a subtype without a
  // converter, then a picture larger than the bytes that came with it.
  const auto layout = halv::color::LayoutOfSubtype(subtype);
  if (!layout || *layout == halv::color::FrameLayout::kRgb24) {
    SetLastError(kErrorUnsupportedSubtype);
    return std::nullopt;
  }
  const auto frame_bytes = halv::color::SubtypeFrameBytes(subtype, src->header);
  if (!frame_bytes || src->pixels.size() < *frame_bytes) {
    SetLastError(kErrorBadFrame);
    return std::nullopt;
  }
  auto dib = MakeRgb24Dib(src->header);
  if (!dib) return std::nullopt;
  const auto dst_header = BitmapInfoHeader::Load(*dib);
  if (ToRGB24(subtype, src->header, src->pixels, *dst_header,
              std::span(*dib).subspan(BitmapInfoHeader::kSize)) == 0)
    return std::nullopt;
  return dib;
}
