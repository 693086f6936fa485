// Feeds arbitrary bytes as a packed DIB to the conversion into a new RGB24 DIB; the first byte
// picks the subtype. Whatever is accepted must be a consistent RGB24 DIB, and the split into
// header, table and pixels must stay inside the bytes given.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "common/color_converter.h"
#include "common/media_subtype.h"
#include "common/packed_dib.h"

namespace {

const halv::Guid kSubtypes[] = {
    halv::MEDIASUBTYPE_RGB555, halv::MEDIASUBTYPE_RGB565, halv::MEDIASUBTYPE_RGB24,
    halv::MEDIASUBTYPE_RGB32,  halv::MEDIASUBTYPE_ARGB32, halv::MEDIASUBTYPE_UYVY,
    halv::MEDIASUBTYPE_YVYU,   halv::MEDIASUBTYPE_YUY2,   halv::MEDIASUBTYPE_YV12,
    halv::MEDIASUBTYPE_IYUV,   halv::MEDIASUBTYPE_I420,   halv::MEDIASUBTYPE_YVU9,
    halv::MEDIASUBTYPE_IF09,   halv::MEDIASUBTYPE_MJPG,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const halv::Guid subtype = kSubtypes[data[0] % std::size(kSubtypes)];
  const std::span<const uint8_t> dib(data + 1, size - 1);

  if (auto view = halv::ReadPackedDib(dib)) {
    if (view->table.data() < dib.data() ||
        view->pixels.data() + view->pixels.size() != dib.data() + dib.size() ||
        view->table.data() + view->table.size() != view->pixels.data())
      std::abort();
  }

  static const CColorConverter converter;
  const auto out = converter.ToRGB24Dib(subtype, dib);
  if (!out) return 0;
  const auto h = halv::BitmapInfoHeader::Load(*out);
  if (!h || h->biSize != 40 || h->biBitCount != 24 || h->biWidth <= 0 || h->biHeight <= 0 ||
      h->biSizeImage != halv::DibStride(h->biWidth, 24) * static_cast<uint64_t>(h->biHeight) ||
      out->size() != 40 + size_t{h->biSizeImage})
    std::abort();
  return 0;
}
