// Transform-and-quantise in one step: every form gives the levels of the double-precision
// transform followed by the quantiser, including blocks whose coefficients sit on a level's edge,
// and the single-precision transform stays within the bound its proof claims.
#include "codec/dct_quantize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "codec/cpu_info.h"
#include "codec/fdct.h"
#include "codec/kernels.h"
#include "codec/quantize.h"
#include "codec/tests/kernel_levels.h"

namespace halv::codec {
namespace {

using Block = std::array<std::int16_t, 64>;

struct alignas(32) AlignedBlock {
  Block v{};
};

// Pixel blocks (intra), residual blocks of every size (inter), sparse and full-range ones.
Block RandomBlock(std::mt19937& rng, int kind) {
  Block b{};
  std::uniform_int_distribution<int> byte(0, 255);
  const int amplitude = 1 + static_cast<int>(rng() % 255);
  for (auto& v : b) {
    switch (kind) {
      case 0:  // pixels of a flat area with a little grain
        v = static_cast<std::int16_t>(96 + byte(rng) / 8);
        break;
      case 1:  // any pixels
        v = static_cast<std::int16_t>(byte(rng));
        break;
      case 2:  // residuals of one amplitude
        v = static_cast<std::int16_t>(static_cast<int>(rng() % (2 * amplitude + 1)) - amplitude);
        break;
      case 3:  // sparse residuals
        v = static_cast<std::int16_t>(rng() % 6 == 0 ? static_cast<int>(rng() % 101) - 50 : 0);
        break;
      default:  // anything an int16 holds
        v = static_cast<std::int16_t>(rng());
        break;
    }
  }
  return b;
}

// The DC coefficient is the pixel sum S divided by 8, so S = 8m + 4 puts it exactly on m + 0.5,
// where the rounding bias 0.499999 leaves the double transform 1e-6 below the next integer: the
// hardest case for any faster transform. `residue` (S modulo 64) picks which level edge that is:
// 28 gives DC 8j + 3.5, the edge of the intra DC level; the others are the inter edges of the
// quantisers tested (first levels at |c| = 5, 13, 33, 78 for q = 2, 5, 13, 31, and every 2q on).
Block OnLevelEdge(std::mt19937& rng, int residue) {
  Block b = RandomBlock(rng, static_cast<int>(rng() % 4));
  int sum = 0;
  for (const std::int16_t v : b) sum += v;
  b[0] = static_cast<std::int16_t>(b[0] + ((residue - sum) % 64 + 64) % 64);
  return b;
}

struct Form {
  const char* name;
  void (*intra)(std::int16_t*, std::int16_t*, const std::int16_t*);
  void (*inter)(std::int16_t*, std::int16_t*, const std::int16_t*, const std::int16_t*);
  // The encoder's form, given the block's sum of magnitudes.
  void (*inter_with_sum)(std::int16_t*, std::int16_t*, const std::int16_t*, const std::int16_t*,
                         int, int);
};

int AbsSum(const Block& b) {
  int sum = 0;
  for (const std::int16_t v : b) sum += std::abs(static_cast<int>(v));
  return sum;
}

// The one-block forms of a level (the AVX-512 level takes the AVX2 ones, and adds the pairs).
Form FormOf(KernelLevel level) {
  switch (level) {
    case KernelLevel::kPlain:
      return {"plain", DctQuantizeIntraPlain, DctQuantizeInterPlain, DctQuantizeInterWithSumPlain};
    case KernelLevel::kSse2:
      return {"sse2", DctQuantizeIntraSse2, DctQuantizeInterSse2, DctQuantizeInterWithSumSse2};
    default:
      return {"avx2", DctQuantizeIntraAvx2, DctQuantizeInterAvx2, DctQuantizeInterWithSumAvx2};
  }
}

void Reference(const Block& in, int q, bool intra, Block* levels) {
  QuantizerTables t{};
  MakeQuantizerTables(q, &t);
  Block c = in;
  ForwardDctPlain(c.data());
  if (intra)
    QuantizeIntra(levels->data(), c.data(), t.intra_recip);
  else
    QuantizeInter(levels->data(), c.data(), t.inter_recip, t.dead_zone);
}

// The pair forms on blocks n and n + 1 (the last with the first), so every block sits in both
// halves next to a block of another kind, size and bound. The inter fast path must also settle
// no block the one-block fast path declines: each half is that path on its own block.
void ExpectPairFormsMatchReference(const std::vector<Block>& blocks, const QuantizerTables& t,
                                   const std::vector<Block>& intra_levels,
                                   const std::vector<Block>& inter_levels, int q) {
  const std::size_t count = blocks.size();
  for (std::size_t n = 0; n < count; ++n) {
    const std::size_t m = (n + 1) % count;
    AlignedBlock a{blocks[n]};
    AlignedBlock b{blocks[m]};
    AlignedBlock levels_a{};
    AlignedBlock levels_b{};
    DctQuantizeIntraPairAvx512(levels_a.v.data(), a.v.data(), levels_b.v.data(), b.v.data(),
                               t.intra_recip);
    ASSERT_EQ(levels_a.v, intra_levels[n]) << "intra pair, first block " << n << " q " << q;
    ASSERT_EQ(levels_b.v, intra_levels[m]) << "intra pair, second block " << m << " q " << q;
    for (const int zero_below : {0, InterFirstNonZeroMagnitude(t)}) {
      const int sum_a = AbsSum(blocks[n]);
      const int sum_b = AbsSum(blocks[m]);
      AlignedBlock fast_a{};
      AlignedBlock fast_b{};
      const int settled = TryFastDctQuantizeInterPairAvx512(
          fast_a.v.data(), fast_b.v.data(), blocks[n].data(), blocks[m].data(), t.inter_recip,
          t.dead_zone, sum_a, sum_b, zero_below);
      AlignedBlock one_a{};
      AlignedBlock one_b{};
      const bool settled_a = TryFastDctQuantizeWithSumAvx2(
          one_a.v.data(), blocks[n].data(), t.inter_recip, t.dead_zone, sum_a, zero_below);
      const bool settled_b = TryFastDctQuantizeWithSumAvx2(
          one_b.v.data(), blocks[m].data(), t.inter_recip, t.dead_zone, sum_b, zero_below);
      // The pair path leaves a block whose two ends round apart to the one-block form, which
      // may still settle it from both ends' levels; it never settles more.
      ASSERT_EQ(settled & ~((settled_a ? 1 : 0) | (settled_b ? 2 : 0)), 0)
          << "blocks " << n << ", " << m << " q " << q;
      if ((settled & 1) != 0) {
        ASSERT_EQ(fast_a.v, inter_levels[n]) << "fast pair, first block " << n << " q " << q;
      }
      if ((settled & 2) != 0) {
        ASSERT_EQ(fast_b.v, inter_levels[m]) << "fast pair, second block " << m << " q " << q;
      }
      a.v = blocks[n];
      b.v = blocks[m];
      levels_a = {};
      levels_b = {};
      DctQuantizeInterPairAvx512(levels_a.v.data(), a.v.data(), sum_a, levels_b.v.data(),
                                 b.v.data(), sum_b, t.inter_recip, t.dead_zone, zero_below);
      ASSERT_EQ(levels_a.v, inter_levels[n])
          << "inter pair, first block " << n << " q " << q << " zeroBelow " << zero_below;
      ASSERT_EQ(levels_b.v, inter_levels[m])
          << "inter pair, second block " << m << " q " << q << " zeroBelow " << zero_below;
    }
  }
}

// The level's forms against the reference; the level's table must hold the same forms.
void ExpectFormsMatchReference(const std::vector<Block>& blocks, KernelLevel level) {
  const std::vector<Form> forms = {FormOf(level)};
  EXPECT_EQ(KernelsFor(level).dct_quantize_intra, forms[0].intra);
  EXPECT_EQ(KernelsFor(level).dct_quantize_inter, forms[0].inter_with_sum);
  for (const int q : {2, 5, 13, 31}) {
    QuantizerTables t{};
    MakeQuantizerTables(q, &t);
    std::vector<Block> intra_levels(blocks.size());
    std::vector<Block> inter_levels(blocks.size());
    for (std::size_t n = 0; n < blocks.size(); ++n) {
      Reference(blocks[n], q, true, &intra_levels[n]);
      Reference(blocks[n], q, false, &inter_levels[n]);
    }
    for (std::size_t n = 0; n < blocks.size(); ++n) {
      for (const bool intra : {true, false}) {
        const Block& expected = intra ? intra_levels[n] : inter_levels[n];
        for (const Form& form : forms) {
          AlignedBlock scratch{blocks[n]};
          AlignedBlock levels{};
          if (intra)
            form.intra(levels.v.data(), scratch.v.data(), t.intra_recip);
          else
            form.inter(levels.v.data(), scratch.v.data(), t.inter_recip, t.dead_zone);
          ASSERT_EQ(levels.v, expected)
              << form.name << " block " << n << " q " << q << (intra ? " intra" : " inter");
          if (intra) continue;
          // Given the sum, and with or without the magnitude that starts the levels.
          for (const int zero_below : {0, InterFirstNonZeroMagnitude(t)}) {
            AlignedBlock again{blocks[n]};
            AlignedBlock with_sum{};
            form.inter_with_sum(with_sum.v.data(), again.v.data(), t.inter_recip, t.dead_zone,
                                AbsSum(blocks[n]), zero_below);
            ASSERT_EQ(with_sum.v, expected) << form.name << " with sum, block " << n << " q " << q
                                            << " zero_below " << zero_below;
          }
        }
      }
    }
    if (KernelsFor(level).paired_blocks)
      ExpectPairFormsMatchReference(blocks, t, intra_levels, inter_levels, q);
  }
}

class DctQuantizeLevelTest : public KernelLevelTest {};

TEST_P(DctQuantizeLevelTest, GivesTheReferenceLevelsOnRandomBlocks) {
  std::mt19937 rng(2024);
  std::vector<Block> blocks;
  for (int i = 0; i < 25000; ++i) blocks.push_back(RandomBlock(rng, i % 5));
  ExpectFormsMatchReference(blocks, GetParam());
}

// Blocks whose coefficient (k, j) is as large as the weighted sum B_kj allows: full-range values
// with the signs of c_kn c_jm (that coefficient's own basis), and the same mass on the four
// corners only, where |c_kn c_jm| is largest (B = 0.2405 S for the odd k = j = 1).
std::vector<Block> LargestCoefficientBlocks() {
  const double* c = ForwardDctMatrix();
  std::vector<Block> blocks;
  for (int k = 0; k < 8; ++k)
    for (int j = 0; j < 8; ++j) {
      Block b{};
      for (int n = 0; n < 8; ++n)
        for (int m = 0; m < 8; ++m)
          b[static_cast<std::size_t>(n * 8 + m)] = c[k * 8 + n] * c[j * 8 + m] < 0 ? -32768 : 32767;
      blocks.push_back(b);
    }
  Block corners{};
  for (const int at : {0, 7, 56, 63})
    corners[static_cast<std::size_t>(at)] = at == 7 || at == 56 ? -32768 : 32767;
  blocks.push_back(corners);
  return blocks;
}

TEST_P(DctQuantizeLevelTest, GivesTheReferenceLevelsOnLevelEdges) {
  std::mt19937 rng(77);
  std::vector<Block> blocks;
  // DC / 8 = 8j + 3.5 is the intra DC edge; the others cover the inter edges of the quantisers
  // tested (their first non-zero level starts at |c| = dz + ceil(65536 / recip)).
  for (const int residue : {28, 4, 12, 20, 36, 44, 52, 60})
    for (int i = 0; i < 1500; ++i) blocks.push_back(OnLevelEdge(rng, residue));
  // Extremes: saturating DCs and an alternating pattern far out of the int16 range.
  Block checker{};
  for (int i = 0; i < 64; ++i)
    checker[static_cast<std::size_t>(i)] =
        static_cast<std::int16_t>(((i / 8 + i % 8) % 2) != 0 ? 32767 : -32768);
  blocks.push_back(checker);
  Block high{};
  high.fill(32767);
  blocks.push_back(high);
  Block low{};
  low.fill(-32768);
  blocks.push_back(low);
  for (const Block& b : LargestCoefficientBlocks()) blocks.push_back(b);
  ExpectFormsMatchReference(blocks, GetParam());
}

// A flat block c with one pixel raised by d has DC 8c + d / 8, which steps across every half
// (a half rounds down: 12.5 gives 12) while the other coefficients stay smaller. With c and d over
// these ranges the DC lands right below and right above the first level of every quantiser tested
// (12.5 and 12.625 at q = 5, 77.5 and 77.625 at q = 31), where a form that settles blocks without
// levels from the coefficients' size, or takes the DC from the sum, must still round as the double
// transform does.
TEST_P(DctQuantizeLevelTest, GivesTheReferenceLevelsAroundTheFirstLevelAndDcHalves) {
  std::vector<Block> blocks;
  for (int c = -10; c <= 10; ++c)
    for (int d = -64; d <= 64; ++d)
      for (const int at : {0, 27, 63}) {
        Block b{};
        b.fill(static_cast<std::int16_t>(c));
        b[static_cast<std::size_t>(at)] = static_cast<std::int16_t>(c + d);
        blocks.push_back(b);
        // The same as pixels around mid-grey, for the intra forms.
        for (auto& v : b) v = static_cast<std::int16_t>(v + 128);
        blocks.push_back(b);
      }
  ExpectFormsMatchReference(blocks, GetParam());
}

// X[0][4], X[4][0] and X[4][4] are eighths like the DC: blocks in the sign pattern of their basis
// (along the rows, down the columns, or both) with one value moved by d, so that the coefficient
// runs through every eighth, halves included, around small and large levels; as pixels too.
TEST_P(DctQuantizeLevelTest, GivesTheReferenceLevelsWhereAnEighthSitsOnAHalf) {
  constexpr int kSign[8] = {1, -1, -1, 1, 1, -1, -1, 1};  // the sign of c(4) cos along a line
  struct Pattern {
    bool along_rows;
    bool down_columns;
  };
  std::vector<Block> blocks;
  for (const Pattern p : {Pattern{true, false}, Pattern{false, true}, Pattern{true, true}})
    for (const int c : {-40, -3, 0, 1, 2, 9, 40})
      for (int d = -20; d <= 20; ++d)
        for (const int offset : {0, 128}) {
          Block b{};
          for (int n = 0; n < 8; ++n)
            for (int m = 0; m < 8; ++m)
              b[static_cast<std::size_t>(n * 8 + m)] = static_cast<std::int16_t>(
                  offset + c * (p.down_columns ? kSign[n] : 1) * (p.along_rows ? kSign[m] : 1));
          b[19] = static_cast<std::int16_t>(b[19] + d);
          blocks.push_back(b);
        }
  ExpectFormsMatchReference(blocks, GetParam());
}

// The proof's bound, checked against sums in long double (closer to the exact transform than the
// double one), over blocks of every kind. Random blocks come nowhere near the worst case, so the
// bound is also held to what the proof needs of it, E >= 20u (B + 1) with B the largest weighted
// sum of the block: a smaller E than the proof allows fails here even where no block shows it.
// The fast path must also both decide and decline on ordinary material, or one of its branches is
// untested.
TEST(DctQuantize, SinglePrecisionTransformStaysWithinItsBound) {
  if (!UseAvx2Kernels()) GTEST_SKIP() << "no AVX2 on this processor";
  const double* c = ForwardDctMatrix();
  const long double u = 1.0L / 16777216.0L;
  std::mt19937 rng(5);
  QuantizerTables t{};
  MakeQuantizerTables(5, &t);
  int decided = 0;
  int declined = 0;
  const std::vector<Block> largest = LargestCoefficientBlocks();
  const int count = 20000 + static_cast<int>(largest.size());
  for (int i = 0; i < count; ++i) {
    const Block b = i >= 20000   ? largest[static_cast<std::size_t>(i - 20000)]
                    : i % 7 == 6 ? OnLevelEdge(rng, 28)
                                 : RandomBlock(rng, i % 5);
    alignas(32) float approx[64];
    float bound = 0;
    ASSERT_TRUE(ApproximateForwardDctAvx2(b.data(), approx, &bound));
    // B_kj = sum_n sum_m |c_kn||c_jm||x_nm|, one direction at a time.
    long double weighted[64];
    long double largest_b = 0;
    for (int k = 0; k < 8; ++k)
      for (int m = 0; m < 8; ++m) {
        long double s = 0;
        for (int n = 0; n < 8; ++n)
          s += std::fabs(static_cast<long double>(c[k * 8 + n])) *
               std::abs(static_cast<int>(b[static_cast<std::size_t>(n * 8 + m)]));
        weighted[k * 8 + m] = s;
      }
    for (int k = 0; k < 8; ++k)
      for (int j = 0; j < 8; ++j) {
        long double s = 0;
        for (int m = 0; m < 8; ++m)
          s += std::fabs(static_cast<long double>(c[j * 8 + m])) * weighted[k * 8 + m];
        largest_b = std::max(largest_b, s);
      }
    ASSERT_GE(static_cast<long double>(bound), 20 * u * (largest_b + 1)) << "block " << i;
    long double rows[64];
    for (int r = 0; r < 8; ++r)
      for (int k = 0; k < 8; ++k) {
        long double s = 0;
        for (int n = 0; n < 8; ++n)
          s += static_cast<long double>(c[k * 8 + n]) * b[static_cast<std::size_t>(r * 8 + n)];
        rows[r * 8 + k] = s;
      }
    for (int k = 0; k < 8; ++k)
      for (int j = 0; j < 8; ++j) {
        long double s = 0;
        for (int n = 0; n < 8; ++n) s += static_cast<long double>(c[k * 8 + n]) * rows[n * 8 + j];
        ASSERT_LE(std::fabs(static_cast<double>(s - approx[k * 8 + j])), bound)
            << "block " << i << " coefficient " << k * 8 + j;
      }
    alignas(32) std::int16_t levels[64];
    const bool fast = TryFastDctQuantizeAvx2(levels, b.data(), t.inter_recip, t.dead_zone);
    if (fast)
      ++decided;
    else
      ++declined;
    // Given the same sum, the fast path takes the same bound: it decides the same blocks.
    alignas(32) std::int16_t with_sum[64];
    ASSERT_EQ(
        TryFastDctQuantizeWithSumAvx2(with_sum, b.data(), t.inter_recip, t.dead_zone, AbsSum(b), 0),
        fast)
        << "block " << i;
    if (fast) {
      ASSERT_TRUE(std::equal(levels, levels + 64, with_sum)) << "block " << i;
    }
  }
  EXPECT_GT(decided, 10000);
  EXPECT_GT(declined, 10);
}

INSTANTIATE_KERNEL_LEVELS(DctQuantizeLevelTest);

}  // namespace
}  // namespace halv::codec
