/*
 * Checks the quantiser tables and the level arithmetic built on them against hand-worked values,
 * then sends coefficients through quantising and dequantising to bound the error. Tables are built
 * first for a quantiser; the inter path takes its reciprocals and dead zone from them, the intra
 * path its reciprocals alone. The round trip hands the same quantiser to the dequantiser, since
 * levels carry no scale of their own.
 */
#include "codec/quantize.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>

#include "codec/dequantize.h"

namespace halv::codec {
namespace {

using Block = std::array<std::int16_t, 64>;

QuantizerTables Tables(int q) {
  QuantizerTables t{};
  MakeQuantizerTables(q, &t);
  return t;
}

TEST(Quantize, TablesUseTruncatedReciprocalsAndHalfQuantiserDeadZone) {
  struct Case {
    int quantizer;
    int recip;
    int dead_zone;
  };
  // A quantiser of 1 is coded as 2 (its reciprocal would not fit int16); 31 is the largest.
  for (const Case& c : {Case{10, 3276, 5}, Case{2, 16384, 1}, Case{1, 16384, 1}, Case{31, 1057, 15},
                        Case{40, 1057, 15}, Case{11, 2978, 5}}) {
    const QuantizerTables t = Tables(c.quantizer);
    // The DC entry stays at 65536 / 8 whatever the quantiser, so intra DC is always scaled by 8.
    EXPECT_EQ(t.intra_recip[0], 8192) << c.quantizer;
    // The other entries are 32768 / q cut down: 11 gives 2978.9, stored as 2978.
    for (int i = 1; i < 64; ++i) ASSERT_EQ(t.intra_recip[i], c.recip) << c.quantizer;
    for (int i = 0; i < 64; ++i) {
      ASSERT_EQ(t.inter_recip[i], c.recip) << c.quantizer;
      ASSERT_EQ(t.dead_zone[i], c.dead_zone) << c.quantizer;
    }
  }
}

TEST(Quantize, InterLevelsAtQuantiserTen) {
  struct Case {
    int coeff;
    int level;
  };
  // The expected levels are (|c| - 5) * 3276 >> 16 with the sign put back, capped at 127. 25 gives
  // 20 * 3276 = 65520, just short of 65536, hence 0 and not 1.
  const QuantizerTables t = Tables(10);
  for (const Case& c :
       {Case{0, 0}, Case{5, 0}, Case{-5, 0}, Case{6, 0}, Case{25, 0}, Case{45, 1}, Case{-45, -1},
        Case{2040, 101}, Case{-2040, -101}, Case{32767, 127}, Case{-32768, -127}}) {
    // Every position is quantised alike, the DC included.
    for (const int pos : {0, 1, 63}) {
      Block in{};
      Block out{};
      // A non-zero fill shows that the zero levels are really written.
      out.fill(99);
      in[pos] = static_cast<std::int16_t>(c.coeff);
      QuantizeInter(out.data(), in.data(), t.inter_recip, t.dead_zone);
      EXPECT_EQ(out[pos], c.level) << "coefficient " << c.coeff << " at " << pos;
      for (int i = 0; i < 64; ++i)
        if (i != pos) {
          ASSERT_EQ(out[i], 0);
        }
    }
  }
}

TEST(Quantize, IntraDcIsLimitedToOneTo254) {
  struct Case {
    int dc;
    int level;
  };
  // DC is divided by 8 to the nearest: 12 gives 16 >> 3 = 2, 11 gives 1. 2036 would round to 255
  // and is held at 254.
  const QuantizerTables t = Tables(10);
  for (const Case& c :
       {Case{1024, 128}, Case{2040, 254}, Case{2036, 255 - 1}, Case{2027, 253}, Case{0, 1},
        Case{-20, 1}, Case{-32768, 1}, Case{12, 2}, Case{11, 1}, Case{32767, 254}}) {
    Block in{};
    Block out{};
    in[0] = static_cast<std::int16_t>(c.dc);
    QuantizeIntra(out.data(), in.data(), t.intra_recip);
    EXPECT_EQ(out[0], c.level) << "DC " << c.dc;
  }
}

TEST(Quantize, IntraAcLevelsHaveNoDeadZone) {
  struct Case {
    int quantizer;
    int coeff;
    int level;
  };
  // Without a dead zone the truncated reciprocal still shifts the threshold: at 10, 20 * 3276 =
  // 65520 gives 0, while 21 gives 1.
  for (const Case& c :
       {Case{8, 16, 1}, Case{8, -31, -1}, Case{8, 15, 0}, Case{8, 32, 2}, Case{10, 20, 0},
        Case{10, 21, 1}, Case{2, 2040, 127}, Case{2, -2040, -127}}) {
    const QuantizerTables t = Tables(c.quantizer);
    Block in{};
    Block out{};
    in[0] = 800;
    in[9] = static_cast<std::int16_t>(c.coeff);
    QuantizeIntra(out.data(), in.data(), t.intra_recip);
    EXPECT_EQ(out[9], c.level) << "q " << c.quantizer << " coefficient " << c.coeff;
    EXPECT_EQ(out[0], 100);
  }
}

TEST(Dequantize, InterRoundTripStaysNearTheInput) {
  // At every quantiser, below level saturation: the reconstruction keeps the sign and lies within
  // the dead zone plus one step (2q) of the input; inputs inside the dead zone come back as 0.
  for (int q = 2; q <= 31; ++q) {
    const QuantizerTables t = Tables(q);
    for (int c = -2040; c <= 2040; c += 7) {
      Block in{};
      Block levels{};
      Block out{};
      in[3] = static_cast<std::int16_t>(c);
      QuantizeInter(levels.data(), in.data(), t.inter_recip, t.dead_zone);
      DequantizeInterBlock(out.data(), levels.data(), q);
      // A capped level no longer tracks its input, so the error bound does not apply; at q 2 this
      // begins at |c| = 509.
      if (std::abs(levels[3]) == 127) continue;
      ASSERT_LE(std::abs(out[3] - c), 2 * q + q / 2) << "q " << q << " c " << c;
      // A product of 0 is allowed, as small inputs come back as 0.
      ASSERT_GE(out[3] * c, 0) << "q " << q << " c " << c;
      if (std::abs(c) <= q / 2) {
        ASSERT_EQ(out[3], 0);
      }
    }
  }
}

}  // namespace
}  // namespace halv::codec
