/*
 * Makes a bitmap from an engine picture in two steps: the rows are packed into one block of header
 * and pixels, then that block goes through the colour converter. Failure in either step comes back
 * as an empty optional. No state is kept between calls.
 */
#include "player/core/snapshot_picture.h"

#include <algorithm>
#include <span>

#include "common/bitmap_info.h"
#include "common/color_converter.h"
#include "common/media_subtype.h"

namespace halv {
namespace {

// No colour table is skipped after the header, so the block must be of a kind without one, such as
// 24 or 32 bits.
std::optional<CDib> DibOfBlock(std::span<const uint8_t> block) {
  const auto header = BitmapInfoHeader::Load(block);
  if (!header) return std::nullopt;
  CDib dib(*header, block.subspan(BitmapInfoHeader::kSize));
  if (!dib.IsValid()) return std::nullopt;
  return dib;
}

}  // namespace

std::optional<std::vector<uint8_t>> PictureToDib32(const PlaybackPicture& picture) {
  // The sides are tested first so that the casts to size_t below cannot turn a negative side into
  // a huge one.
  if (picture.width <= 0 || picture.height <= 0 || picture.width > CDib::kMaxSide ||
      picture.height > CDib::kMaxSide)
    return std::nullopt;
  const size_t row = size_t{4} * static_cast<size_t>(picture.width);
  if (picture.stride < 0 || static_cast<size_t>(picture.stride) < row) return std::nullopt;
  const size_t stride = static_cast<size_t>(picture.stride);
  // At least 1 here, so rows - 1 cannot wrap around.
  const size_t rows = static_cast<size_t>(picture.height);
  // The last row needs only its pixels, not its padding.
  if (picture.pixels.size() < stride * (rows - 1) + row) return std::nullopt;

  BitmapInfoHeader h;
  h.biWidth = picture.width;
  h.biHeight = picture.height;  // positive: bottom-up
  h.biBitCount = 32;
  h.biCompression = kBiRgb;
  h.biSizeImage = static_cast<uint32_t>(row * rows);
  std::vector<uint8_t> dib(BitmapInfoHeader::kSize + row * rows);
  h.Store(dib.data());
  // The engine's rows run top-down; a bottom-up DIB starts with the bottom row.
  for (size_t i = 0; i < rows; ++i) {
    // With 144 rows, i = 0 reads source row 143. The source advances by stride and the target by
    // row, which drops the padding.
    const uint8_t* src = picture.pixels.data() + (rows - 1 - i) * stride;
    std::copy_n(src, row, dib.data() + BitmapInfoHeader::kSize + i * row);
  }
  return dib;
}

std::optional<CDib> SnapshotDibOf(const PlaybackPicture& picture) {
  const auto dib32 = PictureToDib32(picture);
  if (!dib32) return std::nullopt;
  const CColorConverter converter;
  if (const auto rgb24 = converter.ToRGB24Dib(MEDIASUBTYPE_RGB32, *dib32)) {
    // A converted block that gives no valid bitmap also falls through to the 32-bit one.
    if (auto dib = DibOfBlock(*rgb24)) return dib;
  }
  return DibOfBlock(*dib32);
}

}  // namespace halv
