/*
 * Turns mouse positions over the shown picture into edits of a motion mask. A view point becomes a
 * video pixel, a pair of pixels becomes the list of grid cells between them, and those cells are
 * then written to the mask. The functions keep no state: the caller holds the optional mask and
 * passes it in together with the video size.
 */
#include "station/dialogs/mask_painting.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace halv {

namespace {

int ClampGrid(int grid_size) { return std::clamp(grid_size, kMinGridSize, kMaxGridSize); }

}  // namespace

std::optional<PicturePoint> VideoPointAt(PicturePoint point, PictureSize area, PictureSize video) {
  if (area.width <= 0 || area.height <= 0 || video.width <= 0 || video.height <= 0) return {};
  if (point.x < 0 || point.y < 0 || point.x > area.width || point.y > area.height) return {};
  const double fx = static_cast<double>(video.width) / area.width;
  const double fy = static_cast<double>(video.height) / area.height;
  const auto x = static_cast<int32_t>(point.x * fx);
  const auto y = static_cast<int32_t>(point.y * fy);
  // The far edges count as inside, so the scaled value can reach the video's size: in an area 320
  // wide over 640 pixels, x 320 gives 640 and is cut to 639.
  return PicturePoint{std::min(x, video.width - 1), std::min(y, video.height - 1)};
}

MaskCell CellAt(PicturePoint p, int grid_size, PictureSize video) {
  const int grid = ClampGrid(grid_size);
  // Clamping comes before the division, so a point outside the video still lands in an edge cell.
  // With grid 12 and width 640, x 639 gives left 636 and right 640, not 648.
  const int32_t left = std::clamp(p.x, 0, std::max(video.width - 1, 0)) / grid * grid;
  const int32_t top = std::clamp(p.y, 0, std::max(video.height - 1, 0)) / grid * grid;
  return {left, top, std::min(left + grid, video.width), std::min(top + grid, video.height)};
}

std::vector<MaskCell> StrokeCells(PicturePoint from, PicturePoint to, int grid_size,
                                  PictureSize video) {
  std::vector<MaskCell> cells;
  if (video.width <= 0 || video.height <= 0) return cells;
  const int grid = ClampGrid(grid_size);
  const int64_t dx = static_cast<int64_t>(to.x) - from.x;
  const int64_t dy = static_cast<int64_t>(to.y) - from.y;
  const int64_t longest = std::max(std::llabs(dx), std::llabs(dy));
  // Steps of at most half a cell cannot jump over one; the count is bounded by the video's size.
  const int64_t steps = std::min<int64_t>(longest * 2 / grid + 1, 2 * (video.width + video.height));
  for (int64_t i = 0; i <= steps; ++i) {
    const PicturePoint p{static_cast<int32_t>(from.x + dx * i / steps),
                         static_cast<int32_t>(from.y + dy * i / steps)};
    const MaskCell cell = CellAt(p, grid, video);
    if (std::find(cells.begin(), cells.end(), cell) == cells.end()) cells.push_back(cell);
  }
  return cells;
}

bool AllWatched(const MotionMask& mask) {
  for (int32_t y = 0; y < mask.Height(); ++y) {
    const uint8_t* row = mask.bits.data() + static_cast<size_t>(y) * mask.Stride();
    if (!std::all_of(row, row + mask.Width(), [](uint8_t b) { return b == kMaskWatched; }))
      return false;
  }
  return true;
}

void PaintCell(std::optional<MotionMask>& mask, PictureSize video, const MaskCell& cell,
               uint8_t value) {
  if (mask && (mask->Width() != video.width || mask->Height() != video.height)) mask.reset();
  if (!mask) {
    if (value == kMaskWatched) return;
    mask = MakeMotionMask(video.width, video.height, kMaskWatched);
    if (!mask) return;
  }
  const int32_t right = std::min(cell.right, video.width);
  const int32_t bottom = std::min(cell.bottom, video.height);
  // Cell rows count from the top, mask rows from the bottom: in a video 240 high, y 0 goes to mask
  // row 239.
  for (int32_t y = std::max(cell.top, 0); y < bottom; ++y) {
    for (int32_t x = std::max(cell.left, 0); x < right; ++x)
      mask->Set(x, video.height - 1 - y, value);
  }
  if (AllWatched(*mask)) mask.reset();
}

void MaskAll(std::optional<MotionMask>& mask, PictureSize video) {
  PaintCell(mask, video, {0, 0, video.width, video.height}, kMaskIgnored);
}

}  // namespace halv
