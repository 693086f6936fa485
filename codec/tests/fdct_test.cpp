#include "codec/fdct.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

namespace halv::codec {
namespace {

using Block = std::array<std::int16_t, 64>;

// The transform written out independently: the separable sum taken as one double sum per
// coefficient in long double, from cosines computed here.
struct Reference {
  std::array<long double, 64> value{};
};

Reference ReferenceDct(const Block& x) {
  Reference out;
  auto basis = [](int k, int n) {
    const long double s = k == 0 ? std::sqrt(1.0L / 8.0L) : 0.5L;
    return s * std::cos((n + 0.5L) * k * std::numbers::pi_v<long double> / 8.0L);
  };
  for (int k = 0; k < 8; ++k)
    for (int l = 0; l < 8; ++l) {
      long double sum = 0;
      for (int m = 0; m < 8; ++m)
        for (int n = 0; n < 8; ++n) sum += basis(k, m) * basis(l, n) * x[m * 8 + n];
      out.value[k * 8 + l] = sum + 0.499999L;
    }
  return out;
}

Block RandomBlock(std::mt19937& rng, int lo, int hi) {
  std::uniform_int_distribution<int> dist(lo, hi);
  Block b{};
  for (auto& v : b) v = static_cast<std::int16_t>(dist(rng));
  return b;
}

Block Filled(std::int16_t v) {
  Block b{};
  b.fill(v);
  return b;
}

TEST(ForwardDct, ConstantBlockGivesEightTimesTheValueAsDcAndNoAc) {
  for (const std::int16_t v : {0, 1, 17, 128, 255, -1, -255}) {
    Block b = Filled(v);
    ForwardDctPlain(b.data());
    EXPECT_EQ(b[0], 8 * v) << "value " << v;
    for (int i = 1; i < 64; ++i) ASSERT_EQ(b[i], 0) << "value " << v << " position " << i;
  }
}

TEST(ForwardDct, PlainMatchesAnIndependentDoubleTransform) {
  std::mt19937 rng(1234);
  int compared = 0;
  for (int trial = 0; trial < 400; ++trial) {
    // Pixel blocks and residual blocks, the two kinds the encoder transforms.
    const Block input = trial % 2 == 0 ? RandomBlock(rng, 0, 255) : RandomBlock(rng, -255, 255);
    Block out = input;
    ForwardDctPlain(out.data());
    const Reference ref = ReferenceDct(input);
    for (int i = 0; i < 64; ++i) {
      const long double v = ref.value[i];
      // A value within rounding noise of an integer may fall either way; it cannot be judged.
      if (std::fabs(v - std::round(v)) < 1e-7L) continue;
      ++compared;
      ASSERT_EQ(out[i], static_cast<int>(std::floor(v))) << "trial " << trial << " position " << i;
      ASSERT_GE(out[i], -2040);
      ASSERT_LE(out[i], 2040);
    }
  }
  EXPECT_GT(compared, 400 * 60);
}

TEST(ForwardDct, MatrixRowsAreOrthonormal) {
  const double* c = ForwardDctMatrix();
  for (int a = 0; a < 8; ++a)
    for (int b = 0; b < 8; ++b) {
      double dot = 0;
      for (int n = 0; n < 8; ++n) dot += c[a * 8 + n] * c[b * 8 + n];
      EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-12) << a << "," << b;
    }
}

TEST(ForwardDct, Sse2EqualsPlainBitForBit) {
  std::mt19937 rng(99);
  std::vector<Block> blocks;
  for (int i = 0; i < 2000; ++i) blocks.push_back(RandomBlock(rng, 0, 255));
  for (int i = 0; i < 2000; ++i) blocks.push_back(RandomBlock(rng, -255, 255));
  for (int i = 0; i < 200; ++i) blocks.push_back(RandomBlock(rng, -32768, 32767));
  // Extremes: saturating DCs, a checkerboard that drives the highest AC out of int16 range,
  // and single impulses at every position.
  blocks.push_back(Filled(32767));
  blocks.push_back(Filled(-32768));
  blocks.push_back(Filled(255));
  Block checker{};
  for (int i = 0; i < 64; ++i)
    checker[i] = static_cast<std::int16_t>(((i / 8 + i % 8) % 2) != 0 ? 32767 : -32768);
  blocks.push_back(checker);
  for (int i = 0; i < 64; ++i) {
    Block impulse{};
    impulse[i] = 255;
    blocks.push_back(impulse);
    impulse[i] = -255;
    blocks.push_back(impulse);
  }

  for (std::size_t n = 0; n < blocks.size(); ++n) {
    Block plain = blocks[n];
    Block simd = blocks[n];
    ForwardDctPlain(plain.data());
    ForwardDctSse2(simd.data());
    ASSERT_EQ(plain, simd) << "block " << n;
  }
}

TEST(ForwardDct, OutOfRangeResultsAreLimitedToInt16) {
  Block b = Filled(32767);
  ForwardDctPlain(b.data());
  EXPECT_EQ(b[0], 32767);  // 8 * 32767 does not fit
  Block c = Filled(-32768);
  ForwardDctPlain(c.data());
  EXPECT_EQ(c[0], -32768);
}

}  // namespace
}  // namespace halv::codec
