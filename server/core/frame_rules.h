#pragma once
// Which frames the server's converters take: the layout of a subtype and the size rules of each
// layout (server_color_converter.h says them in words). Shared by the conversions and the
// half-size methods.

#include <cstdint>
#include <optional>

#include "common/bitmap_info.h"
#include "common/frame_layout.h"
#include "common/guid.h"

namespace halv::server {

// The bit count an RGB layout's header must carry; 0 for the YUV layouts, whose headers' bit
// counts are not used to walk them.
constexpr std::uint16_t RgbBitCount(color::FrameLayout layout) {
  switch (layout) {
    case color::FrameLayout::kRgb16:
      return 16;
    case color::FrameLayout::kRgb24:
      return 24;
    case color::FrameLayout::kRgb32:
      return 32;
    default:
      return 0;
  }
}

// The frame size when the header describes a frame of this layout that the server takes.
inline std::optional<color::FrameSize> ServerFrameSize(color::FrameLayout layout,
                                                       const BitmapInfoHeader& header) {
  const auto size = color::CheckFrameSize(layout, header);
  if (!size) return std::nullopt;
  const std::uint16_t bits = RgbBitCount(layout);
  if (bits != 0 && header.biBitCount != bits) return std::nullopt;
  if (layout == color::FrameLayout::kPacked422 && (size->width % 2 != 0 || size->height % 2 != 0))
    return std::nullopt;
  return size;
}

}  // namespace halv::server
