#include "common/jpeg_writer.h"

#include <turbojpeg.h>

#include <memory>

#include "common/byte_order.h"
#include "common/dib_geometry.h"

namespace halv {
namespace {

struct TjHandleCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};
struct TjBufferFreer {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

// Widens 8-bit grey or 16-bit 5-5-5 rows to 24-bit BGR rows (padded like any DIB row).
std::vector<uint8_t> ToBgr24(const DibGeometry& g, std::span<const uint8_t> bits,
                             size_t outStride) {
  std::vector<uint8_t> out(outStride * static_cast<size_t>(g.height));
  for (size_t y = 0; y < static_cast<size_t>(g.height); ++y) {
    const uint8_t* src = bits.data() + y * g.stride;
    uint8_t* dst = out.data() + y * outStride;
    for (size_t x = 0; x < static_cast<size_t>(g.width); ++x, dst += 3) {
      if (g.bytesPerPixel == 1) {
        dst[0] = dst[1] = dst[2] = src[x];
      } else {
        const uint16_t v = GetU16(src + 2 * x);
        // Five bits stretched over 0..255 so that 31 gives full intensity.
        const auto widen = [](unsigned five) {
          return static_cast<uint8_t>((five << 3) | (five >> 2));
        };
        dst[0] = widen(v & 0x1f);
        dst[1] = widen((v >> 5) & 0x1f);
        dst[2] = widen((v >> 10) & 0x1f);
      }
    }
  }
  return out;
}

}  // namespace

std::optional<std::vector<uint8_t>> EncodeJpeg(const BitmapInfoHeader& header,
                                               std::span<const uint8_t> bits, int quality) {
  const auto g = UncompressedGeometry(header);
  if (!g || bits.size() < g->rowsBytes || quality < 1 || quality > 100) return std::nullopt;

  std::vector<uint8_t> widened;
  const uint8_t* rows = bits.data();
  size_t pitch = g->stride;
  int format = TJPF_BGR;
  if (g->bytesPerPixel == 4) {
    format = TJPF_BGRX;  // the fourth byte is unused, as the encoder of a .bmp treats it
  } else if (g->bytesPerPixel < 3) {
    pitch = static_cast<size_t>(DibStride(g->width, 24));
    widened = ToBgr24(*g, bits, pitch);
    rows = widened.data();
  }

  std::unique_ptr<void, TjHandleCloser> encoder(tjInitCompress());
  if (!encoder) return std::nullopt;
  unsigned char* raw = nullptr;
  unsigned long size = 0;
  // The accurate DCT is what the command-line encoder uses; TurboJPEG would pick the fast one.
  const int rc =
      tjCompress2(encoder.get(), rows, g->width, static_cast<int>(pitch), g->height, format, &raw,
                  &size, TJSAMP_420, quality, TJFLAG_BOTTOMUP | TJFLAG_ACCURATEDCT);
  std::unique_ptr<unsigned char, TjBufferFreer> buffer(raw);
  if (rc != 0 || !buffer || size == 0) return std::nullopt;
  return std::vector<uint8_t>(buffer.get(), buffer.get() + size);
}

}  // namespace halv
