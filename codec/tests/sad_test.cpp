#include "codec/sad.h"

#include <gtest/gtest.h>

#include <array>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "codec/cpu_info.h"
#include "codec/kernels.h"
#include "codec/tests/kernel_levels.h"

namespace halv::codec {
namespace {

using Plane = std::vector<std::uint8_t>;

Plane Uniform(int stride, int rows, std::uint8_t v) {
  return Plane(static_cast<std::size_t>(stride) * rows, v);
}

Plane Random(std::mt19937& rng, std::size_t size) {
  std::uniform_int_distribution<int> dist(0, 255);
  Plane p(size);
  for (auto& v : p) v = static_cast<std::uint8_t>(dist(rng));
  return p;
}

TEST(SadFull, ReturnsTheSumUpToTheLimitAndTheMarkerAboveIt) {
  struct Case {
    const char* what;
    int first_row_extra;  // added to one pixel of row 0
    int last_row_extra;   // added to one pixel of row 15
    std::int32_t limit;
    std::int32_t expected;
  };
  for (const Case& c :
       {Case{"first row alone over", 101, 0, 100, kSadOverLimit},
        Case{"exactly the limit", 60, 40, 100, 100},
        Case{"last row tips over", 60, 41, 100, kSadOverLimit},
        Case{"no limit", 200, 55, kSadNoLimit, 255}, Case{"zero limit, zero sum", 0, 0, 0, 0},
        Case{"zero limit, one off", 0, 1, 0, kSadOverLimit}}) {
    Plane cur = Uniform(16, 16, 0);
    const Plane ref = Uniform(16, 16, 0);
    cur[3] = static_cast<std::uint8_t>(c.first_row_extra);
    cur[15 * 16 + 7] = static_cast<std::uint8_t>(c.last_row_extra);
    EXPECT_EQ(SadFullPlain(cur.data(), ref.data(), 16, 16, c.limit), c.expected) << c.what;
    EXPECT_EQ(SadFullSse2(cur.data(), ref.data(), 16, 16, c.limit), c.expected) << c.what;
  }
}

TEST(SadHalf, InterpolatesWithTheRoundingValue) {
  // Even reference rows alternate `even`, `odd` along the row; odd rows are all `below`. So the
  // top-left interpolation uses a = even, b = odd, c = d = below.
  struct Case {
    const char* what;
    int kernel;          // 0 X, 1 Y, 2 XY
    std::uint8_t even;   // reference value at even columns of even rows
    std::uint8_t odd;    // at odd columns of even rows
    std::uint8_t below;  // every pixel of odd rows
    int rounding;
    std::uint8_t interpolated;
  };
  const Case cases[] = {
      {"X of 1 and 2, rounding 0", 0, 1, 2, 1, 0, 2},
      {"X of 1 and 2, rounding 1", 0, 1, 2, 1, 1, 1},
      {"X of 3 and 3, rounding 1", 0, 3, 3, 3, 1, 3},
      {"Y of 1 over 2, rounding 0", 1, 1, 1, 2, 0, 2},
      {"Y of 1 over 2, rounding 1", 1, 1, 1, 2, 1, 1},
      {"Y of 255 over 254, rounding 0", 1, 255, 255, 254, 0, 255},
      {"XY of 1, 2, 2, 2, rounding 0", 2, 1, 2, 2, 0, 2},
      {"XY of 1, 2, 2, 2, rounding 1", 2, 1, 2, 2, 1, 2},
      {"XY of 1, 2, 1, 1, rounding 0", 2, 1, 2, 1, 0, 1},
      {"XY of 1, 2, 1, 2 ... 2 over, rounding 1", 2, 1, 1, 2, 1, 1},
      {"XY of 255 everywhere", 2, 255, 255, 255, 1, 255},
  };
  for (const Case& c : cases) {
    Plane ref(18 * 17);
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 18; ++x)
        ref[y * 18 + x] = y % 2 != 0 ? c.below : (x % 2 == 0 ? c.even : c.odd);
    // The current block is the interpolation itself, so the SAD with the same rounding is 0;
    // its top-left pixel must be the hand-computed value of the case.
    Plane cur(16 * 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const int a = ref[y * 18 + x], b = ref[y * 18 + x + 1], cc = ref[(y + 1) * 18 + x],
                  d = ref[(y + 1) * 18 + x + 1];
        const int r = c.rounding;
        cur[y * 16 + x] =
            static_cast<std::uint8_t>(c.kernel == 0   ? (a + b + 1 - r) >> 1
                                      : c.kernel == 1 ? (a + cc + 1 - r) >> 1
                                                      : (a + b + cc + d + 2 - r) >> 2);
      }
    EXPECT_EQ(cur[0], c.interpolated) << c.what;  // the hand value agrees with the formula
    using Fn =
        std::int32_t (*)(const std::uint8_t*, const std::uint8_t*, int, int, int, std::int32_t);
    const Fn plain[] = {SadHalfXPlain, SadHalfYPlain, SadHalfXYPlain};
    const Fn simd[] = {SadHalfXSse2, SadHalfYSse2, SadHalfXYSse2};
    EXPECT_EQ(plain[c.kernel](cur.data(), ref.data(), 16, 18, c.rounding, kSadNoLimit), 0)
        << c.what;
    EXPECT_EQ(simd[c.kernel](cur.data(), ref.data(), 16, 18, c.rounding, kSadNoLimit), 0) << c.what;
    // Against the other rounding value, a difference shows wherever the two interpolations differ.
    std::int32_t expect_other = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const int a = ref[y * 18 + x], b = ref[y * 18 + x + 1], cc = ref[(y + 1) * 18 + x],
                  d = ref[(y + 1) * 18 + x + 1];
        const int r = 1 - c.rounding;
        const int v = c.kernel == 0   ? (a + b + 1 - r) >> 1
                      : c.kernel == 1 ? (a + cc + 1 - r) >> 1
                                      : (a + b + cc + d + 2 - r) >> 2;
        expect_other += std::abs(v - cur[y * 16 + x]);
      }
    EXPECT_EQ(plain[c.kernel](cur.data(), ref.data(), 16, 18, 1 - c.rounding, kSadNoLimit),
              expect_other)
        << c.what;
    EXPECT_EQ(simd[c.kernel](cur.data(), ref.data(), 16, 18, 1 - c.rounding, kSadNoLimit),
              expect_other)
        << c.what;
  }
}

TEST(SadHalf, ReadsExactlyTheExtraColumnAndRow) {
  // Reference areas allocated to their exact extent, so the address sanitizer reports any read
  // past the 17th column or row.
  std::mt19937 rng(5);
  const Plane cur = Random(rng, 16 * 16);
  const Plane ref_x = Random(rng, 15 * 17 + 17);   // 16 rows of 17 at step 17
  const Plane ref_y = Random(rng, 16 * 16 + 16);   // 17 rows of 16 at step 16
  const Plane ref_xy = Random(rng, 16 * 17 + 17);  // 17 rows of 17 at step 17
  const Plane ref_full = Random(rng, 15 * 16 + 16);
  for (const int r : {0, 1}) {
    EXPECT_EQ(SadHalfXPlain(cur.data(), ref_x.data(), 16, 17, r, kSadNoLimit),
              SadHalfXSse2(cur.data(), ref_x.data(), 16, 17, r, kSadNoLimit));
    EXPECT_EQ(SadHalfYPlain(cur.data(), ref_y.data(), 16, 16, r, kSadNoLimit),
              SadHalfYSse2(cur.data(), ref_y.data(), 16, 16, r, kSadNoLimit));
    EXPECT_EQ(SadHalfXYPlain(cur.data(), ref_xy.data(), 16, 17, r, kSadNoLimit),
              SadHalfXYSse2(cur.data(), ref_xy.data(), 16, 17, r, kSadNoLimit));
  }
  EXPECT_EQ(SadFullPlain(cur.data(), ref_full.data(), 16, 16, kSadNoLimit),
            SadFullSse2(cur.data(), ref_full.data(), 16, 16, kSadNoLimit));
}

TEST(Sad, Sse2EqualsPlainOnRandomAndExtremeInput) {
  std::mt19937 rng(77);
  std::uniform_int_distribution<int> offset_dist(0, 15);
  constexpr int kStride = 48;
  for (int trial = 0; trial < 3000; ++trial) {
    Plane cur;
    Plane ref;
    switch (trial % 4) {
      case 0:  // independent noise: large sums
      case 1:
        cur = Random(rng, kStride * 20);
        ref = Random(rng, kStride * 20);
        break;
      case 2:  // near-identical: small sums, ties with small limits
        cur = Random(rng, kStride * 20);
        ref = cur;
        for (int i = 0; i < 20; ++i)
          ref[static_cast<std::size_t>(offset_dist(rng) * kStride + offset_dist(rng))] ^= 1;
        break;
      default:  // 0 against 255 everywhere: the largest possible sum, 65280
        cur = Uniform(kStride, 20, 0);
        ref = Uniform(kStride, 20, 255);
        if (trial % 8 == 7) std::swap(cur, ref);
        break;
    }
    const std::uint8_t* c = cur.data() + offset_dist(rng);
    const std::uint8_t* r = ref.data() + offset_dist(rng);
    const std::int32_t full = SadFullPlain(c, r, kStride, kStride, kSadNoLimit);
    std::uniform_int_distribution<std::int32_t> limit_dist(0, full + 10);
    for (const std::int32_t limit : {kSadNoLimit, full, full - 1, limit_dist(rng), 0}) {
      ASSERT_EQ(SadFullPlain(c, r, kStride, kStride, limit),
                SadFullSse2(c, r, kStride, kStride, limit))
          << "trial " << trial << " limit " << limit;
      for (const int rounding : {0, 1}) {
        ASSERT_EQ(SadHalfXPlain(c, r, kStride, kStride, rounding, limit),
                  SadHalfXSse2(c, r, kStride, kStride, rounding, limit));
        ASSERT_EQ(SadHalfYPlain(c, r, kStride, kStride, rounding, limit),
                  SadHalfYSse2(c, r, kStride, kStride, rounding, limit));
        ASSERT_EQ(SadHalfXYPlain(c, r, kStride, kStride, rounding, limit),
                  SadHalfXYSse2(c, r, kStride, kStride, rounding, limit));
      }
    }
    ASSERT_EQ(MacroblockDeviationPlain(c, kStride), MacroblockDeviationSse2(c, kStride));
  }
}

TEST(MacroblockDeviation, SumsDistancesFromTheTruncatedMean) {
  struct Case {
    const char* what;
    int zeros;  // how many of the 256 pixels are 0; the rest are `high`
    std::uint8_t high;
    std::int32_t expected;
  };
  // Mean of 128 zeros and 128 x 255 is 127 (truncated): 128 * 127 + 128 * 128. One 0 among
  // 255 x 200: mean 199, so 199 + 255 * 1.
  for (const Case& c :
       {Case{"uniform", 0, 77, 0}, Case{"half 0, half 255", 128, 255, 32640},
        Case{"one bright pixel", 255, 255, 255}, Case{"one dark pixel", 1, 200, 199 + 255}}) {
    Plane mb(32 * 16, 9);  // stride 32: the right half must be ignored
    int placed = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) mb[y * 32 + x] = placed++ < c.zeros ? 0 : c.high;
    EXPECT_EQ(MacroblockDeviationPlain(mb.data(), 32), c.expected) << c.what;
    EXPECT_EQ(MacroblockDeviationSse2(mb.data(), 32), c.expected) << c.what;
  }
}

// One read of the macroblock gives the four block SADs and the pixel sum; each level's table gives
// the plain result, which is checked against the per-block definition and the deviation.
class ZeroVectorSadsLevelTest : public KernelLevelTest {};

TEST_P(ZeroVectorSadsLevelTest, FourBlockSumsAndThePixelSum) {
  constexpr int kCurStride = 40;
  constexpr int kRefStride = 48;
  const KernelTable& level = KernelsFor(GetParam());
  std::mt19937 rng(5);
  for (int trial = 0; trial < 60; ++trial) {
    Plane cur, ref;
    switch (trial % 4) {
      case 0:  // 0 against 255: the largest block sums (16320) and the extreme pixel sums
        cur = Uniform(kCurStride, 17, trial % 8 == 0 ? 0 : 255);
        ref = Uniform(kRefStride, 17, trial % 8 == 0 ? 255 : 0);
        break;
      case 1:  // a different constant in each quadrant, so a swapped block shows
        cur = Uniform(kCurStride, 17, 0);
        ref = Uniform(kRefStride, 17, 0);
        for (int y = 0; y < 16; ++y)
          for (int x = 0; x < 16; ++x)
            cur[static_cast<std::size_t>(y * kCurStride + x)] =
                static_cast<std::uint8_t>(1 + (y >> 3) * 2 + (x >> 3) + 10 * trial);
        break;
      default:
        cur = Random(rng, static_cast<std::size_t>(kCurStride) * 17);
        ref = Random(rng, static_cast<std::size_t>(kRefStride) * 17);
        break;
    }
    const std::uint8_t* c = cur.data() + trial % 9;
    const std::uint8_t* r = ref.data() + trial % 11;
    std::array<int, 4> expected{};
    std::int32_t pixel_sum = 0;
    for (int k = 0; k < 4; ++k) {
      const int down = 8 * (k >> 1), right = 8 * (k & 1);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          const int a = c[(down + y) * kCurStride + right + x];
          expected[static_cast<std::size_t>(k)] +=
              std::abs(a - r[(down + y) * kRefStride + right + x]);
          pixel_sum += a;
        }
    }
    std::array<int, 4> sums{-1, -1, -1, -1};
    ASSERT_EQ(level.zero_vector_sads(c, r, kCurStride, kRefStride, sums.data()), pixel_sum)
        << trial;
    ASSERT_EQ(sums, expected) << trial;
    ASSERT_EQ(level.deviation_from_mean(c, kCurStride, pixel_sum / 256),
              MacroblockDeviationPlain(c, kCurStride))
        << trial;
    // Any mean of 0..255, the ends included.
    for (const int mean : {0, 255, trial * 4})
      ASSERT_EQ(level.deviation_from_mean(c, kCurStride, mean),
                DeviationFromMeanPlain(c, kCurStride, mean))
          << trial << " mean " << mean;
  }
}

INSTANTIATE_KERNEL_LEVELS(ZeroVectorSadsLevelTest);

}  // namespace
}  // namespace halv::codec
