// Half-pel prediction and block kernels: SSE2 against plain, and prediction against a direct
// per-pixel model that repeats edge pixels outside the picture.
#include "codec/motion_comp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec/cpu_info.h"
#include "codec/kernels.h"
#include "codec/tests/kernel_levels.h"

namespace halv::codec {
namespace {

// The seed alone fixes the bytes, because the standard defines mt19937's output, so a failing case
// repeats on the next run.
std::vector<uint8_t> RandomBytes(std::size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Each level's store, add and half-pel averages against the plain table's, on copies of the same
// destination.
class BlockKernelsLevelTest : public KernelLevelTest {};

// Runs the level under test and the plain table on equal inputs and compares whole buffers. The
// stride of 24 is wider than the 8-pixel block, so a level that writes past column 7 where plain
// does not also shows up as a difference.
TEST_P(BlockKernelsLevelTest, EqualPlain) {
  constexpr int kStride = 24;
  const KernelTable& k = KernelsFor(GetParam());
  const KernelTable& plain = KernelsFor(KernelLevel::kPlain);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> any16(-32768, 32767);
  std::uniform_int_distribution<int> residual(-300, 300);
  for (int n = 0; n < 300; ++n) {
    std::array<int16_t, 64> block{};
    // Even rounds use the whole int16 range to drive the clamping. Odd rounds stay within
    // -300..300, where many sums with a pixel end up inside 0..255 and must come out exact.
    for (auto& v : block) v = static_cast<int16_t>(n % 2 == 0 ? any16(rng) : residual(rng));
    // Edge values the saturating forms must still clamp correctly.
    block[0] = -32768;
    block[1] = 32767;
    block[2] = 255;
    block[3] = 256;
    block[4] = -1;
    const std::vector<uint8_t> dst = RandomBytes(kStride * 8, static_cast<uint32_t>(n));
    // Both runs start from a fresh copy of dst, because add_block reads what it overwrites. An
    // ASSERT inside the lambda leaves only the lambda, so after a mismatch the remaining kernels
    // are still compared.
    const auto expect_same = [&dst](const auto& run, const std::string& what) {
      std::vector<uint8_t> expected = dst;
      std::vector<uint8_t> actual = dst;
      run(true, expected.data());
      run(false, actual.data());
      ASSERT_EQ(expected, actual) << what;
    };
    expect_same([&](bool p, uint8_t* d) { (p ? plain : k).store_block(d, block.data(), kStride); },
                "store");
    expect_same([&](bool p, uint8_t* d) { (p ? plain : k).add_block(d, block.data(), kStride); },
                "add");
    // The half-pel averages need a ninth column and a ninth row. Their farthest pixel is at 8 * 24
    // + 8 = 200, inside the 217 bytes allocated.
    const std::vector<uint8_t> src = RandomBytes(kStride * 9 + 1, static_cast<uint32_t>(n + 1000));
    for (int rounding : {0, 1}) {
      const std::string r = " rounding " + std::to_string(rounding);
      expect_same(
          [&](bool p, uint8_t* d) {
            (p ? plain : k).average_block_half_x(d, src.data(), kStride, kStride, rounding);
          },
          "half x" + r);
      expect_same(
          [&](bool p, uint8_t* d) {
            (p ? plain : k).average_block_half_y(d, src.data(), kStride, kStride, rounding);
          },
          "half y" + r);
      expect_same(
          [&](bool p, uint8_t* d) {
            (p ? plain : k).average_block_half_xy(d, src.data(), kStride, kStride, rounding);
          },
          "half xy" + r);
    }
  }
}

// Fixed expected values catch an error that the plain and SSE2 kernels share, which comparing them
// cannot. On pixels of 250 the adds give 550, clamped to 255, then 245, then 260, clamped to 255.
TEST_P(BlockKernelsLevelTest, ClampAndRoundingValues) {
  const KernelTable& k = KernelsFor(GetParam());
  std::array<int16_t, 64> block{};
  block[0] = 300;
  block[1] = -5;
  block[2] = 10;
  std::array<uint8_t, 64> pixels{};
  pixels.fill(250);
  k.add_block(pixels.data(), block.data(), 8);
  EXPECT_EQ(pixels[0], 255);
  EXPECT_EQ(pixels[1], 245);
  EXPECT_EQ(pixels[2], 255);
  k.store_block(pixels.data(), block.data(), 8);
  EXPECT_EQ(pixels[0], 255);
  EXPECT_EQ(pixels[1], 0);
  EXPECT_EQ(pixels[2], 10);
  // Source rows 1 2 / 2 3: averages round half up with rounding 0, down with 1.
  std::array<uint8_t, 9 * 9> src{};
  // Nine columns and rows supply the right and lower neighbours of the last output pixel, hence
  // the source stride 9 beside the destination stride 8 below.
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) src[9 * y + x] = static_cast<uint8_t>(1 + x % 2 + y % 2);
  std::array<uint8_t, 64> out{};
  k.average_block_half_x(out.data(), src.data(), 8, 9, 0);
  EXPECT_EQ(out[0], 2);  // (1 + 2 + 1) >> 1
  k.average_block_half_x(out.data(), src.data(), 8, 9, 1);
  EXPECT_EQ(out[0], 1);
  k.average_block_half_xy(out.data(), src.data(), 8, 9, 0);
  EXPECT_EQ(out[0], 2);  // (1 + 2 + 2 + 3 + 2) >> 2
  k.average_block_half_xy(out.data(), src.data(), 8, 9, 1);
  EXPECT_EQ(out[0], 2);  // (8 + 1) >> 2
}

// A per-pixel model of rounding-type-0 prediction with edge repetition.
uint8_t ModelPixel(const std::vector<uint8_t>& plane, int w, int h, int x, int y, bool hx,
                   bool hy) {
  // Each coordinate is clamped on its own before indexing, so a neighbour past the edge falls back
  // on the edge pixel p, and the average (p + p + 1) >> 1 is p again. The plane must be packed, as
  // w also serves as its stride.
  const auto at = [&](int px, int py) -> int {
    return plane[static_cast<std::size_t>(std::clamp(py, 0, h - 1) * w + std::clamp(px, 0, w - 1))];
  };
  if (hx && hy)
    return static_cast<uint8_t>((at(x, y) + at(x + 1, y) + at(x, y + 1) + at(x + 1, y + 1) + 2) >>
                                2);
  if (hx) return static_cast<uint8_t>((at(x, y) + at(x + 1, y) + 1) >> 1);
  if (hy) return static_cast<uint8_t>((at(x, y) + at(x, y + 1) + 1) >> 1);
  return static_cast<uint8_t>(at(x, y));
}

TEST_P(BlockKernelsLevelTest, PredictBlockMatchesModelInsideAndOutsideThePicture) {
  const KernelTable& k = KernelsFor(GetParam());
  constexpr int kW = 48;
  constexpr int kH = 32;
  const std::vector<uint8_t> ref = RandomBytes(kW * kH, 99);
  struct Case {
    int x;
    int y;
  };
  // Inside, touching each edge (where the half-pel neighbour leaves the picture), partly and
  // wholly outside, and far away.
  const Case cases[] = {{0, 0},    {5, 3},     {32, 16}, {31, 15}, {40, 24}, {-1, 0},
                        {0, -1},   {-7, -9},   {45, 30}, {47, 31}, {60, 50}, {-1000, 5},
                        {5, 1000}, {-40, -40}, {32, 17}, {33, 16}};
  {
    // For size 16, (32, 16) is the last position that fits whole, and (31, 15) the last whose
    // half-pel neighbours also fit, as 31 + 17 = 48. For size 8, (40, 24) is the last whole fit.
    for (int size : {8, 16}) {
      for (const Case& c : cases) {
        for (int half = 0; half < 4; ++half) {
          const bool hx = (half & 1) != 0;
          const bool hy = (half & 2) != 0;
          SCOPED_TRACE("size " + std::to_string(size) + " at " + std::to_string(c.x) + "," +
                       std::to_string(c.y) + " half " + std::to_string(half));
          std::vector<uint8_t> dst(static_cast<std::size_t>(size) * 20, 0);
          PredictBlock(k, dst.data(), 20, ref.data(), kW, kW, kH, c.x, c.y, hx, hy, size);
          for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
              ASSERT_EQ(dst[static_cast<std::size_t>(y * 20 + x)],
                        ModelPixel(ref, kW, kH, c.x + x, c.y + y, hx, hy))
                  << "pixel " << x << "," << y;
        }
      }
    }
  }
}

// Checks the position arithmetic only: the expected blocks come from PredictBlock, called with
// positions worked out by hand, so this says nothing about the pixel arithmetic.
TEST(PredictMacroblock, DerivesLumaAndChromaPositions) {
  constexpr int kW = 64;
  constexpr int kH = 48;
  // The planes lie back to back: 3072 luma bytes, then U at 3072 and V at 3840, 768 bytes each.
  // PlaneSet carries the luma stride, and the checks below read chroma at half of it.
  std::vector<uint8_t> ref = RandomBytes(kW * kH * 3 / 2, 5);
  std::vector<uint8_t> dst(ref.size(), 0);
  const PlaneSet ref_planes{ref.data(), ref.data() + kW * kH, ref.data() + kW * kH * 5 / 4, kW};
  const PlaneSet dst_planes{dst.data(), dst.data() + kW * kH, dst.data() + kW * kH * 5 / 4, kW};
  // Luma vector component in half pels -> chroma whole pels and half flag (quarter positions go to
  // the half position).
  struct Case {
    int mv;
    int chroma_whole;
    bool chroma_half;
  };
  // The table equals mv >> 2 for the whole part and (mv & 3) != 0 for the half flag. For -5 that
  // is -2 and true: rounding towards zero instead of down would give -1 and land one chroma pixel
  // too far right.
  const Case cases[] = {{-5, -2, true},  {-4, -1, false}, {-3, -1, true}, {-2, -1, true},
                        {-1, -1, true},  {0, 0, false},   {1, 0, true},   {2, 0, true},
                        {3, 0, true},    {4, 1, false},   {5, 1, true},   {31, 7, true},
                        {-32, -8, false}};
  const int mb_x = 1;
  const int mb_y = 1;
  for (const Case& cx : cases) {
    // Vertical components -3, 0 and 4 are picked by index, so reordering the table changes them.
    for (const Case& cy : {cases[2], cases[5], cases[9]}) {
      SCOPED_TRACE("mv " + std::to_string(cx.mv) + "," + std::to_string(cy.mv));
      PredictMacroblock(ref_planes, dst_planes, kW, kH, mb_x, mb_y, cx.mv, cy.mv);
      std::array<uint8_t, 16 * 16> luma{};
      // Luma splits the same way one step finer: -5 gives whole -3 plus a half, which is -2.5
      // pixels.
      PredictBlock(luma.data(), 16, ref_planes.y, kW, kW, kH, 16 * mb_x + (cx.mv >> 1),
                   16 * mb_y + (cy.mv >> 1), (cx.mv & 1) != 0, (cy.mv & 1) != 0, 16);
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
          ASSERT_EQ(dst_planes.y[(16 * mb_y + y) * kW + 16 * mb_x + x], luma[16 * y + x]);
      for (const auto& [refPlane, dstPlane] :
           {std::pair{ref_planes.u, dst_planes.u}, std::pair{ref_planes.v, dst_planes.v}}) {
        std::array<uint8_t, 64> chroma{};
        PredictBlock(chroma.data(), 8, refPlane, kW / 2, kW / 2, kH / 2, 8 * mb_x + cx.chroma_whole,
                     8 * mb_y + cy.chroma_whole, cx.chroma_half, cy.chroma_half, 8);
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x)
            ASSERT_EQ(dstPlane[(8 * mb_y + y) * (kW / 2) + 8 * mb_x + x], chroma[8 * y + x]);
      }
    }
  }
}

INSTANTIATE_KERNEL_LEVELS(BlockKernelsLevelTest);

}  // namespace
}  // namespace halv::codec
