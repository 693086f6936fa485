#include "codec/scan_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <random>
#include <vector>

#include "codec/bit_writer.h"
#include "codec/cpu_info.h"
#include "codec/h263_vlc.h"
#include "codec/kernels.h"
#include "codec/macroblock_syntax.h"

namespace halv::codec {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ScanOrderBytes, GivesTheZigzagOrderAndItsNonzeroMask) {
  if (!UseAvx2Kernels()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 rng(11);
  for (int trial = 0; trial < 2000; ++trial) {
    // Densities from empty to full, levels over the whole coded range including its ends.
    const int density = trial % 9;
    int16_t levels[64];
    for (int16_t& v : levels)
      v = static_cast<int16_t>(static_cast<int>(rng() % 8) < density
                                   ? static_cast<int>(rng() % 255) - kTcoefMaxLevel
                                   : 0);
    const bool skip_dc = trial % 2 == 1;
    if (skip_dc)
      levels[0] = static_cast<int16_t>(rng() % 2 ? 254 : -300);  // a DC outside the byte range
    alignas(32) int8_t scan[64];
    uint64_t nonzero = 0;
    ASSERT_TRUE(ScanOrderBytesAvx2(levels, skip_dc, scan, &nonzero)) << trial;
    for (int p = skip_dc ? 1 : 0; p < 64; ++p) {
      ASSERT_EQ(scan[p], levels[kZigzag[p]]) << "trial " << trial << " position " << p;
      ASSERT_EQ((nonzero >> p) & 1, levels[kZigzag[p]] != 0 ? 1u : 0u)
          << "trial " << trial << " position " << p;
    }
  }
}

TEST(ScanOrderBytes, RefusesLevelsOutsideTheCodedRange) {
  if (!UseAvx2Kernels()) GTEST_SKIP() << "no AVX2 on this processor";
  struct Case {
    int raster;
    int level;
    bool skip_dc;
    bool accepted;
  };
  const Case cases[] = {
      {0, 128, false, false},     {0, 128, true, true},    {0, -128, true, true},
      {16, 128, true, false},     {32, -128, true, false}, {48, 200, true, false},
      {63, -32768, false, false}, {1, 32767, true, false}, {63, 127, false, true},
      {9, -127, false, true},
  };
  for (const Case& c : cases) {
    int16_t levels[64] = {};
    levels[5] = 1;
    levels[c.raster] = static_cast<int16_t>(c.level);
    alignas(32) int8_t scan[64];
    uint64_t nonzero = 0;
    EXPECT_EQ(ScanOrderBytesAvx2(levels, c.skip_dc, scan, &nonzero), c.accepted)
        << "level " << c.level << " at " << c.raster << (c.skip_dc ? " skipping DC" : "");
  }
}

// Each macroblock writer (AVX2, and BMI2 where the processor has it) puts exactly the bits of the
// INTRADCs and blocks written one by one by the plain writer, from every burst state (up to a full
// 64-bit group before the first block), for blocks from one level to 64 escapes (the most bits
// between two flushes), and leaves nothing past the last code. A block with a level it cannot code
// stops it there; the rest then goes code by code.
TEST(MacroblockBlocks, EveryFormEqualsTheBlocksWrittenOneByOne) {
  if (!UseAvx2Kernels()) GTEST_SKIP() << "no AVX2 on this processor";
  using Put = int (*)(BitWriter::Burst&, const int16_t*, int, bool);
  std::vector<std::pair<const char*, Put>> forms = {{"AVX2", PutMacroblockBlocksAvx2}};
  if (ProcessorHasBmi2()) forms.emplace_back("BMI2", PutMacroblockBlocksBmi2);
  if (UseAvx512Kernels() && ProcessorHasVbmi2() && ProcessorHasBmi2())
    forms.emplace_back("AVX-512", PutMacroblockBlocksAvx512);
  std::mt19937 rng(21);
  for (int trial = 0; trial < 3000; ++trial) {
    const bool intra = trial % 3 == 0;
    const int cbp = static_cast<int>(rng() % 64);
    // sparse, dense, escapes everywhere, mixed, one level out of range, a given number of events
    // (around the vector widths of the AVX-512 form)
    const int style = trial % 6;
    std::vector<int16_t> levels(6 * 64, 0);
    for (int16_t& v : levels) {
      int level = 0;
      switch (style) {
        case 0:
          level = rng() % 8 == 0 ? static_cast<int>(rng() % 5) - 2 : 0;
          break;
        case 1:
          level = static_cast<int>(rng() % 7) - 3;
          break;
        case 2:
          level =
              rng() % 2 ? 127 - static_cast<int>(rng() % 40) : -127 + static_cast<int>(rng() % 40);
          break;
        case 5:
          break;
        default:
          level = rng() % 3 == 0 ? static_cast<int>(rng() % 255) - 127 : 0;
          break;
      }
      v = static_cast<int16_t>(level);
    }
    if (style == 5) {
      static constexpr int kCounts[] = {1, 2, 15, 16, 17, 31, 32, 33, 47, 48, 49, 63, 64};
      const int count = kCounts[(trial / 6) % std::size(kCounts)];
      for (int b = 0; b < 6; ++b) {
        std::vector<int> raster(64);
        std::iota(raster.begin(), raster.end(), 0);
        std::shuffle(raster.begin(), raster.end(), rng);
        for (int i = 0; i < count; ++i)
          levels[static_cast<size_t>(64 * b + raster[static_cast<size_t>(i)])] =
              static_cast<int16_t>(rng() % 2 ? 1 + rng() % 127
                                             : -1 - static_cast<int>(rng() % 127));
      }
    }
    if (style == 4)
      levels[static_cast<size_t>(64 * (rng() % 6) + 1 + rng() % 63)] =
          static_cast<int16_t>(rng() % 2 ? 128 : -200);
    if (intra) {
      const int dcs[] = {0, 1, 128, 254, 255, -3, 77};
      for (int b = 0; b < 6; ++b)
        levels[static_cast<size_t>(64 * b)] = static_cast<int16_t>(dcs[rng() % 7]);
    }
    const int lead = static_cast<int>(rng() % 32);    // left in the writer
    const int header = static_cast<int>(rng() % 33);  // put into the burst: up to 63 bits held
    const uint32_t lead_bits = static_cast<uint32_t>(rng()) & ((1u << lead) - 1);
    const uint32_t header_bits = header == 32 ? static_cast<uint32_t>(rng())
                                              : static_cast<uint32_t>(rng()) & ((1u << header) - 1);

    ForcePlainKernels(true);
    Bytes reference(2048, 0);
    BitWriter wr(reference);
    if (lead > 0) wr.PutBits(lead_bits, lead);
    if (header > 0) wr.PutBits(header_bits, header);
    for (int b = 0; b < 6; ++b) {
      if (intra) WriteIntraDc(wr, levels[static_cast<size_t>(64 * b)]);
      if (cbp & (32 >> b)) WriteBlockCoefficients(wr, levels.data() + 64 * b, intra ? 1 : 0);
    }
    ForcePlainKernels(false);
    const uint64_t reference_bits = wr.bit_count();
    ASSERT_GE(wr.Finish(), 0);

    for (const auto& [name, put] : forms) {
      Bytes out(2048, 0);
      BitWriter w(out);
      if (lead > 0) w.PutBits(lead_bits, lead);
      BitWriter::Burst burst = w.BeginBurst();
      if (header > 0) BitWriter::BurstPut(burst, header_bits, header);
      const int done = put(burst, levels.data(), cbp, intra);
      w.EndBurst(burst);
      for (int b = done; b < 6; ++b) {
        if (intra) WriteIntraDc(w, levels[static_cast<size_t>(64 * b)]);
        if (cbp & (32 >> b)) WriteBlockCoefficients(w, levels.data() + 64 * b, intra ? 1 : 0);
      }
      if (style != 4) {
        ASSERT_EQ(done, 6) << name << " trial " << trial;
      }
      ASSERT_EQ(w.bit_count(), reference_bits) << name << " trial " << trial;
      ASSERT_GE(w.Finish(), 0);
      ASSERT_EQ(out, reference) << name << " trial " << trial;
    }
  }
}

// Each level's table holds the macroblock writer its processor features allow: none below AVX2,
// the BMI2 form with AVX2 where the processor has BMI2, the AVX-512 form only at the AVX-512 level
// (so that the tests of the levels below reach the forms other processors use).
TEST(MacroblockBlocks, EachLevelHoldsTheWriterItsFeaturesAllow) {
  EXPECT_EQ(KernelsFor(KernelLevel::kPlain).put_macroblock_blocks, nullptr);
  EXPECT_EQ(KernelsFor(KernelLevel::kSse2).put_macroblock_blocks, nullptr);
  if (!ProcessorRunsLevel(KernelLevel::kAvx2)) GTEST_SKIP() << "no AVX2 on this processor";
  const PutMacroblockBlocksFn avx2 =
      ProcessorHasBmi2() ? PutMacroblockBlocksBmi2 : PutMacroblockBlocksAvx2;
  EXPECT_EQ(KernelsFor(KernelLevel::kAvx2).put_macroblock_blocks, avx2);
  if (!ProcessorRunsLevel(KernelLevel::kAvx512)) return;
  const bool vbmi2 = ProcessorHasVbmi2() && ProcessorHasBmi2();
  EXPECT_EQ(KernelsFor(KernelLevel::kAvx512).put_macroblock_blocks,
            vbmi2 ? PutMacroblockBlocksAvx512 : avx2);
}

}  // namespace
}  // namespace halv::codec
