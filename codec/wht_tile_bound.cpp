#include "codec/wht_tile_bound.h"

#include <algorithm>

#include "codec/quantize.h"

namespace halv::codec {
namespace {

// Tile energies from the per-index squares of one row group: squares[p] for the 8 column indices.
void AddTileRow(std::uint64_t (&tiles)[4][4], int row_group, const std::uint64_t (&squares)[8]) {
  for (int p = 0; p < 8; ++p) tiles[row_group][kWhtTileGroup[p]] += squares[p];
}

// In-place natural-order Hadamard butterflies over 8 values spaced `step` apart.
template <class T>
void Hadamard8(T* v, int step) {
  for (int h = 1; h < 8; h *= 2)
    for (int i = 0; i < 8; i += 2 * h)
      for (int j = i; j < i + h; ++j) {
        const T a = v[j * step];
        const T b = v[(j + h) * step];
        v[j * step] = a + b;
        v[(j + h) * step] = a - b;
      }
}

}  // namespace

std::uint32_t MaxWhtTileEnergyPlain(const std::int16_t* block) {
  std::int64_t w[64];
  for (int i = 0; i < 64; ++i) w[i] = block[i];
  for (int r = 0; r < 8; ++r) Hadamard8(w + 8 * r, 1);
  for (int c = 0; c < 8; ++c) Hadamard8(w + c, 8);
  std::uint64_t tiles[4][4] = {};
  for (int r = 0; r < 8; ++r) {
    std::uint64_t squares[8];
    for (int p = 0; p < 8; ++p)
      squares[p] = static_cast<std::uint64_t>(w[8 * r + p] * w[8 * r + p]);
    AddTileRow(tiles, kWhtTileGroup[r], squares);
  }
  std::uint64_t most = 0;
  for (const auto& row : tiles)
    for (const std::uint64_t t : row) most = std::max(most, t);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(most, UINT32_MAX));
}

// A coefficient whose orthonormal tile energy T satisfies 64 T < 16 (2 amin - 1)^2, i.e.
// sqrt(T) < amin - 1/2, rounds (with the transform's bias 0.499999) to within -(amin - 1)..amin - 1
// and so quantises to 0. Integer energies leave a margin of at least 1 / (128 (amin - 1/2)) below
// amin - 1/2, far above the bias' 1e-6 and the transform's rounding error while amin <= 1024.
std::uint32_t InterZeroLevelTileLimit(const QuantizerTables& t) {
  const int amin = InterFirstNonZeroMagnitude(t);
  if (amin <= 0 || amin > 1024) return 0;
  const auto odd = static_cast<std::uint32_t>(2 * amin - 1);
  return 16u * odd * odd;
}

}  // namespace halv::codec
