// The inter-path shortcuts: the pixel difference sum against the residual it stands for, the
// lone-DC test, and the lone-DC reconstruction against every form of the inverse transform over
// every level and quantiser.
#include "codec/inter_block_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "codec/cpu_info.h"
#include "codec/encoder_simd.h"
#include "codec/idct.h"
#include "codec/kernels.h"
#include "codec/tests/kernel_levels.h"

namespace halv::codec {
namespace {

TEST(InterBlockKernels, PixelDifferenceIsTheResidualsMagnitudeSum) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> pixel(0, 255);
  const KernelTable& plain = KernelsFor(KernelLevel::kPlain);
  for (const int cur_stride : {8, 13, 352}) {
    for (const int ref_stride : {8, 17, 640}) {
      std::vector<std::uint8_t> cur(static_cast<std::size_t>(cur_stride) * 8 + 8);
      std::vector<std::uint8_t> ref(static_cast<std::size_t>(ref_stride) * 8 + 8);
      for (int round = 0; round < 20; ++round) {
        for (auto& p : cur) p = static_cast<std::uint8_t>(round == 0 ? 255 : pixel(rng));
        for (auto& p : ref)
          p = static_cast<std::uint8_t>(round == 0 ? 0 : round == 1 ? 255 : pixel(rng));
        alignas(64) std::int16_t residual[64];
        alignas(64) std::int16_t prediction[64];
        plain.predict_block(residual, prediction, cur.data(), ref.data(), cur_stride, ref_stride);
        const int expected = ResidualAbsSumPlain(residual);
        ASSERT_EQ(PixelAbsDifference8x8Plain(cur.data(), ref.data(), cur_stride, ref_stride),
                  expected);
        ASSERT_EQ(PixelAbsDifference8x8Sse2(cur.data(), ref.data(), cur_stride, ref_stride),
                  expected);
      }
    }
  }
}

// Every level the writer can code (and beyond, where the dequantiser clips) with every quantiser:
// the one value must be what each inverse transform makes of the lone DC.
class InterBlockLevelTest : public KernelLevelTest {};

TEST_P(InterBlockLevelTest, LoneDcOffsetEqualsTheInverseTransform) {
  const TransformFn form = KernelsFor(GetParam()).inverse_dct;
  for (int q = 1; q <= 31; ++q) {
    for (int level = -300; level <= 300; ++level) {
      const int offset = InterDcOnlyOffset(level, q);
      alignas(64) std::array<std::int16_t, 64> block{};
      block[0] = static_cast<std::int16_t>(DequantizeLevel(level, q));
      form(block.data());
      for (const std::int16_t v : block) ASSERT_EQ(v, offset) << "q " << q << " level " << level;
    }
  }
  // Far beyond what the writer codes, the size must not overflow before the clip.
  for (const int level : {-32768, -32767, -4000, 4000, 32767})
    for (int q = 1; q <= 31; ++q)
      EXPECT_EQ(InterDcOnlyOffset(level, q), level < 0 ? -256 : 255)
          << "q " << q << " level " << level;
  EXPECT_EQ(InterDcOnlyOffset(0, 5), 0);
  EXPECT_EQ(InterDcOnlyOffset(1, 5), (8 * 15 + 32) >> 6);
  EXPECT_EQ(InterDcOnlyOffset(-1, 4), (8 * -11 + 32) >> 6);  // arithmetic shift: -1
  EXPECT_EQ(InterDcOnlyOffset(127, 31), 255);                // clipped coefficient 2047
  EXPECT_EQ(InterDcOnlyOffset(-127, 31), -256);
}

TEST(InterBlockKernels, CopyBlock16x16HonoursBothStrides) {
  std::array<std::uint8_t, 16 * 20> src{};
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 7);
  std::array<std::uint8_t, 16 * 24> dst{};
  dst.fill(1);
  CopyBlock16x16(dst.data() + 2, src.data() + 1, 24, 20);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 24; ++c) {
      const bool inside = c >= 2 && c < 18;
      const std::uint8_t want = inside ? src[static_cast<std::size_t>(r * 20 + c - 1)] : 1;
      ASSERT_EQ(dst[static_cast<std::size_t>(r * 24 + c)], want) << r << " " << c;
    }
}

TEST_P(InterBlockLevelTest, AddOffsetClampsLikeTheResidualAdd) {
  const KernelTable& k = KernelsFor(GetParam());
  alignas(64) std::array<std::int16_t, 64> prediction{};
  for (int i = 0; i < 64; ++i)
    prediction[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i * 4 + (i % 2 ? 3 : 0));
  prediction[0] = 0;
  prediction[63] = 255;
  for (int offset = -256; offset <= 255; ++offset) {
    alignas(64) std::array<std::int16_t, 64> residual{};
    residual.fill(static_cast<std::int16_t>(offset));
    // Rows 8 apart in a wider area: the stride must be honoured and nothing else touched.
    std::array<std::uint8_t, 8 * 11> expected{}, actual{};
    expected.fill(7);
    actual.fill(7);
    KernelsFor(KernelLevel::kPlain)
        .add_residual(expected.data(), residual.data(), prediction.data(), 11);
    k.add_offset_clamped(actual.data(), prediction.data(), offset, 11);
    ASSERT_EQ(actual, expected) << offset;
  }
}

INSTANTIATE_KERNEL_LEVELS(InterBlockLevelTest);

}  // namespace
}  // namespace halv::codec
