// The one dequantisation rule (level rule, intra DC rule, clip) at its edges, and the block forms
// built from it.
#include "codec/dequantize.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "codec/bit_reader.h"
#include "codec/bit_writer.h"
#include "codec/h263_vlc.h"

namespace halv::codec {
namespace {

using Block = std::array<std::int16_t, 64>;

TEST(Dequantize, LevelRuleAtItsEdges) {
  struct Case {
    int level;
    int quantizer;
    int expected;
  };
  const Case cases[] = {
      {0, 7, 0},         {0, 2, 0},           {0, 40, 0},  // level 0 stays 0 at any quantiser
      {1, 1, 3},         {-1, 1, -3},         {1, 2, 5},
      {-1, 2, -5},  // +-1, odd and even q
      {1, 10, 29},       {1, 11, 33},         {-2, 11, -55},
      {3, 4, 27},        {3, 5, 35},          {-3, 5, -35},
      {127, 2, 509},     {-127, 2, -509},     {32, 31, 2015},
      {33, 31, 2047},    {-32, 31, -2015},    {-33, 31, -2048},  // the clip
      {127, 31, 2047},   {-127, 31, -2048},   {-128, 31, -2048},
      {32767, 31, 2047}, {-32768, 31, -2048}, {1, 0, 3},
      {1, -5, 3},        {1, 40, 93},         {-1, 32, -93},  // q taken in 1..31
  };
  for (const Case& c : cases)
    EXPECT_EQ(DequantizeLevel(c.level, c.quantizer), c.expected)
        << "level " << c.level << " q " << c.quantizer;
}

TEST(Dequantize, IntraDcIsEightTimesTheLevelClipped) {
  for (int level = 1; level <= 254; ++level)
    ASSERT_EQ(DequantizeIntraDc(level), 8 * level) << level;
  EXPECT_EQ(DequantizeIntraDc(0), 0);
  EXPECT_EQ(DequantizeIntraDc(255), 2040);
  EXPECT_EQ(DequantizeIntraDc(256), 2047);  // hostile levels a block may hold still clip
  EXPECT_EQ(DequantizeIntraDc(-300), -2048);
  // 128 travels as the code 0xFF; the reader gives 128 back, which dequantises like any level.
  std::array<std::uint8_t, 4> bytes{};
  BitWriter w(bytes);
  ASSERT_TRUE(WriteIntraDc(w, 128));
  ASSERT_GE(w.Finish(), 1);
  EXPECT_EQ(bytes[0], 0xFF);
  BitReader r(bytes);
  EXPECT_EQ(DequantizeIntraDc(ReadIntraDc(r)), 1024);
}

TEST(Dequantize, BlockFormsApplyTheRulesPerPosition) {
  Block levels{};
  levels[0] = 128;
  levels[1] = 3;
  levels[2] = -2;
  levels[63] = -127;
  for (const int q : {5, 11, 30, 31}) {
    Block intra{};
    Block inter{};
    intra.fill(7);
    inter.fill(7);
    DequantizeIntraBlock(intra.data(), levels.data(), q);
    DequantizeInterBlock(inter.data(), levels.data(), q);
    EXPECT_EQ(intra[0], DequantizeIntraDc(128)) << q;
    EXPECT_EQ(inter[0], DequantizeLevel(128, q))
        << q;  // the inter form treats the DC like the rest
    for (int i = 1; i < 64; ++i) {
      ASSERT_EQ(intra[i], DequantizeLevel(levels[i], q)) << "q " << q << " position " << i;
      ASSERT_EQ(inter[i], intra[i]) << "q " << q << " position " << i;
    }
  }
}

}  // namespace
}  // namespace halv::codec
