#include "codec/scan_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "codec/cpu_info.h"
#include "codec/h263_vlc.h"

namespace halv::codec {
namespace {

TEST(ScanOrderBytes, GivesTheZigzagOrderAndItsNonzeroMask) {
  if (!UseAvx2Kernels())
    GTEST_SKIP() << "no AVX2 on this processor";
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
      ASSERT_EQ((nonzero >> p) & 1, levels[kZigzag[p]] != 0 ? 1u : 0u) << "trial " << trial << " position " << p;
    }
  }
}

TEST(ScanOrderBytes, RefusesLevelsOutsideTheCodedRange) {
  if (!UseAvx2Kernels())
    GTEST_SKIP() << "no AVX2 on this processor";
  struct Case {
    int raster;
    int level;
    bool skip_dc;
    bool accepted;
  };
  const Case cases[] = {
      {0, 128, false, false},   {0, 128, true, true},      {0, -128, true, true},
      {16, 128, true, false},   {32, -128, true, false},   {48, 200, true, false},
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

}  // namespace
}  // namespace halv::codec
