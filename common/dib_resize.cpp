/*
 * Resamples a picture by nearest neighbour into a block of its own. The two public functions only
 * work out where header, colour table and pixel rows lie and check the table; both then hand over
 * to Resize, which checks the old and the new size, builds the block and copies the pixels. The
 * caller's vector is replaced as the last step, so a refusal leaves it untouched.
 */
#include "common/dib_resize.h"

#include <algorithm>
#include <cstring>

#include "common/dib.h"
#include "common/dib_geometry.h"

namespace {

constexpr uint32_t kMaxPaletteColours = 256;

// The destination is `headerBytes` (patched) + `palette` + the resized rows.
int Resize(std::span<const uint8_t> headerBytes, const halv::BitmapInfoHeader& header,
           std::span<const uint8_t> palette, std::span<const uint8_t> bits, int newWidth,
           int newHeight, std::vector<uint8_t>& destination) {
  const auto src = halv::UncompressedGeometry(header);
  // Once this passes, both source sides are at least 1 and every row read below lies inside bits;
  // surplus bytes are ignored.
  if (!src || bits.size() < src->rowsBytes) return 0;
  halv::BitmapInfoHeader out = header;
  out.biWidth = newWidth;
  out.biHeight = newHeight;
  // Must come before the divisions below: a new width or height of zero or less is refused here.
  const auto dst = halv::UncompressedGeometry(out);
  if (!dst) return 0;
  out.biSizeImage = static_cast<uint32_t>(dst->rowsBytes);

  const size_t rowsAt = headerBytes.size() + palette.size();
  std::vector<uint8_t> block(rowsAt + dst->rowsBytes, 0);
  std::copy(headerBytes.begin(), headerBytes.end(), block.begin());
  out.Store(block.data());  // the first 40 bytes; a longer header keeps its other fields
  std::copy(palette.begin(), palette.end(),
            block.begin() + static_cast<ptrdiff_t>(headerBytes.size()));

  // 8.8 fixed-point steps; 64-bit so that no size can overflow them.
  const uint64_t stepX = static_cast<uint64_t>(src->width) * 256 / static_cast<uint64_t>(newWidth);
  // The step is rounded down: 100 rows to 300 gives 85, and the last row, 299, reads row 99.
  const uint64_t stepY =
      static_cast<uint64_t>(src->height) * 256 / static_cast<uint64_t>(newHeight);
  const size_t p = src->bytesPerPixel;
  const auto lastX = static_cast<uint64_t>(src->width - 1);
  const auto lastY = static_cast<uint64_t>(src->height - 1);
  for (size_t r = 0; r < static_cast<size_t>(newHeight); ++r) {
    const uint64_t sy = std::min<uint64_t>(r * stepY / 256, lastY);
    const uint8_t* srcRow = bits.data() + sy * src->stride;
    uint8_t* dstRow = block.data() + rowsAt + r * dst->stride;
    for (size_t c = 0; c < static_cast<size_t>(newWidth); ++c) {
      const uint64_t sx = std::min<uint64_t>(c * stepX / 256, lastX);
      // Whole pixels are copied, never blended, so 8-bit palette indices stay valid. Row padding
      // keeps the zeros the block was filled with.
      std::memcpy(dstRow + c * p, srcRow + sx * p, p);
    }
  }
  destination = std::move(block);
  return 1;
}

}  // namespace

int ResizeDibInto(const halv::BitmapInfoHeader& header, std::span<const uint8_t> bits, int newWidth,
                  int newHeight, std::vector<uint8_t>& destination,
                  std::span<const uint8_t> palette) {
  halv::BitmapInfoHeader h = header;
  // Only 40 header bytes are written in front of the table, so the size field has to say the same.
  h.biSize = halv::BitmapInfoHeader::kSize;
  if (h.biBitCount == 8 && h.biClrUsed > kMaxPaletteColours) return 0;
  const size_t paletteSize = CDib::PaletteSize(h);
  std::vector<uint8_t> table(paletteSize, 0);
  if (!palette.empty()) {
    if (palette.size() < paletteSize) return 0;
    std::copy_n(palette.begin(), paletteSize, table.begin());
  } else {
    // No colour table given: grey levels, as a bitmap without one is shown.
    const size_t colours = paletteSize / 4;
    // With 16 colours the levels go up by 17, from 0 to 255. The fourth byte of an entry stays 0,
    // and the max avoids dividing by zero for a single colour.
    for (size_t i = 0; i < colours; ++i)
      std::fill_n(table.begin() + static_cast<ptrdiff_t>(4 * i), 3,
                  static_cast<uint8_t>(i * 255 / std::max<size_t>(1, colours - 1)));
  }
  uint8_t headerBytes[halv::BitmapInfoHeader::kSize];
  h.Store(headerBytes);
  return Resize(headerBytes, h, table, bits, newWidth, newHeight, destination);
}

int ResizeDib(std::span<const uint8_t> dib, int newWidth, int newHeight,
              std::vector<uint8_t>& destination) {
  const auto header = halv::BitmapInfoHeader::Load(dib);
  if (!header || header->biSize < halv::BitmapInfoHeader::kSize || header->biSize > dib.size())
    return 0;
  if (header->biBitCount == 8 && header->biClrUsed > kMaxPaletteColours) return 0;
  const size_t paletteSize = CDib::PaletteSize(*header);
  const auto rest = dib.subspan(header->biSize);
  // first() and subspan() check nothing themselves, so the table must be known to fit.
  if (rest.size() < paletteSize) return 0;
  return Resize(dib.first(header->biSize), *header, rest.first(paletteSize),
                rest.subspan(paletteSize), newWidth, newHeight, destination);
}
