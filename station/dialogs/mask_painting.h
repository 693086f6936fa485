// The motion mask editor's painting, free of any toolkit: where a point of the shown picture lies
// in the video, which grid cell it falls in, and what painting a cell or a stroke does to the
// mask. The mask is an 8-bit picture of the video's size, rows bottom-up (see mask_file.h): byte
// 0 is a pixel motion detection ignores, 255 one it watches. No mask at all means everything is
// watched, so a mask that becomes all 255 is dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "station/capture/mask_file.h"

namespace halv {

inline constexpr int kMinGridSize = 4;
inline constexpr int kMaxGridSize = 40;
inline constexpr uint8_t kMaskIgnored = 0;
inline constexpr uint8_t kMaskWatched = 255;

struct PicturePoint {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const PicturePoint&, const PicturePoint&) = default;
};

// A cell in video pixels, rows counted from the top; right and bottom excluded.
struct MaskCell {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  friend bool operator==(const MaskCell&, const MaskCell&) = default;
};

struct PictureSize {
  int32_t width = 0;
  int32_t height = 0;
  friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

// The video pixel under `point` of a picture area of size `area` (its edges count as inside and
// map onto the last pixel); none outside the area.
std::optional<PicturePoint> VideoPointAt(PicturePoint point, PictureSize area, PictureSize video);

// The grid cell holding video pixel `p`, cut at the video's edges.
MaskCell CellAt(PicturePoint p, int grid_size, PictureSize video);

// The cells a stroke from `from` to `to` (video pixels) passes over, each once, in stroke order.
// The segment is followed in steps shorter than a cell, so a fast drag leaves no gaps.
std::vector<MaskCell> StrokeCells(PicturePoint from, PicturePoint to, int grid_size,
                                  PictureSize video);

// Sets every pixel of `cell` to `value`. Painting "watched" without a mask changes nothing;
// painting "ignored" without one first makes a mask of the video's size, all watched. A mask
// left all watched afterwards is dropped.
void PaintCell(std::optional<MotionMask>& mask, PictureSize video, const MaskCell& cell,
               uint8_t value);

// "Mask all": every pixel ignored (a mask is made when there is none).
void MaskAll(std::optional<MotionMask>& mask, PictureSize video);

// True when every pixel (the row padding not counted) is watched.
bool AllWatched(const MotionMask& mask);

}  // namespace halv
