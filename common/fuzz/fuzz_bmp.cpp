// Feeds arbitrary bytes to the .bmp parser. What it accepts must be a consistent block: it saves
// to a file that parses back to the same block.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "common/dib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto block = CDib::ParseBmp(std::span(data, size));
  if (!block) return 0;
  auto header = halv::BitmapInfoHeader::Load(*block);
  if (!header || header->biSize != halv::BitmapInfoHeader::kSize || header->biWidth <= 0 ||
      header->biHeight <= 0)
    std::abort();
  const size_t palette = CDib::PaletteSize(*header);
  const uint64_t rows = halv::DibStride(header->biWidth, header->biBitCount) *
                        static_cast<uint64_t>(header->biHeight);
  if (block->size() != halv::BitmapInfoHeader::kSize + palette + rows ||
      header->biSizeImage != rows)
    std::abort();

  const CDib dib(*header, std::span(*block).subspan(halv::BitmapInfoHeader::kSize + palette));
  auto back = CDib::ParseBmp(dib.ToBmp());
  if (!back || !std::ranges::equal(*back, dib.Block())) std::abort();

  return 0;
}
