// Byte layouts of the uncompressed video frames the suite passes around, and the checks that a
// header describes a sane frame. Frames may come from another process, so every size used to walk
// a frame is derived here, in 64 bits, from a header whose sides are bounded first.
//
// RGB sources are DIBs: rows of (W x bits / 8 + 3) & ~3 bytes, bottom-up for a positive biHeight,
// top-down for a negative one. Packed 4:2:2 rows are top-down and take 2 x W bytes rounded up to a
// multiple of 4 (for an odd W that is room for a last, full pixel pair). Planar frames are
// top-down: the Y plane (H rows of (W + 3) & ~3 bytes), then two chroma planes of (W / D) x (H / D)
// samples, rows of (W / D + 3) & ~3 bytes, with D = 2 (4:2:0) or 4 (4:1:0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/bitmap_info.h"
#include "common/guid.h"

namespace halv::color {

// Neither side of a frame may exceed this; larger headers are refused as damaged.
inline constexpr int32_t kMaxFrameSide = 16384;

enum class FrameLayout {
  kRgb16,      // RGB555, RGB565
  kRgb24,      // B, G, R
  kRgb32,      // RGB32, ARGB32: B, G, R and an ignored byte
  kPacked422,  // YUY2, UYVY, YVYU
  kPlanar420,  // IYUV, I420, YV12
  kPlanar410,  // YVU9, IF09
  kPlane8,     // one plane of bytes: the Y plane alone, or an 8-bit brightness picture
};

struct FrameSize {
  int32_t width = 0;
  int32_t height = 0;    // rows, always positive
  bool topDown = false;  // the header's biHeight was negative
};

// The width and row count of a header when 1 <= width, |height| <= kMaxFrameSide and the layout
// has at least one chroma sample (planar 4:2:0 needs 2 x 2 pixels, 4:1:0 needs 4 x 4).
std::optional<FrameSize> CheckFrameSize(FrameLayout layout, const BitmapInfoHeader& header);

// Row bytes of a plane of w one-byte samples.
constexpr size_t PlaneStride(int64_t w) { return static_cast<size_t>((w + 3) & ~int64_t{3}); }
// Row bytes of a packed 4:2:2 row of w pixels.
constexpr size_t PackedStride(int64_t w) { return static_cast<size_t>((2 * w + 3) & ~int64_t{3}); }
// Row bytes of the RGB24 output and of the 8-bit brightness output.
constexpr size_t Rgb24Stride(int64_t w) { return static_cast<size_t>(DibStride(w, 24)); }
constexpr size_t LumaStride(int64_t w) { return PlaneStride(w); }

// Row bytes of a source row of the layout; for planar layouts the Y plane's.
size_t SourceStride(FrameLayout layout, int32_t width);
// Bytes a whole source frame of this size occupies (for IF09 without its extra data).
size_t SourceFrameBytes(FrameLayout layout, FrameSize size);
size_t Rgb24FrameBytes(FrameSize size);
size_t LumaFrameBytes(FrameSize size);

// The layout of a media subtype; none for compressed or unknown subtypes.
std::optional<FrameLayout> LayoutOfSubtype(const Guid& subtype);

// Bytes of a whole frame of this subtype and header, as the converters read it; none when the
// subtype is not an uncompressed one or the header is not sane.
std::optional<size_t> SubtypeFrameBytes(const Guid& subtype, const BitmapInfoHeader& header);

}  // namespace halv::color
