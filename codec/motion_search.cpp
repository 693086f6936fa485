#include "codec/motion_search.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "codec/sad.h"

namespace halv::codec {
namespace {

constexpr int kWindow = 7;  // full pels each way from the macroblock
constexpr int kWindowSize = 2 * kWindow + 1;

struct Origin {
  int x;
  int y;
};

Origin MacroblockOrigin(const MotionSearchInput& in) { return {16 * in.column, 16 * in.row}; }

int Distance(const Origin& o, int x, int y) { return std::abs(x - o.x) + std::abs(y - o.y); }

const std::uint8_t* CurrentBlock(const MotionSearchInput& in) {
  const Origin o = MacroblockOrigin(in);
  return in.current + static_cast<std::ptrdiff_t>(o.y) * in.current_stride + o.x;
}

const std::uint8_t* ReferenceAt(const MotionSearchInput& in, int x, int y) {
  return in.reference + static_cast<std::ptrdiff_t>(y) * in.reference_stride + x;
}

// Evaluates one full-pel candidate with the best SAD so far as the limit; it wins with a smaller
// SAD, or an equal one strictly nearer the macroblock.
bool TryCandidate(const MotionSearchInput& in, const KernelTable& kernels, const Origin& o, int x,
                  int y, FullPelBest* best) {
  const std::int32_t sad = kernels.sad_full(CurrentBlock(in), ReferenceAt(in, x, y),
                                            in.current_stride, in.reference_stride, best->sad);
  if (sad < best->sad || (sad == best->sad && Distance(o, x, y) < Distance(o, best->x, best->y))) {
    *best = {x, y, sad};
    return true;
  }
  return false;
}

bool Inside(const SearchBounds& b, int x, int y) {
  return x >= b.min_x && x <= b.max_x && y >= b.min_y && y <= b.max_y;
}

bool InputAcceptable(const MotionSearchInput& in, const KernelTable& kernels) {
  if (in.current == nullptr || in.reference == nullptr) return false;
  if (in.width < 16 || in.height < 16 || in.width % 16 != 0 || in.height % 16 != 0) return false;
  if (in.current_stride < in.width || in.reference_stride < in.width) return false;
  if (in.column < 0 || in.row < 0 || in.column >= in.width / 16 || in.row >= in.height / 16)
    return false;
  if (in.mode < kMotionSearchZero || in.mode > kMotionSearchFull) return false;
  return kernels.sad_full != nullptr && kernels.sad_half_x != nullptr &&
         kernels.sad_half_y != nullptr && kernels.sad_half_xy != nullptr &&
         kernels.macroblock_deviation != nullptr;
}

}  // namespace

SearchBounds MacroblockSearchBounds(const MotionSearchInput& in) {
  const Origin o = MacroblockOrigin(in);
  return {std::max(o.x - kWindow, 0), std::max(o.y - kWindow, 0),
          std::min(o.x + kWindow, in.width - 16), std::min(o.y + kWindow, in.height - 16)};
}

std::int32_t ZeroMotionSad(const MotionSearchInput& in, const KernelTable& kernels) {
  const Origin o = MacroblockOrigin(in);
  return kernels.sad_full(CurrentBlock(in), ReferenceAt(in, o.x, o.y), in.current_stride,
                          in.reference_stride, kSadNoLimit);
}

FullPelBest FullSearch(const MotionSearchInput& in, const KernelTable& kernels,
                       const SearchBounds& bounds) {
  const Origin o = MacroblockOrigin(in);
  const int min_x = std::max(bounds.min_x, o.x - kWindow);
  const int max_x = std::min(bounds.max_x, o.x + kWindow);
  const int min_y = std::max(bounds.min_y, o.y - kWindow);
  const int max_y = std::min(bounds.max_y, o.y + kWindow);
  // The first candidate runs without a limit, so it always takes the place of this start.
  FullPelBest best{min_x, min_y, kSadNoLimit};
  // The winner is the least (SAD, distance, raster place); the macroblock's own place has the
  // unique least distance, so trying it first changes no outcome but gives the SAD kernels a
  // tight limit from the start, and they give up on most candidates after a few rows.
  const bool origin_inside = o.x >= min_x && o.x <= max_x && o.y >= min_y && o.y <= max_y;
  if (origin_inside) TryCandidate(in, kernels, o, o.x, o.y, &best);
  for (int y = min_y; y <= max_y; ++y)
    for (int x = min_x; x <= max_x; ++x)
      if (!origin_inside || x != o.x || y != o.y) TryCandidate(in, kernels, o, x, y, &best);
  return best;
}

FullPelBest DiamondSearch(const MotionSearchInput& in, const KernelTable& kernels,
                          const SearchBounds& bounds) {
  static constexpr std::array<std::array<int, 2>, 8> kLarge = {
      {{0, -2}, {1, -1}, {2, 0}, {1, 1}, {0, 2}, {-1, 1}, {-2, 0}, {-1, -1}}};
  static constexpr std::array<std::array<int, 2>, 4> kSmall = {{{0, -1}, {1, 0}, {0, 1}, {-1, 0}}};

  const Origin o = MacroblockOrigin(in);
  // The window is also limited to +-7 here, whatever bounds the caller gives, so the map index
  // below stays inside the map.
  const SearchBounds window{
      std::max(bounds.min_x, o.x - kWindow), std::max(bounds.min_y, o.y - kWindow),
      std::min(bounds.max_x, o.x + kWindow), std::min(bounds.max_y, o.y + kWindow)};
  std::array<bool, kWindowSize * kWindowSize> visited{};
  auto mark = [&](int x, int y) {
    bool& flag =
        visited[static_cast<std::size_t>((y - o.y + kWindow) * kWindowSize + (x - o.x + kWindow))];
    const bool first = !flag;
    flag = true;
    return first;
  };

  mark(o.x, o.y);
  FullPelBest best{o.x, o.y, ZeroMotionSad(in, kernels)};

  auto pass = [&](const auto& pattern) {
    const int cx = best.x;
    const int cy = best.y;
    bool moved = false;
    for (const auto& step : pattern) {
      const int x = cx + step[0];
      const int y = cy + step[1];
      if (!Inside(window, x, y) || !mark(x, y)) continue;
      moved = TryCandidate(in, kernels, o, x, y, &best) || moved;
    }
    return moved;
  };
  // Every evaluated position is marked and the window is finite, so the passes end.
  while (pass(kLarge)) {
  }
  pass(kSmall);
  return best;
}

void RefineHalfPel(const MotionSearchInput& in, const KernelTable& kernels, const FullPelBest& best,
                   int* mvx, int* mvy) {
  const int full_x = 2 * best.x;
  const int full_y = 2 * best.y;
  int best_x = full_x;
  int best_y = full_y;
  // On the picture's edge a half-pel neighbour would read outside the reference.
  if (full_x > 0 && full_x < 2 * (in.width - 16) && full_y > 0 && full_y < 2 * (in.height - 16)) {
    std::int32_t best_sad = best.sad;
    const std::uint8_t* cur = CurrentBlock(in);
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (dx == 0 && dy == 0) continue;
        const int hx = full_x + dx;
        const int hy = full_y + dy;
        const SadHalfFn sad = (hx & 1) != 0
                                  ? ((hy & 1) != 0 ? kernels.sad_half_xy : kernels.sad_half_x)
                                  : kernels.sad_half_y;
        const std::int32_t value = sad(cur, ReferenceAt(in, hx >> 1, hy >> 1), in.current_stride,
                                       in.reference_stride, 0, best.sad);
        if (value < best_sad) {
          best_sad = value;
          best_x = hx;
          best_y = hy;
        }
      }
    }
  }
  *mvx = best_x - 32 * in.column;
  *mvy = best_y - 32 * in.row;
}

int EstimateMotion(const MotionSearchInput& in, const KernelTable& kernels, int* mvx, int* mvy) {
  int unused_x = 0;
  int unused_y = 0;
  mvx = mvx != nullptr ? mvx : &unused_x;
  mvy = mvy != nullptr ? mvy : &unused_y;
  *mvx = 0;
  *mvy = 0;
  if (!InputAcceptable(in, kernels)) return -1;

  FullPelBest best;
  switch (in.mode) {
    case kMotionSearchDiamond:
      best = DiamondSearch(in, kernels, MacroblockSearchBounds(in));
      break;
    case kMotionSearchFull:
      best = FullSearch(in, kernels, MacroblockSearchBounds(in));
      break;
    default:
      best = {16 * in.column, 16 * in.row, ZeroMotionSad(in, kernels)};
      break;
  }

  const std::int32_t deviation = kernels.macroblock_deviation(CurrentBlock(in), in.current_stride);
  // The decision uses the full-pel SAD, before any refinement.
  if (best.sad >= deviation + kIntraBias) return 1;
  if (in.mode != kMotionSearchZero) RefineHalfPel(in, kernels, best, mvx, mvy);
  return 0;
}

}  // namespace halv::codec
