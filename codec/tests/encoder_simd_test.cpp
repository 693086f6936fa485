#include "codec/encoder_simd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "codec/cpu_info.h"
#include "codec/dequantize.h"
#include "codec/fdct.h"
#include "codec/kernels.h"
#include "codec/quantize.h"
#include "codec/tests/kernel_levels.h"

namespace halv::codec {
namespace {

using Block = std::array<std::int16_t, 64>;

// A current and a reference picture with different row steps (a swapped step or row would show).
// Trial 0 sets all current pixels 0 against a reference of 255, trial 1 the reverse (the largest
// residuals of both signs), later trials random pixels; the block starts at an odd address.
struct TwoPictures {
  TwoPictures(int cur_stride, int ref_stride, int rows, unsigned seed)
      : cur(static_cast<std::size_t>(cur_stride * rows)),
        ref(static_cast<std::size_t>(ref_stride * rows)),
        rng(seed) {}

  void Fill(int trial) {
    for (auto& b : cur)
      b = static_cast<std::uint8_t>(trial == 0   ? 0
                                    : trial == 1 ? 255
                                                 : static_cast<int>(rng() & 255));
    for (auto& b : ref)
      b = static_cast<std::uint8_t>(trial == 0   ? 255
                                    : trial == 1 ? 0
                                                 : static_cast<int>(rng() & 255));
    c = cur.data() + trial % 7;
    r = ref.data() + trial % 5;
  }

  std::vector<std::uint8_t> cur, ref;
  std::mt19937 rng;
  const std::uint8_t* c = nullptr;
  const std::uint8_t* r = nullptr;
};

// Random blocks plus the extremes where sign handling, saturation and clipping can go wrong.
std::vector<Block> CoefficientBlocks() {
  std::vector<Block> blocks;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> any(-32768, 32767);
  std::uniform_int_distribution<int> small(-300, 300);
  for (int i = 0; i < 200; ++i) {
    Block b{};
    for (auto& v : b) v = static_cast<std::int16_t>(i % 2 ? any(rng) : small(rng));
    blocks.push_back(b);
  }
  for (const int v : {-32768, 32767, -2049, -2048, -1024, -1023, 1023, 1024, 2047, 2048, -128, -127,
                      127, 128, -1, 0, 1}) {
    Block b{};
    b.fill(static_cast<std::int16_t>(v));
    blocks.push_back(b);
  }
  return blocks;
}

// Each level's quantisers and dequantisers against the plain ones.
class QuantiserLevelTest : public KernelLevelTest {};

TEST_P(QuantiserLevelTest, QuantisersAndDequantisersEqualPlain) {
  const KernelTable& k = KernelsFor(GetParam());
  const std::vector<Block> blocks = CoefficientBlocks();
  for (const int q : {1, 2, 3, 5, 8, 13, 30, 31}) {
    QuantizerTables t{};
    MakeQuantizerTables(q, &t);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const Block& in = blocks[i];
      Block plain{}, level{};
      QuantizeIntra(plain.data(), in.data(), t.intra_recip);
      k.quantize_intra(level.data(), in.data(), t.intra_recip);
      EXPECT_EQ(plain, level) << "intra q " << q << " block " << i;
      QuantizeInter(plain.data(), in.data(), t.inter_recip, t.dead_zone);
      k.quantize_inter(level.data(), in.data(), t.inter_recip, t.dead_zone);
      EXPECT_EQ(plain, level) << "inter q " << q << " block " << i;
      // The dequantisers take any quantiser, clamped to 1..31.
      for (const int dq : {q, 0, 40}) {
        DequantizeIntraBlock(plain.data(), in.data(), dq);
        k.dequantize_intra(level.data(), in.data(), dq);
        EXPECT_EQ(plain, level) << "dequant intra q " << dq << " block " << i;
        DequantizeInterBlock(plain.data(), in.data(), dq);
        k.dequantize_inter(level.data(), in.data(), dq);
        EXPECT_EQ(plain, level) << "dequant inter q " << dq << " block " << i;
      }
    }
  }
}

INSTANTIATE_KERNEL_LEVELS(QuantiserLevelTest);

TEST(EncoderSimdKernels, PatternAndSumEqualPlain) {
  const std::vector<Block> blocks = CoefficientBlocks();
  for (std::size_t i = 0; i < blocks.size(); ++i)
    EXPECT_EQ(ResidualAbsSumSse2(blocks[i].data()), ResidualAbsSumPlain(blocks[i].data())) << i;

  // Six blocks with a single level at each place in turn: the DC alone must not count as intra
  // AC, and every block position must map to its own pattern bit.
  for (int k = 0; k < 6; ++k) {
    for (const int pos : {0, 1, 7, 8, 63}) {
      alignas(16) std::array<std::int16_t, 6 * 64> six{};
      six[static_cast<std::size_t>(k * 64 + pos)] = -1;
      const int inter = 1 << (5 - k);
      const int intra = pos == 0 ? 0 : inter;
      EXPECT_EQ(CodedBlockPatternInterSse2(six.data()), inter) << k << " " << pos;
      EXPECT_EQ(CodedBlockPatternIntraSse2(six.data()), intra) << k << " " << pos;
    }
  }
}

// Every block with one level at each place in turn, plus the DC beside an AC level (the DC must
// not hide the AC, nor the AC the DC), the empty block and the random ones.
TEST(EncoderSimdKernels, LevelKindsTellLevelsAndTheLoneDc) {
  const auto kinds = [](bool any, bool no_ac) {
    return (any ? kBlockHasLevels : 0) | (no_ac ? kBlockWithoutAc : 0);
  };
  for (int pos = 0; pos < 64; ++pos) {
    for (const std::int16_t v :
         {std::int16_t{1}, std::int16_t{-1}, std::int16_t{-32768}, std::int16_t{256}}) {
      alignas(16) Block b{};
      b[static_cast<std::size_t>(pos)] = v;
      const int want = kinds(true, pos == 0);
      EXPECT_EQ(LevelKindsPlain(b.data()), want) << pos << " " << v;
      EXPECT_EQ(LevelKindsSse2(b.data()), want) << pos << " " << v;
      b[0] = 5;
      EXPECT_EQ(LevelKindsSse2(b.data()), kinds(true, pos == 0)) << "with DC " << pos;
    }
  }
  alignas(16) Block empty{};
  EXPECT_EQ(LevelKindsPlain(empty.data()), kBlockWithoutAc);
  EXPECT_EQ(LevelKindsSse2(empty.data()), kBlockWithoutAc);
  for (const Block& b : CoefficientBlocks()) {
    alignas(16) Block copy = b;
    EXPECT_EQ(LevelKindsSse2(copy.data()), LevelKindsPlain(copy.data()));
  }
}

// The plain forms of the pixel kernels, written out independently.
int Interpolated(const std::uint8_t* r, int stride, int c, bool hx, bool hy, int rounding) {
  if (hx && hy) return (r[c] + r[c + 1] + r[c + stride] + r[c + stride + 1] + 2 - rounding) >> 2;
  if (hx) return (r[c] + r[c + 1] + 1 - rounding) >> 1;
  if (hy) return (r[c] + r[c + stride] + 1 - rounding) >> 1;
  return r[c];
}

TEST(EncoderSimdKernels, PixelKernelsMatchTheirDefinition) {
  constexpr int kStride = 24;
  std::vector<std::uint8_t> ref(kStride * 10), cur(kStride * 8);
  std::mt19937 rng(3);
  for (int trial = 0; trial < 20; ++trial) {
    for (auto& b : ref)
      b = static_cast<std::uint8_t>(trial < 2 ? 255 * trial : static_cast<int>(rng() & 255));
    for (auto& b : cur)
      b = static_cast<std::uint8_t>(trial < 2 ? 255 * (1 - trial) : static_cast<int>(rng() & 255));
    for (int rounding = 0; rounding < 2; ++rounding) {
      for (int mode = 0; mode < 4; ++mode) {
        const bool hx = (mode & 1) != 0, hy = (mode & 2) != 0;
        alignas(16) Block residual{}, prediction{};
        if (mode == 0)
          PredictBlockSse2(residual.data(), prediction.data(), cur.data(), ref.data(), kStride,
                           kStride);
        else if (mode == 1)
          PredictBlockHalfXSse2(residual.data(), prediction.data(), cur.data(), ref.data(), kStride,
                                kStride, rounding);
        else if (mode == 2)
          PredictBlockHalfYSse2(residual.data(), prediction.data(), cur.data(), ref.data(), kStride,
                                kStride, rounding);
        else
          PredictBlockHalfXYSse2(residual.data(), prediction.data(), cur.data(), ref.data(),
                                 kStride, kStride, rounding);
        for (int r = 0; r < 8; ++r)
          for (int c = 0; c < 8; ++c) {
            const int p = mode == 0 && rounding == 1
                              ? ref[r * kStride + c]
                              : Interpolated(&ref[r * kStride], kStride, c, hx, hy, rounding);
            ASSERT_EQ(prediction[r * 8 + c], p) << mode << " " << r << " " << c;
            ASSERT_EQ(residual[r * 8 + c], cur[r * kStride + c] - p)
                << mode << " " << r << " " << c;
          }
      }
    }
    // Fetch, then add a residual that overshoots both ends: the sum is clamped to 0..255.
    alignas(16) Block fetched{}, residual{};
    FetchBlockSse2(fetched.data(), cur.data(), kStride);
    for (int i = 0; i < 64; ++i) {
      ASSERT_EQ(fetched[i], cur[(i / 8) * kStride + i % 8]);
      residual[i] = static_cast<std::int16_t>(i % 3 == 0   ? 32767
                                              : i % 3 == 1 ? -32768
                                                           : (i * 37) % 600 - 300);
    }
    std::vector<std::uint8_t> out(kStride * 8, 0);
    AddResidualSse2(out.data(), residual.data(), fetched.data(), kStride);
    for (int i = 0; i < 64; ++i)
      ASSERT_EQ(out[(i / 8) * kStride + i % 8], std::clamp(fetched[i] + residual[i], 0, 255)) << i;
  }
}

// The two-row AVX2 forms against the SSE2 ones, with different row steps for the current and the
// reference picture (a swapped step or row would show) and blocks at odd addresses.
TEST(EncoderSimdKernels, Avx2FetchAndPredictEqualSse2) {
  if (!UseAvx2Kernels()) GTEST_SKIP() << "no AVX2";
  constexpr int kCurStride = 40;
  constexpr int kRefStride = 56;
  TwoPictures pictures(kCurStride, kRefStride, 9, 11);
  for (int trial = 0; trial < 40; ++trial) {
    pictures.Fill(trial);
    const std::uint8_t* c = pictures.c;
    const std::uint8_t* r = pictures.r;
    alignas(32) Block residual{}, prediction{}, residual_avx2{}, prediction_avx2{};
    PredictBlockSse2(residual.data(), prediction.data(), c, r, kCurStride, kRefStride);
    PredictBlockAvx2(residual_avx2.data(), prediction_avx2.data(), c, r, kCurStride, kRefStride);
    ASSERT_EQ(prediction, prediction_avx2) << trial;
    ASSERT_EQ(residual, residual_avx2) << trial;
    FetchBlockSse2(prediction.data(), c, kCurStride);
    FetchBlockAvx2(prediction_avx2.data(), c, kCurStride);
    ASSERT_EQ(prediction, prediction_avx2) << trial;
  }
}

// The prediction that also sums the residual's squares: the same blocks as PredictBlockSse2 and
// the exact sum, at each kernel level, with the largest residuals of both signs and different row
// steps for the two pictures.
class PredictionLevelTest : public KernelLevelTest {};

TEST_P(PredictionLevelTest, PredictBlockSquaresGivesPredictionResidualAndExactSquares) {
  const KernelTable& level = KernelsFor(GetParam());
  constexpr int kCurStride = 40;
  constexpr int kRefStride = 56;
  TwoPictures pictures(kCurStride, kRefStride, 9, 23);
  for (int trial = 0; trial < 40; ++trial) {
    pictures.Fill(trial);
    const std::uint8_t* c = pictures.c;
    const std::uint8_t* r = pictures.r;
    alignas(32) Block residual{}, prediction{};
    PredictBlockSse2(residual.data(), prediction.data(), c, r, kCurStride, kRefStride);
    std::int64_t squares = 0;
    for (const std::int16_t v : residual) squares += v * v;
    alignas(32) Block res{}, pred{};
    const int got =
        level.predict_block_squares(res.data(), pred.data(), c, r, kCurStride, kRefStride);
    ASSERT_EQ(got, squares) << " trial " << trial;
    ASSERT_EQ(pred, prediction) << " trial " << trial;
    ASSERT_EQ(res, residual) << " trial " << trial;
  }
}

// The prediction that first sums the magnitudes: below the limit nothing written, from it on the
// same blocks and squares as PredictBlockSquaresPlain; limits just below, at and above the sum. The
// plain form stands for the levels whose table has none.
TEST_P(PredictionLevelTest, PredictBlockFromLimitWritesOnlyFromTheLimitOn) {
  struct Level {
    const char* name;
    PredictBlockFromLimitFn fn;
  };
  const PredictBlockFromLimitFn in_table = KernelsFor(GetParam()).predict_block_from_limit;
  const Level levels[] = {{"table", in_table != nullptr ? in_table : PredictBlockFromLimitPlain}};
  constexpr int kCurStride = 40;
  constexpr int kRefStride = 24;
  std::vector<std::uint8_t> cur(kCurStride * 9), ref(kRefStride * 9);
  std::mt19937 rng(41);
  for (int trial = 0; trial < 30; ++trial) {
    const int spread = 1 << (trial % 9);  // small residuals as well as large
    const auto pixel = [&](int extreme) {
      return static_cast<std::uint8_t>(
          trial < 2 ? extreme : 128 + static_cast<int>(rng() % spread) - spread / 2);
    };
    for (auto& b : cur) b = pixel(trial == 0 ? 0 : 255);
    for (auto& b : ref) b = pixel(trial == 0 ? 255 : 0);
    const std::uint8_t* c = cur.data() + trial % 7;
    const std::uint8_t* r = ref.data() + trial % 5;
    alignas(32) Block residual{}, prediction{};
    const int squares =
        PredictBlockSquaresPlain(residual.data(), prediction.data(), c, r, kCurStride, kRefStride);
    const int abs_sum = ResidualAbsSumPlain(residual.data());
    for (const Level& level : levels) {
      for (const int limit : {abs_sum + 1, abs_sum, abs_sum - 1, 0}) {
        alignas(32) Block res{}, pred{};
        res.fill(7);
        pred.fill(7);
        int got_squares = -5;
        ASSERT_EQ(
            level.fn(res.data(), pred.data(), c, r, kCurStride, kRefStride, limit, &got_squares),
            abs_sum)
            << level.name << " trial " << trial << " limit " << limit;
        if (abs_sum < limit) {
          Block untouched;
          untouched.fill(7);
          ASSERT_EQ(res, untouched) << level.name << " trial " << trial;
          ASSERT_EQ(pred, untouched) << level.name << " trial " << trial;
          ASSERT_EQ(got_squares, -5) << level.name << " trial " << trial;
          continue;
        }
        ASSERT_EQ(got_squares, squares) << level.name << " trial " << trial << " limit " << limit;
        ASSERT_EQ(res, residual) << level.name << " trial " << trial << " limit " << limit;
        ASSERT_EQ(pred, prediction) << level.name << " trial " << trial << " limit " << limit;
      }
    }
  }
}

// The one-pass macroblock form: each quarter's residual and prediction as PredictBlockSse2 makes
// them, its exact sums of magnitudes and squares, and the pixel sum; the level's form (where its
// table has one) equal to the plain one. The extremes give the largest residuals of both signs; odd
// addresses and different row steps would show a swapped quarter, row or step.
TEST_P(PredictionLevelTest, ZeroVectorResidualsGiveTheQuartersPredictionsAndSums) {
  const ZeroVectorResidualsFn in_table = KernelsFor(GetParam()).zero_vector_residuals;
  const ZeroVectorResidualsFn form = in_table != nullptr ? in_table : ZeroVectorResidualsPlain;
  constexpr int kCurStride = 48;
  constexpr int kRefStride = 72;
  TwoPictures pictures(kCurStride, kRefStride, 17, 31);
  for (int trial = 0; trial < 40; ++trial) {
    pictures.Fill(trial);
    const std::uint8_t* c = pictures.c;
    const std::uint8_t* r = pictures.r;
    std::int32_t pixel_sum = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) pixel_sum += c[y * kCurStride + x];
    std::array<Block, 8> plain_blocks{}, level_blocks{};  // 4 residuals, then 4 predictions
    ZeroVectorBlocks plain{plain_blocks[0].data(), plain_blocks[4].data(), {}, {}, {}};
    ASSERT_EQ(ZeroVectorResidualsPlain(c, r, kCurStride, kRefStride, plain), pixel_sum) << trial;
    for (int k = 0; k < 4; ++k) {
      const int offset_cur = (k >> 1) * 8 * kCurStride + (k & 1) * 8;
      const int offset_ref = (k >> 1) * 8 * kRefStride + (k & 1) * 8;
      alignas(32) Block residual{}, prediction{};
      PredictBlockSse2(residual.data(), prediction.data(), c + offset_cur, r + offset_ref,
                       kCurStride, kRefStride);
      ASSERT_EQ(plain_blocks[static_cast<std::size_t>(k)], residual) << trial << " block " << k;
      ASSERT_EQ(plain_blocks[static_cast<std::size_t>(k) + 4], prediction)
          << trial << " block " << k;
      ASSERT_EQ(plain.abs_sums[k], ResidualAbsSumPlain(residual.data())) << trial << " block " << k;
      std::int64_t squares = 0;
      for (const std::int16_t v : residual) squares += v * v;
      ASSERT_EQ(plain.squares[k], squares) << trial << " block " << k;
      std::int32_t block_sum = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) block_sum += c[offset_cur + y * kCurStride + x];
      ASSERT_EQ(plain.pixel_sums[k], block_sum) << trial << " block " << k;
    }
    ZeroVectorBlocks level{level_blocks[0].data(), level_blocks[4].data(), {}, {}, {}};
    ASSERT_EQ(form(c, r, kCurStride, kRefStride, level), pixel_sum) << trial;
    ASSERT_EQ(level_blocks, plain_blocks) << trial;
    for (int k = 0; k < 4; ++k) {
      ASSERT_EQ(level.abs_sums[k], plain.abs_sums[k]) << trial << " block " << k;
      ASSERT_EQ(level.squares[k], plain.squares[k]) << trial << " block " << k;
      ASSERT_EQ(level.pixel_sums[k], plain.pixel_sums[k]) << trial << " block " << k;
    }
  }
}

// The skip limit must be safe in the worst case: the whole sum on the one pixel whose basis
// weight is largest, for every pixel and sign, at every quantiser.
TEST(EncoderSimdKernels, BlocksBelowTheZeroLevelLimitQuantiseToZero) {
  for (int q = 2; q <= 31; ++q) {
    QuantizerTables t{};
    MakeQuantizerTables(q, &t);
    const int limit = InterZeroLevelSumLimit(t);
    ASSERT_GT(limit, 4 * q) << q;  // the limit must be worth having
    for (int pos = 0; pos < 64; ++pos) {
      for (const int sign : {-1, 1}) {
        Block b{};
        b[static_cast<std::size_t>(pos)] = static_cast<std::int16_t>(sign * (limit - 1));
        ForwardDctPlain(b.data());
        Block levels{};
        QuantizeInter(levels.data(), b.data(), t.inter_recip, t.dead_zone);
        EXPECT_EQ(levels, Block{}) << "q " << q << " pos " << pos << " sign " << sign;
      }
    }
    // And the limit is tight enough to matter: a little above it a level appears.
    Block b{};
    b[27] = static_cast<std::int16_t>(limit + limit / 4);
    ForwardDctPlain(b.data());
    Block levels{};
    QuantizeInter(levels.data(), b.data(), t.inter_recip, t.dead_zone);
    EXPECT_NE(levels, Block{}) << q;
  }
}

// The square-sum limit must hold for spread-out residuals the sum limit lets through, and be
// exact where the bound is reached: a flat block puts all its energy into the DC.
TEST(EncoderSimdKernels, BlocksBelowTheZeroLevelSquareLimitQuantiseToZero) {
  std::mt19937 rng(3);
  for (int q = 2; q <= 31; ++q) {
    QuantizerTables t{};
    MakeQuantizerTables(q, &t);
    const int sum_limit = InterZeroLevelSumLimit(t);
    const int square_limit = InterZeroLevelSquareLimit(t);
    ASSERT_GT(square_limit, 0) << q;
    int tried = 0;
    for (int n = 0; n < 3000; ++n) {
      // Sparse to dense, small to larger values: spread-out residuals of every kind.
      Block b{};
      const int amplitude = 1 + static_cast<int>(rng() % 12);
      const auto density = static_cast<unsigned>(1 + rng() % 64);
      for (auto& v : b)
        if (rng() % 64 < density)
          v = static_cast<std::int16_t>(static_cast<int>(rng() % (2 * amplitude + 1)) - amplitude);
      const int squares = ResidualSquareSumPlain(b.data());
      ASSERT_EQ(ResidualSquareSumSse2(b.data()), squares);
      if (squares >= square_limit || ResidualAbsSumPlain(b.data()) < sum_limit) continue;
      ++tried;
      ForwardDctPlain(b.data());
      Block levels{};
      QuantizeInter(levels.data(), b.data(), t.inter_recip, t.dead_zone);
      ASSERT_EQ(levels, Block{}) << "q " << q << " block " << n;
    }
    EXPECT_GT(tried, 0) << "no block tested the square limit alone at q " << q;
    // Flat blocks: skipped exactly while their DC level is zero.
    for (int a = 1; a <= 40; ++a) {
      Block b{};
      b.fill(static_cast<std::int16_t>(a));
      const bool skipped = ResidualSquareSumPlain(b.data()) < square_limit;
      ForwardDctPlain(b.data());
      Block levels{};
      QuantizeInter(levels.data(), b.data(), t.inter_recip, t.dead_zone);
      if (skipped) {
        EXPECT_EQ(levels, Block{}) << "q " << q << " a " << a;
      } else if (8 * a >= 8 + 2 * q + q / 2) {
        EXPECT_NE(levels, Block{}) << "q " << q << " a " << a;  // clear of the edge: coded
      }
    }
  }
}

INSTANTIATE_KERNEL_LEVELS(PredictionLevelTest);

}  // namespace
}  // namespace halv::codec
