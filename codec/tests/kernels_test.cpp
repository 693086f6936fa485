// The kernel tables: each level's shape (which slots a level fills, the pair forms together), the
// level chosen under each ceiling, and a sample of slots against the plain table's on the same
// inputs (the slot-by-slot comparisons live with each kernel's own tests).
#include "codec/kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>

#include "codec/quantize.h"
#include "codec/tests/kernel_levels.h"

namespace halv::codec {
namespace {

class KernelTableTest : public KernelLevelTest {};

TEST_P(KernelTableTest, FillsEverySlotItsLevelPromises) {
  const KernelTable& k = KernelsFor(GetParam());
  EXPECT_EQ(k.level, GetParam());
  const void* const always[] = {
      reinterpret_cast<const void*>(k.fetch_block),
      reinterpret_cast<const void*>(k.store_block),
      reinterpret_cast<const void*>(k.add_block),
      reinterpret_cast<const void*>(k.add_residual),
      reinterpret_cast<const void*>(k.add_offset_clamped),
      reinterpret_cast<const void*>(k.quantize_intra),
      reinterpret_cast<const void*>(k.quantize_inter),
      reinterpret_cast<const void*>(k.dequantize_intra),
      reinterpret_cast<const void*>(k.dequantize_inter),
      reinterpret_cast<const void*>(k.inverse_dct),
      reinterpret_cast<const void*>(k.forward_dct),
      reinterpret_cast<const void*>(k.dct_quantize_intra),
      reinterpret_cast<const void*>(k.dct_quantize_inter),
      reinterpret_cast<const void*>(k.coded_block_pattern_intra),
      reinterpret_cast<const void*>(k.coded_block_pattern_inter),
      reinterpret_cast<const void*>(k.sad_full),
      reinterpret_cast<const void*>(k.sad_half_x),
      reinterpret_cast<const void*>(k.sad_half_y),
      reinterpret_cast<const void*>(k.sad_half_xy),
      reinterpret_cast<const void*>(k.macroblock_deviation),
      reinterpret_cast<const void*>(k.deviation_from_mean),
      reinterpret_cast<const void*>(k.zero_vector_sads),
      reinterpret_cast<const void*>(k.predict_block),
      reinterpret_cast<const void*>(k.predict_block_half_x),
      reinterpret_cast<const void*>(k.predict_block_half_y),
      reinterpret_cast<const void*>(k.predict_block_half_xy),
      reinterpret_cast<const void*>(k.predict_block_squares),
      reinterpret_cast<const void*>(k.residual_abs_sum),
      reinterpret_cast<const void*>(k.residual_square_sum),
      reinterpret_cast<const void*>(k.pixel_abs_difference),
      reinterpret_cast<const void*>(k.average_block_half_x),
      reinterpret_cast<const void*>(k.average_block_half_y),
      reinterpret_cast<const void*>(k.average_block_half_xy),
  };
  for (std::size_t i = 0; i < std::size(always); ++i) EXPECT_NE(always[i], nullptr) << "slot " << i;
  // The fused reconstruction comes in both forms or neither; the pair forms all four with the flag.
  EXPECT_EQ(k.reconstruct_intra == nullptr, k.reconstruct_inter == nullptr);
  for (const bool present :
       {k.dct_quantize_intra_pair != nullptr, k.dct_quantize_inter_pair != nullptr,
        k.reconstruct_intra_pair != nullptr, k.reconstruct_inter_pair != nullptr})
    EXPECT_EQ(present, k.paired_blocks);
  // The pairs build on the fused steps: an odd block left over takes the one-block form.
  EXPECT_TRUE(!k.paired_blocks || k.reconstruct_inter != nullptr);
  // Without the whole-macroblock zero-vector read the encoder needs the per-block forms it
  // replaces.
  EXPECT_EQ(k.zero_vector_residuals == nullptr, k.predict_block_from_limit == nullptr);
}

TEST_P(KernelTableTest, ActiveTableFollowsTheCeiling) {
  EXPECT_EQ(ActiveKernels().level, GetParam());
  EXPECT_EQ(&ActiveKernels(), &KernelsFor(GetParam()));
}

// A few slots on the same random inputs as the plain table's: a form put into the wrong slot
// (or a level that lost an override's meaning) shows here at once.
TEST_P(KernelTableTest, SampleOfSlotsGivesThePlainResults) {
  const KernelTable& k = KernelsFor(GetParam());
  const KernelTable& plain = KernelsFor(KernelLevel::kPlain);
  std::mt19937 rng(7);
  QuantizerTables tables{};
  MakeQuantizerTables(9, &tables);
  for (int trial = 0; trial < 200; ++trial) {
    alignas(64) std::array<std::int16_t, 64> levels{};
    for (std::int16_t& l : levels)
      l = static_cast<std::int16_t>(rng() % 4 == 0 ? static_cast<int>(rng() % 41) - 20 : 0);
    levels[0] = static_cast<std::int16_t>(1 + rng() % 254);
    const int q = 1 + static_cast<int>(rng() % 31);
    alignas(64) std::array<std::int16_t, 64> a{}, b{};
    k.dequantize_intra(a.data(), levels.data(), q);
    plain.dequantize_intra(b.data(), levels.data(), q);
    ASSERT_EQ(a, b) << "dequantize_intra, trial " << trial;
    k.dequantize_inter(a.data(), levels.data(), q);
    plain.dequantize_inter(b.data(), levels.data(), q);
    ASSERT_EQ(a, b) << "dequantize_inter, trial " << trial;
    std::copy(a.begin(), a.end(), b.begin());
    k.inverse_dct(a.data());
    plain.inverse_dct(b.data());
    ASSERT_EQ(a, b) << "inverse_dct, trial " << trial;

    alignas(64) std::array<std::int16_t, 64> residual{};
    for (std::int16_t& v : residual)
      v = static_cast<std::int16_t>(static_cast<int>(rng() % 61) - 30);
    int abs_sum = 0;
    for (const std::int16_t v : residual) abs_sum += v < 0 ? -v : v;
    alignas(64) std::array<std::int16_t, 64> block_a = residual, block_b = residual;
    k.dct_quantize_inter(a.data(), block_a.data(), tables.inter_recip, tables.dead_zone, abs_sum,
                         0);
    plain.dct_quantize_inter(b.data(), block_b.data(), tables.inter_recip, tables.dead_zone,
                             abs_sum, 0);
    ASSERT_EQ(a, b) << "dct_quantize_inter, trial " << trial;
  }
}

INSTANTIATE_KERNEL_LEVELS(KernelTableTest);

}  // namespace
}  // namespace halv::codec
