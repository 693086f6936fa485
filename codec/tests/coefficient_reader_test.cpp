// The decoder's fast block path against the plain one it replaces: reading levels with
// ReadBlockCoefficients and dequantising them afterwards, and the full transform for blocks
// without AC values.
#include "codec/coefficient_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec/bit_writer.h"
#include "codec/cpu_info.h"
#include "codec/h263_vlc.h"
#include "codec/idct.h"
#include "codec/macroblock_syntax.h"

namespace halv::codec {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes random events: table codes, escapes (levels up to +-128 and level 0), runs that may pass
// the block, sometimes no LAST; then, for some streams, a pattern that is no code.
Bytes RandomEvents(std::mt19937& rng) {
  Bytes out(512, 0);
  BitWriter w(out);
  std::uniform_int_distribution<int> pick(0, 99);
  const int events = std::uniform_int_distribution<int>(1, 40)(rng);
  for (int i = 0; i < events; ++i) {
    const int last = i + 1 == events && pick(rng) < 80 ? 1 : 0;
    const int kind = pick(rng);
    if (kind < 75) {
      const int run = std::uniform_int_distribution<int>(0, kind < 50 ? 3 : 40)(rng);
      int level = std::uniform_int_distribution<int>(1, kind < 60 ? 3 : 12)(rng);
      if (pick(rng) < 50) level = -level;
      if (TcoefTableMaxLevel(last, run) >= (level < 0 ? -level : level))
        WriteTcoef(w, last, run, level);
    } else {
      // Escape with any fields, as a foreign encoder might send them.
      w.PutBits(0b0000011, 7);
      w.PutBits(static_cast<uint32_t>(last), 1);
      w.PutBits(static_cast<uint32_t>(std::uniform_int_distribution<int>(0, 63)(rng)), 6);
      w.PutBits(static_cast<uint32_t>(std::uniform_int_distribution<int>(0, 255)(rng)), 8);
    }
  }
  if (pick(rng) < 20) w.PutBits(0, 12);  // no TCOEF code starts with twelve zeros
  const int64_t n = w.Finish();
  out.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
  return out;
}

struct Outcome {
  std::array<int16_t, 64> block{};
  uint64_t position = 0;
  bool error = false;
};

// The plain path: levels first, then each one dequantised; the DC entry is the caller's.
Outcome PlainPath(const Bytes& data, int first, int quantizer, int16_t dc) {
  BitReader r(data);
  std::array<int16_t, 64> levels{};
  ReadBlockCoefficients(r, levels.data(), first);
  Outcome o;
  for (int i = 0; i < 64; ++i)
    o.block[static_cast<std::size_t>(i)] =
        static_cast<int16_t>(DequantizeLevel(levels[static_cast<std::size_t>(i)], quantizer));
  if (first == 1) o.block[0] = dc;
  o.position = r.position();
  o.error = r.error();
  return o;
}

TEST(CoefficientReader, EqualsReadingLevelsThenDequantising) {
  std::mt19937 rng(4711);
  for (int trial = 0; trial < 3000; ++trial) {
    Bytes data = RandomEvents(rng);
    // Cut some streams short, down to nothing inside the first code.
    if (trial % 3 == 0 && !data.empty())
      data.resize(std::uniform_int_distribution<std::size_t>(0, data.size() - 1)(rng));
    if (trial % 50 == 0)  // hostile bytes
      for (auto& b : data) b = static_cast<uint8_t>(rng());
    const int first = trial % 2;
    const int quantizer = std::uniform_int_distribution<int>(1, 31)(rng);
    const int16_t dc = first == 1 ? static_cast<int16_t>(8 * (trial % 255)) : 0;
    SCOPED_TRACE("trial " + std::to_string(trial));

    const Outcome expected = PlainPath(data, first, quantizer, dc);
    BitReader r(data);
    // Guard blocks either side: nothing may be written outside the 64 entries.
    std::array<std::array<int16_t, 64>, 3> blocks{};
    blocks[1][0] = dc;
    const bool ac = ReadDequantizedBlock(r, blocks[1].data(), first, quantizer);
    ASSERT_EQ(blocks[1], expected.block);
    ASSERT_EQ(r.position(), expected.position);
    ASSERT_EQ(r.error(), expected.error);
    ASSERT_EQ(blocks[0], (std::array<int16_t, 64>{}));
    ASSERT_EQ(blocks[2], (std::array<int16_t, 64>{}));
    if (!ac) {
      // "No AC" must be true: the shortcut that follows it would drop them.
      for (int i = 1; i < 64; ++i) ASSERT_EQ(blocks[1][static_cast<std::size_t>(i)], 0) << i;
    }
  }
}

class KernelChoiceGuard {
 public:
  ~KernelChoiceGuard() { ForcePlainKernels(false); }
};

// The value the decoder writes for a block without AC values is what the transform gives, in
// both forms, for every DC value a block can hold.
TEST(CoefficientReader, DcOnlyValueEqualsTheTransform) {
  KernelChoiceGuard guard;
  for (bool plain : {true, false}) {
    ForcePlainKernels(plain);
    for (int dc = -32768; dc <= 32767; dc += (dc >= -2100 && dc <= 2100) ? 1 : 97) {
      alignas(16) int16_t block[64] = {};
      block[0] = static_cast<int16_t>(dc);
      InverseDct(block);
      const int expected = DcOnlyTransformValue(dc);
      for (int i = 0; i < 64; ++i)
        ASSERT_EQ(block[i], expected) << "dc " << dc << (plain ? " plain" : " sse2");
    }
  }
}

#ifdef __SSE2__
// Blocks as the decoder meets them (few values, mostly in the upper rows, some with rows 4..7
// empty, which the SIMD form treats apart) transform identically in both forms.
TEST(CoefficientReader, SparseBlocksTransformIdenticallyInBothForms) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> position(0, 63);
  std::uniform_int_distribution<int> upper(0, 31);
  std::uniform_int_distribution<int> value(-2048, 2047);
  const int16_t extremes[] = {-32768, 32767, -2048, 2047, 1, -1};
  for (int trial = 0; trial < 20000; ++trial) {
    alignas(16) int16_t a[64] = {};
    const int count = 1 + trial % 6;
    for (int i = 0; i < count; ++i) {
      const int at = trial % 2 == 0 ? upper(rng) : position(rng);
      a[at] = trial % 7 == 0 ? extremes[static_cast<std::size_t>(i) % 6]
                             : static_cast<int16_t>(value(rng));
    }
    alignas(16) int16_t b[64];
    std::copy(a, a + 64, b);
    InverseDctC(a);
    InverseDctSse2(b);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(a[i], b[i]) << "trial " << trial << " entry " << i;
  }
}
#endif

}  // namespace
}  // namespace halv::codec
