// Feeds arbitrary bytes to the .bmp parser and shows what it accepts as a Qt image: the image has
// the bitmap's own size, and reading it never goes past the block.
#include <QImage>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "common/dib.h"
#include "ui_common/dib_paint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto block = CDib::ParseBmp(std::span(data, size));
  if (!block) return 0;
  auto header = halv::BitmapInfoHeader::Load(*block);
  if (!header) std::abort();
  const size_t palette = CDib::PaletteSize(*header);
  const CDib dib(*header, std::span(*block).subspan(halv::BitmapInfoHeader::kSize + palette));
  const QImage image = DibToImage(dib);
  if (image.width() != header->biWidth || image.height() != header->biHeight) std::abort();
  return 0;
}
