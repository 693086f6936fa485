#pragma once
// Motion estimation for one macroblock of an inter picture: chooses intra or inter and, for inter,
// the half-pel vector into the reference picture. Only the luma planes are searched; every SAD and
// the deviation go through the given kernel table, so a test can count or replace them.
//
// Modes: 0 the zero vector only; 1 a diamond search; 2 a full search. Modes 1 and 2 keep the
// candidate inside the reference picture and within 7 pixels of the macroblock in each direction,
// then refine to half-pel, so every vector component lies within -15..15 half-pels.

#include <cstdint>

#include "codec/kernels.h"

namespace halv::codec {

inline constexpr int kMotionSearchZero = 0;
inline constexpr int kMotionSearchDiamond = 1;
inline constexpr int kMotionSearchFull = 2;

// A macroblock whose best full-pel SAD reaches its deviation plus this is coded intra.
inline constexpr std::int32_t kIntraBias = 500;

// What the search reads. Width and height are positive multiples of 16; column and row name a
// macroblock inside the picture. The reference is the reconstruction of the previous picture.
struct MotionSearchInput {
  const std::uint8_t* current = nullptr;    // luma plane of the picture being coded
  const std::uint8_t* reference = nullptr;  // luma plane of the reference picture
  int current_stride = 0;
  int reference_stride = 0;
  int width = 0;
  int height = 0;
  int column = 0;  // macroblock column
  int row = 0;     // macroblock row
  int mode = kMotionSearchZero;
};

// Full-pel positions of the top-left pixel a candidate block may take (inclusive).
struct SearchBounds {
  int min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

// Result of a full-pel search: the absolute position of the best block and its SAD.
struct FullPelBest {
  int x = 0;
  int y = 0;
  std::int32_t sad = 0;
};

// Returns 1 when the macroblock is to be coded intra (vector (0, 0)), 0 for inter with the vector
// (half-pels, relative to the macroblock) in *mvx, *mvy, and -1 for input it cannot search (null
// planes, a size that is not a positive multiple of 16, a macroblock outside the picture, strides
// narrower than the picture, an unknown mode); the outputs are then (0, 0).
int EstimateMotion(const MotionSearchInput& in, const KernelTable& kernels, int* mvx, int* mvy);

// The parts, for tests and tools. They assume input EstimateMotion has accepted.
// SAD of the co-located block, without a limit.
std::int32_t ZeroMotionSad(const MotionSearchInput& in, const KernelTable& kernels);
// Every position within +-7 pixels (and the bounds), rows outer, columns inner; a candidate wins
// with a smaller SAD, or an equal SAD strictly nearer the macroblock (|dx| + |dy|).
FullPelBest FullSearch(const MotionSearchInput& in, const KernelTable& kernels,
                       const SearchBounds& bounds);
// From the macroblock's own place: large diamond passes until the best stops moving, then one
// small diamond; each position of the +-7 window is evaluated at most once. Same winning rule as
// FullSearch.
FullPelBest DiamondSearch(const MotionSearchInput& in, const KernelTable& kernels,
                          const SearchBounds& bounds);
// Tries the eight half-pel neighbours of the full-pel best (only when it is not on the picture's
// edge); a neighbour wins only with a strictly smaller SAD. Writes the vector in half-pels
// relative to the macroblock.
void RefineHalfPel(const MotionSearchInput& in, const KernelTable& kernels, const FullPelBest& best,
                   int* mvx, int* mvy);

// The candidate window of a macroblock: inside the picture and within 7 pixels of it.
SearchBounds MacroblockSearchBounds(const MotionSearchInput& in);

}  // namespace halv::codec
