/*
 * Checks the vectors EstimateMotion finds, its choice between inter and intra and its refusals;
 * vectors are in half pels, and the result is 0 for inter, 1 for intra and -1 for refused input.
 * Input wraps two planes as a search request, and the kernel table beside it comes from one of two
 * sources. SearchKernels supplies real SAD code for tests on actual pixels, while Scripted
 * supplies made-up SADs by position and logs the whole-pel requests. Scripted keeps its state in
 * statics shared between tests, so Reset has to run before each scripted search, and special SADs
 * are set after it.
 */
#include "codec/motion_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "codec/sad.h"

namespace halv::codec {
namespace {

using Plane = std::vector<std::uint8_t>;

// Fills just the kernels these searches use; the braces leave the other entries null. The simd
// choice takes the SSE2 functions without asking the CPU, so these tests need a machine that has
// them.
KernelTable SearchKernels(bool simd) {
  KernelTable k{};
  k.macroblock_deviation = simd ? MacroblockDeviationSse2 : MacroblockDeviationPlain;
  k.sad_full = simd ? SadFullSse2 : SadFullPlain;
  k.sad_half_x = simd ? SadHalfXSse2 : SadHalfXPlain;
  k.sad_half_y = simd ? SadHalfYSse2 : SadHalfYPlain;
  k.sad_half_xy = simd ? SadHalfXYSse2 : SadHalfXYPlain;
  return k;
}

// A smooth texture with features much larger than the search window, so a descent such as the
// diamond search reaches the true displacement.
int Texture(int x, int y) {
  // The three amplitudes add up to 115, so values stay within 13..243. The clamp therefore never
  // flattens the texture, which would blur the match.
  const double v =
      128 + 50 * std::sin(x / 5.0) + 45 * std::cos(y / 6.0) + 20 * std::sin((x + 2 * y) / 9.0);
  return std::clamp(static_cast<int>(std::lround(v)), 0, 255);
}

// Samples the shifted texture straight from the function, so no border appears at the plane's
// edge. Pixel (x, y) holds the texture at (x + dx, y + dy), which puts the match at +dx, +dy in
// the unshifted plane. The half_x average rounds half up, as half-pel prediction with rounding 0
// does, so the right half position can match exactly.
Plane TexturePlane(int w, int h, int dx, int dy, bool half_x) {
  Plane p(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p[y * w + x] = static_cast<std::uint8_t>(
          half_x ? (Texture(x + dx, y + dy) + Texture(x + dx + 1, y + dy) + 1) >> 1
                 : Texture(x + dx, y + dy));
  return p;
}

// Both planes are packed, with stride equal to width, and column and row count macroblocks. The
// result holds bare pointers, so cur and ref must outlive it.
MotionSearchInput Input(const Plane& cur, const Plane& ref, int w, int h, int column, int row,
                        int mode) {
  MotionSearchInput in;
  in.current = cur.data();
  in.reference = ref.data();
  in.current_stride = w;
  in.reference_stride = w;
  in.width = w;
  in.height = h;
  in.column = column;
  in.row = row;
  in.mode = mode;
  return in;
}

TEST(MotionSearch, FindsAKnownDisplacementOfATexturedPicture) {
  struct Case {
    int mode;
    int dx, dy;   // the current picture shows the reference moved by this many pixels
    bool half_x;  // and, on top of that, half a pixel to the right
    int mvx, mvy;
  };
  // Expected vectors are twice the shift, plus one for half_x: -4 with half a pixel gives -8 + 1 =
  // -7.
  const Case cases[] = {
      {kMotionSearchFull, 3, -2, false, 6, -4},    {kMotionSearchFull, -7, 7, false, -14, 14},
      {kMotionSearchFull, 2, 1, true, 5, 2},       {kMotionSearchFull, -4, 0, true, -7, 0},
      {kMotionSearchDiamond, 3, -2, false, 6, -4}, {kMotionSearchDiamond, -5, 4, false, -10, 8},
      {kMotionSearchDiamond, 2, 1, true, 5, 2},    {kMotionSearchDiamond, 0, 0, false, 0, 0},
      {kMotionSearchZero, 0, 0, false, 0, 0},
  };
  constexpr int kW = 64, kH = 64;
  const Plane ref = TexturePlane(kW, kH, 0, 0, false);
  for (const bool simd : {false, true}) {
    const KernelTable kernels = SearchKernels(simd);
    for (const Case& c : cases) {
      const Plane cur = TexturePlane(kW, kH, c.dx, c.dy, c.half_x);
      // Origins 16 and 32 leave room for the full reach of 7 pixels on all sides: 16 - 7 = 9, and
      // 32 + 7 + 16 = 55 is within 64.
      for (const int mb : {1, 2}) {
        // 99 lies outside the range of vectors, so a component that was never written fails the
        // checks.
        int mvx = 99, mvy = 99;
        const MotionSearchInput in = Input(cur, ref, kW, kH, mb, mb, c.mode);
        ASSERT_EQ(EstimateMotion(in, kernels, &mvx, &mvy), 0)
            << "mode " << c.mode << " shift " << c.dx << "," << c.dy << " simd " << simd;
        EXPECT_EQ(mvx, c.mvx) << "mode " << c.mode << " shift " << c.dx << "," << c.dy << " mb "
                              << mb;
        EXPECT_EQ(mvy, c.mvy) << "mode " << c.mode << " shift " << c.dx << "," << c.dy << " mb "
                              << mb;
      }
    }
  }
}

// Kernels that report scripted SADs per reference position and record what was asked.
struct Scripted {
  // Static members, because the table takes plain function pointers and has nowhere to carry an
  // object. base and stride turn a reference pointer back into a picture position.
  static inline const std::uint8_t* base = nullptr;
  static inline int stride = 0;
  static inline std::map<std::pair<int, int>, std::int32_t> sads;
  static inline std::int32_t otherwise = 1000;
  static inline std::int32_t deviation = 0;
  static inline std::vector<std::pair<int, int>> asked;
  static inline int halfCalls = 0;

  // Keeps a pointer into ref, so the plane must stay alive and unmoved until the search is done.
  // It also restores the default SAD and deviation, which is why tests override them afterwards.
  static void Reset(const Plane& ref, int w) {
    base = ref.data();
    stride = w;
    sads.clear();
    otherwise = 1000;
    deviation = 0;
    asked.clear();
    halfCalls = 0;
  }
  // Recovers the position from the pointer: with stride 96, offset 2915 is x = 2915 % 96 = 35 and
  // y = 2915 / 96 = 30. A SAD equal to limit is still reported as itself and only a larger one
  // becomes kSadOverLimit, so ties stay visible to the search.
  static std::int32_t Full(const std::uint8_t*, const std::uint8_t* ref, int, int,
                           std::int32_t limit) {
    const auto offset = static_cast<int>(ref - base);
    const std::pair<int, int> pos{offset % stride, offset / stride};
    asked.push_back(pos);
    const auto it = sads.find(pos);
    const std::int32_t v = it != sads.end() ? it->second : otherwise;
    return v > limit ? kSadOverLimit : v;
  }
  // Refinement can never win with this kernel, which leaves the whole-pel result visible in the
  // vector, while halfCalls still shows whether refinement took place.
  static std::int32_t Half(const std::uint8_t*, const std::uint8_t*, int, int, int, std::int32_t) {
    ++halfCalls;
    return kSadOverLimit;
  }
  static std::int32_t Deviation(const std::uint8_t*, int) { return deviation; }

  static KernelTable Kernels() {
    KernelTable k{};
    k.sad_full = Full;
    k.sad_half_x = Half;
    k.sad_half_y = Half;
    k.sad_half_xy = Half;
    k.macroblock_deviation = Deviation;
    return k;
  }
};

// The boundary itself counts as intra: deviation 1000 with SAD 1500 gives 1, and 1499 gives 0. All
// positions report the same SAD, so the search has to keep the zero vector on a tie in each mode,
// for intra results too.
TEST(MotionSearch, IntraWhenTheBestSadReachesDeviationPlus500) {
  struct Case {
    std::int32_t deviation;
    std::int32_t sad;
    int expected;
  };
  constexpr int kW = 48, kH = 48;
  const Plane plane(kW * kH, 0);
  for (const int mode : {kMotionSearchZero, kMotionSearchDiamond, kMotionSearchFull}) {
    for (const Case& c : {Case{0, 500, 1}, Case{0, 499, 0}, Case{1000, 1500, 1},
                          Case{1000, 1499, 0}, Case{1000, 9000, 1}, Case{0, 0, 0}}) {
      Scripted::Reset(plane, kW);
      Scripted::otherwise = c.sad;
      Scripted::deviation = c.deviation;
      int mvx = 99, mvy = 99;
      EXPECT_EQ(
          EstimateMotion(Input(plane, plane, kW, kH, 1, 1, mode), Scripted::Kernels(), &mvx, &mvy),
          c.expected)
          << "mode " << mode << " deviation " << c.deviation << " sad " << c.sad;
      EXPECT_EQ(mvx, 0);
      EXPECT_EQ(mvy, 0);
    }
  }
}

TEST(MotionSearch, FlatMacroblockWithRealPixels) {
  // Deviation 0; 250 pixels differ by 2 gives SAD 500 (intra), one of them by 1 instead gives 499.
  constexpr int kW = 16, kH = 16;
  const Plane cur(kW * kH, 100);
  for (const bool simd : {false, true}) {
    for (const auto& [sadTarget, expected] : {std::pair{500, 1}, std::pair{499, 0}}) {
      Plane ref(kW * kH, 100);
      for (int i = 0; i < 250; ++i) ref[i] = 102;
      if (sadTarget == 499) ref[0] = 101;
      int mvx = 0, mvy = 0;
      EXPECT_EQ(EstimateMotion(Input(cur, ref, kW, kH, 0, 0, kMotionSearchZero),
                               SearchKernels(simd), &mvx, &mvy),
                expected)
          << sadTarget;
    }
  }
}

TEST(MotionSearch, FullSearchTiesGoToTheNearerThenTheEarlierCandidate) {
  // Macroblock (2, 2) of a 96 x 96 picture: origin (32, 32), window 25..39.
  struct Case {
    const char* what;
    std::vector<std::pair<std::pair<int, int>, std::int32_t>> sads;
    int mvx, mvy;
  };
  // Distance counts |dx| + |dy| from the origin. (34, 32) and (31, 31) are both 2 away, so row 31
  // decides; (34, 33) and (30, 33) are both 3 away in one row, so column 30 decides. (33, 33) at
  // distance 2 beats (39, 25) at 14 although its row comes later.
  const Case cases[] = {
      {"smaller SAD wins", {{{35, 30}, 50}, {{33, 33}, 60}}, 6, -4},
      {"equal SAD, nearer wins though later", {{{39, 25}, 50}, {{33, 33}, 50}}, 2, 2},
      {"equal SAD, equal distance: earlier row wins", {{{34, 32}, 50}, {{31, 31}, 50}}, -2, -2},
      {"equal SAD, equal distance, same row: earlier column wins",
       {{{34, 33}, 50}, {{30, 33}, 50}},
       -4,
       2},
      {"co-located tie keeps the zero vector", {{{32, 32}, 40}, {{25, 25}, 40}}, 0, 0},
  };
  constexpr int kW = 96, kH = 96;
  const Plane plane(kW * kH, 0);
  for (const Case& c : cases) {
    Scripted::Reset(plane, kW);
    // Positions left out report 1000 and lose to the scripted ones. The winning SADs of 40 or 50
    // stay under deviation 0 plus 500, which makes the result 0.
    for (const auto& [pos, sad] : c.sads) Scripted::sads[pos] = sad;
    int mvx = 99, mvy = 99;
    ASSERT_EQ(EstimateMotion(Input(plane, plane, kW, kH, 2, 2, kMotionSearchFull),
                             Scripted::Kernels(), &mvx, &mvy),
              0)
        << c.what;
    EXPECT_EQ(mvx, c.mvx) << c.what;
    EXPECT_EQ(mvy, c.mvy) << c.what;
    EXPECT_EQ(Scripted::asked.size(), 15u * 15u) << c.what;
    EXPECT_EQ(Scripted::halfCalls, 8) << c.what;  // refined: none of the eight is smaller
  }
}

TEST(MotionSearch, WindowStaysInsideThePictureAndEdgesAreNotRefined) {
  struct Case {
    const char* what;
    int column, row;
    std::pair<int, int> best;  // scripted best position (absolute)
    int min_x, min_y, max_x, max_y;
    bool refined;
    int mvx, mvy;
  };
  constexpr int kW = 64, kH = 48;
  // Limits are the origin plus and minus 7, cut to the last position at which a 16-pixel block
  // fits, x 48 and y 32. Macroblock (3, 1) starts at (48, 16), giving x 41..48 and y 9..23. A best
  // position on the picture's border gets no refinement, since half-pel neighbours beyond it would
  // need pixels outside.
  const Case cases[] = {
      {"top-left corner, best at the corner", 0, 0, {0, 0}, 0, 0, 7, 7, false, 0, 0},
      {"top-left corner, best inside", 0, 0, {3, 2}, 0, 0, 7, 7, true, 6, 4},
      {"right column, best on the last column", 3, 1, {48, 20}, 41, 9, 48, 23, false, 0, 8},
      {"bottom row, best on the last row", 1, 2, {20, 32}, 9, 25, 23, 32, false, 8, 0},
      {"bottom row, best one row up", 1, 2, {20, 31}, 9, 25, 23, 32, true, 8, -2},
  };
  const Plane plane(kW * kH, 0);
  for (const int mode : {kMotionSearchFull, kMotionSearchDiamond}) {
    for (const Case& c : cases) {
      Scripted::Reset(plane, kW);
      // A bowl around the scripted best so the diamond search also walks there.
      for (int y = 0; y <= kH - 16; ++y)
        for (int x = 0; x <= kW - 16; ++x)
          Scripted::sads[{x, y}] =
              10 + 10 * (std::abs(x - c.best.first) + std::abs(y - c.best.second));
      int mvx = 99, mvy = 99;
      ASSERT_EQ(EstimateMotion(Input(plane, plane, kW, kH, c.column, c.row, mode),
                               Scripted::Kernels(), &mvx, &mvy),
                0)
          << c.what;
      for (const auto& [x, y] : Scripted::asked) {
        ASSERT_GE(x, c.min_x) << c.what;
        ASSERT_LE(x, c.max_x) << c.what;
        ASSERT_GE(y, c.min_y) << c.what;
        ASSERT_LE(y, c.max_y) << c.what;
      }
      // Only the full search must visit the whole window, 8 x 8 = 64 positions in the top-left
      // corner.
      if (mode == kMotionSearchFull) {
        EXPECT_EQ(static_cast<int>(Scripted::asked.size()),
                  (c.max_x - c.min_x + 1) * (c.max_y - c.min_y + 1))
            << c.what;
      }
      EXPECT_EQ(Scripted::halfCalls, c.refined ? 8 : 0) << c.what << " mode " << mode;
      EXPECT_EQ(mvx, c.mvx) << c.what << " mode " << mode;
      EXPECT_EQ(mvy, c.mvy) << c.what << " mode " << mode;
    }
  }
}

// The diamond search starts from the macroblock's own place only: its first SAD is the
// co-located block's and its first pass is the large pattern around it, in the pattern's order.
// Motion reached by no slope from there (noise around a single deep minimum) is not found, however
// the neighbours moved; a slope leading to it is followed.
TEST(MotionSearch, DiamondStartsFromTheCentreOnly) {
  // Macroblock (2, 2) of a 96 x 96 picture: origin (32, 32).
  constexpr int kW = 96, kH = 96;
  constexpr int kTargetX = 37, kTargetY = 28;  // vector (10, -8)
  // Centre first, then the eight points of the large diamond clockwise from the top. The order
  // matters, because the log is compared element by element.
  const std::vector<std::pair<int, int>> first_pass = {
      {32, 32}, {32, 30}, {33, 31}, {34, 32}, {33, 33}, {32, 34}, {31, 33}, {30, 32}, {31, 31}};
  struct Case {
    const char* what;
    bool slope;  // SADs fall towards the target
    int mvx, mvy;
    std::size_t evaluations;  // 0: not checked
  };
  // Thirteen is the centre, eight large points and four small ones. The lone minimum lies 5 right
  // and 4 up, out of reach of both patterns, and the equal SADs of 400 give no reason to move.
  const Case cases[] = {
      {"a lone minimum off the centre is not reached", false, 0, 0, 13},
      {"a slope from the centre leads to the minimum", true, 10, -8, 0},
  };
  const Plane plane(kW * kH, 0);
  for (const Case& c : cases) {
    Scripted::Reset(plane, kW);
    // 400 keeps the first case inter, being below deviation 0 plus 500; the default of 1000 would
    // turn it intra.
    Scripted::otherwise = 400;
    Scripted::sads[{kTargetX, kTargetY}] = 10;
    // SADs fall by 10 per pixel towards the target. The centre is 5 + 4 = 9 steps off and reports
    // 20 + 90 = 110. The target itself is left out so that it keeps its 10, the lowest value.
    if (c.slope)
      for (int y = 25; y <= 39; ++y)
        for (int x = 25; x <= 39; ++x)
          if (x != kTargetX || y != kTargetY)
            Scripted::sads[{x, y}] = 20 + 10 * (std::abs(x - kTargetX) + std::abs(y - kTargetY));
    int mvx = 99, mvy = 99;
    ASSERT_EQ(EstimateMotion(Input(plane, plane, kW, kH, 2, 2, kMotionSearchDiamond),
                             Scripted::Kernels(), &mvx, &mvy),
              0)
        << c.what;
    // The length has to be checked first and fatally, as std::equal below would read past the end
    // of a shorter log.
    ASSERT_GE(Scripted::asked.size(), first_pass.size()) << c.what;
    EXPECT_TRUE(std::equal(first_pass.begin(), first_pass.end(), Scripted::asked.begin()))
        << c.what;
    if (c.evaluations != 0) {
      EXPECT_EQ(Scripted::asked.size(), c.evaluations) << c.what;
    }
    EXPECT_EQ(mvx, c.mvx) << c.what;
    EXPECT_EQ(mvy, c.mvy) << c.what;
  }
}

TEST(MotionSearch, DiamondEvaluatesEachPositionOnceAndStopsQuicklyInAStillScene) {
  constexpr int kW = 64, kH = 64;
  const Plane plane(kW * kH, 0);
  Scripted::Reset(plane, kW);
  Scripted::sads[{32, 32}] = 0;  // co-located block is the best: centre, one large, one small pass
  int mvx = 99, mvy = 99;
  ASSERT_EQ(EstimateMotion(Input(plane, plane, kW, kH, 2, 2, kMotionSearchDiamond),
                           Scripted::Kernels(), &mvx, &mvy),
            0);
  EXPECT_EQ(Scripted::asked.size(), 13u);
  EXPECT_EQ(mvx, 0);
  EXPECT_EQ(mvy, 0);

  // A bowl centred at the window's far corner: the search walks there without repeating itself.
  Scripted::Reset(plane, kW);
  // The lowest SAD sits at (39, 25), 7 right and 7 up of the origin (32, 32), hence the vector
  // (14, -14).
  for (int y = 0; y <= kH - 16; ++y)
    for (int x = 0; x <= kW - 16; ++x)
      Scripted::sads[{x, y}] = 10 * (std::abs(x - 39) + std::abs(y - 25));
  ASSERT_EQ(EstimateMotion(Input(plane, plane, kW, kH, 2, 2, kMotionSearchDiamond),
                           Scripted::Kernels(), &mvx, &mvy),
            0);
  // Sorting puts repeated positions side by side, so adjacent_find reaching the end means that no
  // position was measured twice.
  std::vector<std::pair<int, int>> sorted = Scripted::asked;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  EXPECT_EQ(mvx, 14);
  EXPECT_EQ(mvy, -14);
}

// The uniform picture is the hard case: each candidate has SAD 0, and only the tie rule keeps the
// vector at zero. SAD 0 is below deviation plus 500, so the result is inter for both pictures.
TEST(MotionSearch, SamePictureAgainGivesZeroVectorsEverywhere) {
  constexpr int kW = 64, kH = 48;
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> dist(0, 255);
  Plane textured(kW * kH);
  for (auto& v : textured) v = static_cast<std::uint8_t>(dist(rng));
  const Plane uniform(kW * kH, 90);
  for (const Plane* picture : std::array<const Plane*, 2>{&uniform, &textured})
    for (const bool simd : {false, true})
      for (const int mode : {kMotionSearchZero, kMotionSearchDiamond, kMotionSearchFull})
        for (int row = 0; row < kH / 16; ++row)
          for (int column = 0; column < kW / 16; ++column) {
            int mvx = 99, mvy = 99;
            ASSERT_EQ(EstimateMotion(Input(*picture, *picture, kW, kH, column, row, mode),
                                     SearchKernels(simd), &mvx, &mvy),
                      0);
            ASSERT_EQ(mvx, 0) << "mode " << mode << " simd " << simd;
            ASSERT_EQ(mvy, 0) << "mode " << mode << " simd " << simd;
          }
}

TEST(MotionSearch, VectorsOfUnrelatedPicturesStayInRange) {
  // Planes of exactly the picture's size: a read outside it is an address-sanitizer failure.
  constexpr int kW = 80, kH = 64;
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> dist(0, 255);
  for (int trial = 0; trial < 6; ++trial) {
    Plane cur(kW * kH);
    Plane ref(kW * kH);
    // Low-contrast noise keeps most macroblocks inter, so refinement runs too.
    for (auto& v : cur) v = static_cast<std::uint8_t>(100 + dist(rng) % 8);
    for (auto& v : ref) v = static_cast<std::uint8_t>(100 + dist(rng) % 8);
    int inter_count = 0;
    for (const bool simd : {false, true})
      for (const int mode : {kMotionSearchDiamond, kMotionSearchFull})
        for (int row = 0; row < kH / 16; ++row)
          for (int column = 0; column < kW / 16; ++column) {
            int mvx = 99, mvy = 99;
            const int r = EstimateMotion(Input(cur, ref, kW, kH, column, row, mode),
                                         SearchKernels(simd), &mvx, &mvy);
            ASSERT_GE(r, 0);
            inter_count += r == 0;
            // 7 whole pixels are 14 half pels, and refinement can add one more.
            ASSERT_LE(std::abs(mvx), 15);
            ASSERT_LE(std::abs(mvy), 15);
            // The block the vector points at, interpolation included, lies in the picture.
            const int px = 32 * column + mvx, py = 32 * row + mvy;
            // px and py are in half pels, so macroblocks are 32 apart. At the limit of 2 * (80 -
            // 16) = 128 the block ends with the picture; at 127 it interpolates columns 63 to 79,
            // the last one there is.
            ASSERT_GE(px, 0);
            ASSERT_GE(py, 0);
            ASSERT_LE(px, 2 * (kW - 16));
            ASSERT_LE(py, 2 * (kH - 16));
          }
    // Guards against a trial in which all macroblocks came out intra and the vector checks proved
    // little.
    EXPECT_GT(inter_count, 0);
  }
}

// Starts from a valid request and breaks one field at a time, so a wrong acceptance points to one
// check. A refused call must still set both components to zero, which the starting 99 makes
// visible.
TEST(MotionSearch, RefusesInputItCannotSearch) {
  constexpr int kW = 32, kH = 32;
  const Plane plane(kW * kH, 0);
  const KernelTable kernels = SearchKernels(false);
  struct Case {
    const char* what;
    void (*spoil)(MotionSearchInput&);
  };
  // A 32-pixel picture has columns 0 and 1, so column 2 is the first outside. The lambdas capture
  // nothing, which lets them convert to the function pointer in Case.
  const Case cases[] = {
      {"no current plane", [](MotionSearchInput& in) { in.current = nullptr; }},
      {"no reference plane", [](MotionSearchInput& in) { in.reference = nullptr; }},
      {"width not a multiple of 16", [](MotionSearchInput& in) { in.width = 24; }},
      {"zero height", [](MotionSearchInput& in) { in.height = 0; }},
      {"column outside", [](MotionSearchInput& in) { in.column = 2; }},
      {"negative row", [](MotionSearchInput& in) { in.row = -1; }},
      {"stride narrower than the picture", [](MotionSearchInput& in) { in.reference_stride = 16; }},
      {"unknown mode", [](MotionSearchInput& in) { in.mode = 3; }},
  };
  for (const Case& c : cases) {
    MotionSearchInput in = Input(plane, plane, kW, kH, 1, 1, kMotionSearchFull);
    c.spoil(in);
    int mvx = 99, mvy = 99;
    EXPECT_EQ(EstimateMotion(in, kernels, &mvx, &mvy), -1) << c.what;
    EXPECT_EQ(mvx, 0) << c.what;
    EXPECT_EQ(mvy, 0) << c.what;
  }
  // One null entry is enough for a refusal, even in the zero mode.
  KernelTable missing = kernels;
  missing.sad_half_xy = nullptr;
  int mvx = 0, mvy = 0;
  EXPECT_EQ(
      EstimateMotion(Input(plane, plane, kW, kH, 0, 0, kMotionSearchZero), missing, &mvx, &mvy),
      -1);
}

}  // namespace
}  // namespace halv::codec
