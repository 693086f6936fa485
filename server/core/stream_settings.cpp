/*
 * Turns a viewer's request and the source's format into one encoder set-up: numbers out of range
 * are clamped, while an unconvertible source or an unusable picture size gives no set-up at all.
 */
#include "server/core/stream_settings.h"

#include <cstdlib>

#include "protocol/stream_format.h"
#include "server/core/server_color_converter.h"

namespace halv::server {

std::optional<StreamSetup> MapStreamParams(const protocol::StreamParams& params,
                                           const FormatBlock& source, int32_t max_rate) {
  if (!CServerColorConverter::SourceFrameBytes(source.subtype, source.header)) return std::nullopt;
  StreamSetup setup;
  setup.quality = ClampQuality(params.nQuality);
  setup.quantizer = setup.quality + 1;
  setup.key_interval = KeyIntervalForQuality(setup.quality);
  setup.frame_rate = ClampFrameRate(params.nFrameRate, max_rate);
  setup.working = source.header;
  if (params.HalfSize() && source.header.biWidth >= kMinHalfSizeWidth) {
    // When no halved header can be made, the stream stays at full size with half_size false.
    if (auto half = CServerColorConverter::HalfSizeHeader(source.subtype, source.header)) {
      setup.working = *half;
      setup.half_size = true;
    }
  }
  const int64_t width = setup.working.biWidth;
  // Widened first, because the lowest 32-bit height has no positive 32-bit counterpart.
  const int64_t height = std::llabs(int64_t{setup.working.biHeight});
  // A height of 290 is refused, as 290 % 16 is 2.
  if (width <= 0 || height <= 0 || width % 16 != 0 || height % 16 != 0 ||
      width > protocol::kMaxStreamWidth || height > protocol::kMaxStreamHeight)
    return std::nullopt;
  setup.width = static_cast<int32_t>(width);
  setup.height = static_cast<int32_t>(height);
  return setup;
}

}  // namespace halv::server
