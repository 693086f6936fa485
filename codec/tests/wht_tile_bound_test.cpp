// The Hadamard tile bound: the claim it rests on (every transform coefficient within the root of
// its tile's energy), the SSE2 form against the plain one, and the limit never letting a block
// with a non-zero level through.
#include "codec/wht_tile_bound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "codec/dct_quantize.h"
#include "codec/fdct.h"
#include "codec/quantize.h"

namespace halv::codec {
namespace {

using Block = std::array<std::int16_t, 64>;

// Residual-like blocks: noise of several sizes, smooth ramps, the extremes +-255 and patterns that
// put all energy into one Hadamard or one transform coefficient.
std::vector<Block> ResidualBlocks() {
  std::vector<Block> blocks;
  std::mt19937 rng(11);
  for (const int spread : {1, 3, 6, 12, 40, 255}) {
    std::uniform_int_distribution<int> d(-spread, spread);
    for (int i = 0; i < 150; ++i) {
      Block b{};
      for (auto& v : b) v = static_cast<std::int16_t>(d(rng));
      blocks.push_back(b);
    }
  }
  for (const int v : {-255, 255}) {
    Block b{};
    b.fill(static_cast<std::int16_t>(v));
    blocks.push_back(b);
    for (int i = 0; i < 64; ++i)
      b[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(((i / 8 + i % 8) % 2) ? v : -v);
    blocks.push_back(b);
  }
  for (int p = 0; p < 64; ++p) {
    Block b{};
    for (int i = 0; i < 64; ++i)
      b[static_cast<std::size_t>(i)] =
          static_cast<std::int16_t>((i / 8 + p / 8) % 3 * 20 - (i % 8 * (p % 8 + 1)) % 17);
    blocks.push_back(b);
  }
  return blocks;
}

// The unrounded transform coefficients (the double-precision matrix of the encoder).
std::array<double, 64> Coefficients(const Block& b) {
  const double* c = ForwardDctMatrix();
  std::array<double, 64> out{};
  for (int k = 0; k < 8; ++k)
    for (int j = 0; j < 8; ++j) {
      double sum = 0;
      for (int n = 0; n < 8; ++n)
        for (int m = 0; m < 8; ++m)
          sum += c[k * 8 + n] * c[j * 8 + m] * b[static_cast<std::size_t>(n * 8 + m)];
      out[static_cast<std::size_t>(k * 8 + j)] = sum;
    }
  return out;
}

// Tile energies straight from the definition: the Hadamard matrix written out, no butterflies.
std::array<std::array<double, 4>, 4> TileEnergies(const Block& b) {
  // Transform index of each Hadamard group's members: group g holds the transform indices
  // {0}, {4}, {2, 6}, {odd}.
  std::array<std::array<double, 4>, 4> tiles{};
  for (int p = 0; p < 8; ++p)
    for (int q = 0; q < 8; ++q) {
      double w = 0;
      for (int n = 0; n < 8; ++n)
        for (int m = 0; m < 8; ++m) {
          const int sign = (__builtin_popcount(static_cast<unsigned>(p & n)) +
                            __builtin_popcount(static_cast<unsigned>(q & m))) %
                                   2
                               ? -1
                               : 1;
          w += sign * b[static_cast<std::size_t>(n * 8 + m)];
        }
      tiles[static_cast<std::size_t>(kWhtTileGroup[p])]
           [static_cast<std::size_t>(kWhtTileGroup[q])] += w * w;
    }
  return tiles;
}

int TransformGroup(int k) {
  if (k == 0) return 0;
  if (k == 4) return 1;
  return k % 2 ? 3 : 2;
}

TEST(WhtTileBound, EveryCoefficientLiesWithinItsTile) {
  for (const Block& b : ResidualBlocks()) {
    const auto x = Coefficients(b);
    const auto tiles = TileEnergies(b);
    double most = 0;
    for (int k = 0; k < 8; ++k)
      for (int j = 0; j < 8; ++j) {
        const double t = tiles[static_cast<std::size_t>(TransformGroup(k))]
                              [static_cast<std::size_t>(TransformGroup(j))];
        const double c = x[static_cast<std::size_t>(k * 8 + j)];
        // Unnormalised energies are 64 times the orthonormal ones.
        ASSERT_LE(64 * c * c, t * (1 + 1e-12) + 1e-9) << "coefficient " << k << "," << j;
      }
    for (const auto& row : tiles)
      for (const double t : row) most = std::max(most, t);
    EXPECT_EQ(MaxWhtTileEnergyPlain(b.data()), static_cast<std::uint32_t>(most));
  }
}

TEST(WhtTileBound, Sse2FormEqualsPlain) {
  for (const Block& b : ResidualBlocks())
    ASSERT_EQ(MaxWhtTileEnergySse2(b.data()), MaxWhtTileEnergyPlain(b.data()));
  // The largest possible tile: all 16 squares of the odd group at their maximum.
  Block worst{};
  for (int i = 0; i < 64; ++i)
    worst[static_cast<std::size_t>(i)] =
        static_cast<std::int16_t>(((i / 8 + i % 8) % 2) ? 255 : -255);
  EXPECT_EQ(MaxWhtTileEnergySse2(worst.data()), MaxWhtTileEnergyPlain(worst.data()));
}

TEST(WhtTileBound, LimitTable) {
  struct Case {
    int quantizer;
    std::uint32_t limit;  // 16 (2 amin - 1)^2 with amin = q / 2 + ceil(65536 / trunc(65536 / 2q))
  };
  for (const Case c : {Case{2, 16u * 9 * 9}, Case{4, 16u * 19 * 19}, Case{5, 16u * 25 * 25},
                       Case{13, 16u * 65 * 65}, Case{31, 16u * 155 * 155}}) {
    QuantizerTables t{};
    MakeQuantizerTables(c.quantizer, &t);
    EXPECT_EQ(InterZeroLevelTileLimit(t), c.limit) << "q " << c.quantizer;
  }
  QuantizerTables broken{};
  MakeQuantizerTables(5, &broken);
  broken.inter_recip[9] = 0;
  EXPECT_EQ(InterZeroLevelTileLimit(broken), 0u);
}

// Below the limit every level is zero; at quantisers where blocks sit near the edge, some blocks
// must be settled by the tiles (else the test shows nothing) and some must not.
TEST(WhtTileBound, BlocksUnderTheLimitQuantiseToNothing) {
  std::mt19937 rng(5);
  for (int q = 2; q <= 31; ++q) {
    QuantizerTables t{};
    MakeQuantizerTables(q, &t);
    const std::uint32_t limit = InterZeroLevelTileLimit(t);
    ASSERT_GT(limit, 0u);
    int under = 0;
    int over = 0;
    for (int i = 0; i < 400; ++i) {
      // Noise whose spread puts the largest tile near the limit: uniform noise of spread s
      // has about 1024 s^2 / 3 in the 4 x 4 tile, against the limit 16 (2 amin - 1)^2.
      const double edge = std::sqrt(3.0 * limit / 1024.0);
      const int spread = std::max(1, static_cast<int>(edge * (0.6 + 0.2 * (i % 5))));
      std::uniform_int_distribution<int> d(-spread, spread);
      Block b{};
      for (auto& v : b) v = static_cast<std::int16_t>(d(rng));
      if (i % 7 == 0)
        b[static_cast<std::size_t>(i % 64)] =
            static_cast<std::int16_t>(std::clamp(8 * q, -255, 255));
      if (MaxWhtTileEnergySse2(b.data()) >= limit) {
        ++over;
        continue;
      }
      ++under;
      Block scratch = b;
      Block levels{};
      DctQuantizeInterPlain(levels.data(), scratch.data(), t.inter_recip, t.dead_zone);
      ASSERT_EQ(levels, Block{}) << "q " << q << " block " << i;
    }
    EXPECT_GT(under, 0) << "q " << q;
    EXPECT_GT(over, 0) << "q " << q;
  }
}

// A flat residual v is where the bound is exact: its DC tile holds (64 v)^2 and its transform DC is
// 8 v, which quantises to non-zero from 8 v >= amin on. So the limit must split flat blocks exactly
// where the levels start.
TEST(WhtTileBound, FlatBlocksSplitExactlyWhereLevelsStart) {
  for (const int q : {2, 5, 13, 31}) {
    QuantizerTables t{};
    MakeQuantizerTables(q, &t);
    const std::uint32_t limit = InterZeroLevelTileLimit(t);
    for (int v = -255; v <= 255; ++v) {
      Block b{};
      b.fill(static_cast<std::int16_t>(v));
      const bool under = MaxWhtTileEnergyPlain(b.data()) < limit;
      Block scratch = b;
      Block levels{};
      DctQuantizeInterPlain(levels.data(), scratch.data(), t.inter_recip, t.dead_zone);
      ASSERT_EQ(under, levels == Block{}) << "q " << q << " v " << v;
    }
  }
}

}  // namespace
}  // namespace halv::codec
