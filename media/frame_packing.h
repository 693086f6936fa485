// Copies a video frame as a capture pipeline hands it over (planes whose rows may be padded to
// any stride, rows top-down) into the DIB layout every frame consumer of the station reads: rows
// padded to the layout's own strides, RGB rows bottom-up for a positive biHeight, YUV top-down,
// the chroma planes in the order the subtype names them. Pure byte work, no media framework.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/frame_format.h"

namespace halv {

// One plane of a source frame: its bytes from the first row on, and the distance between rows.
struct PlaneView {
  std::span<const uint8_t> bytes;
  size_t stride = 0;
};

// Packs a frame of `format` (header and subtype as the grabber announces them) into `dst`.
// `planes`: RGB and packed 4:2:2 formats one plane; planar formats the Y, U and V planes in that
// order, whatever order the source keeps them in. Refuses (false, `dst` untouched) an unknown or
// insane format, a header whose biSizeImage is not the layout's frame size, a `dst` smaller than
// that, a missing plane, a stride shorter than a row, or a plane shorter than its rows need.
// On success exactly biSizeImage bytes of `dst` are written, padding bytes as zero.
bool PackFrame(std::span<const PlaneView> planes, const VideoFormat& format,
               std::span<uint8_t> dst);

}  // namespace halv
