// The shared inverse transform: exact values, accuracy against a double-precision transform, the
// SSE2 form against the plain one.
#include "codec/idct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "codec/cpu_info.h"
#include "codec/kernels.h"
#include "codec/tests/kernel_levels.h"

namespace halv::codec {
namespace {

using Block = std::array<int16_t, 64>;

struct alignas(16) AlignedBlock {
  Block v{};
};

// Restores the process-wide kernel choice when a test ends.
class KernelChoiceGuard {
 public:
  ~KernelChoiceGuard() { ForcePlainKernels(false); }
};

const double kPi = std::acos(-1.0);

double Basis(int k, int n) {
  const double scale = k == 0 ? std::sqrt(0.125) : 0.5;
  return scale * std::cos((2 * n + 1) * k * kPi / 16.0);
}

// Separable orthonormal 8x8 transforms in double precision.
std::array<double, 64> ForwardDouble(const std::array<double, 64>& pixels) {
  std::array<double, 64> tmp{};
  std::array<double, 64> out{};
  for (int y = 0; y < 8; ++y)
    for (int k = 0; k < 8; ++k) {
      double s = 0;
      for (int n = 0; n < 8; ++n) s += Basis(k, n) * pixels[8 * y + n];
      tmp[8 * y + k] = s;
    }
  for (int x = 0; x < 8; ++x)
    for (int k = 0; k < 8; ++k) {
      double s = 0;
      for (int n = 0; n < 8; ++n) s += Basis(k, n) * tmp[8 * n + x];
      out[8 * k + x] = s;
    }
  return out;
}

std::array<double, 64> InverseDouble(const Block& coeffs) {
  std::array<double, 64> tmp{};
  std::array<double, 64> out{};
  for (int y = 0; y < 8; ++y)
    for (int n = 0; n < 8; ++n) {
      double s = 0;
      for (int k = 0; k < 8; ++k) s += Basis(k, n) * coeffs[8 * y + k];
      tmp[8 * y + n] = s;
    }
  for (int x = 0; x < 8; ++x)
    for (int n = 0; n < 8; ++n) {
      double s = 0;
      for (int k = 0; k < 8; ++k) s += Basis(k, n) * tmp[8 * k + x];
      out[8 * n + x] = s;
    }
  return out;
}

TEST(InverseDct, KnownBlocksInBothForms) {
  struct Case {
    const char* name;
    int16_t dc;
    int16_t expected;
  };
  const Case cases[] = {{"zero", 0, 0},         {"dc 1024", 1024, 128}, {"dc -2048", -2048, -256},
                        {"dc 2047", 2047, 255}, {"dc 8", 8, 1},         {"dc -40", -40, -5}};
  KernelChoiceGuard guard;
  for (bool plain : {true, false}) {
    ForcePlainKernels(plain);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (plain ? " plain" : " selected"));
      AlignedBlock b;
      b.v[0] = c.dc;
      InverseDct(b.v.data());
      for (int16_t out : b.v) ASSERT_EQ(out, c.expected);
    }
  }
}

// The accuracy procedure of IEEE 1180-1990: random pixel blocks in [-low, high], transformed
// forward in double precision, rounded and clipped to -2048..2047, then inverse-transformed both
// by the integer transform and exactly (rounded, clipped to -256..255), with the error bounds of
// that procedure. Each range is also run with the sign of the input flipped.
TEST(InverseDct, MeetsIeee1180Accuracy) {
  struct Range {
    int low;
    int high;
  };
  const Range ranges[] = {{256, 255}, {5, 5}, {300, 300}};
  constexpr int kBlocks = 10000;
  for (const Range& range : ranges) {
    for (int sign : {1, -1}) {
      SCOPED_TRACE("range -" + std::to_string(range.low) + ".." + std::to_string(range.high) +
                   " sign " + std::to_string(sign));
      std::mt19937 rng(1180);
      std::uniform_int_distribution<int> dist(-range.low, range.high);
      std::array<double, 64> err_sum{};
      std::array<double, 64> err_sq{};
      int peak = 0;
      for (int n = 0; n < kBlocks; ++n) {
        std::array<double, 64> pixels{};
        for (double& p : pixels) p = sign * dist(rng);
        const std::array<double, 64> f = ForwardDouble(pixels);
        AlignedBlock coeffs;
        for (int i = 0; i < 64; ++i) {
          coeffs.v[i] = static_cast<int16_t>(std::clamp(std::floor(f[i] + 0.5), -2048.0, 2047.0));
        }
        const std::array<double, 64> ref = InverseDouble(coeffs.v);
        InverseDctC(coeffs.v.data());
        for (int i = 0; i < 64; ++i) {
          const int exact = static_cast<int>(std::clamp(std::floor(ref[i] + 0.5), -256.0, 255.0));
          const int err = coeffs.v[i] - exact;
          peak = std::max(peak, std::abs(err));
          err_sum[i] += err;
          err_sq[i] += err * err;
        }
      }
      EXPECT_LE(peak, 1);
      double total_sq = 0;
      double total_sum = 0;
      for (int i = 0; i < 64; ++i) {
        EXPECT_LE(err_sq[i] / kBlocks, 0.06) << "position " << i;
        EXPECT_LE(std::abs(err_sum[i]) / kBlocks, 0.015) << "position " << i;
        total_sq += err_sq[i];
        total_sum += err_sum[i];
      }
      EXPECT_LE(total_sq / (64.0 * kBlocks), 0.02);
      EXPECT_LE(std::abs(total_sum) / (64.0 * kBlocks), 0.0015);
    }
  }
}

// Each level's form against the plain one on the same blocks.
class InverseDctLevelTest : public KernelLevelTest {};

TEST_P(InverseDctLevelTest, EqualsPlainBitForBit) {
  const TransformFn form = KernelsFor(GetParam()).inverse_dct;
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> full(-2048, 2047);
  std::uniform_int_distribution<int> any16(-32768, 32767);
  std::uniform_int_distribution<int> position(0, 63);
  std::uniform_int_distribution<int> small(-8, 8);
  // Kinds of blocks: dense dequantiser range, sparse (row and column shortcuts), extremes only,
  // small values, and arbitrary int16 values whose intermediates overflow 32 bits.
  for (int kind = 0; kind < 5; ++kind) {
    for (int n = 0; n < 4000; ++n) {
      AlignedBlock a;
      switch (kind) {
        case 0:
          for (auto& v : a.v) v = static_cast<int16_t>(full(rng));
          break;
        case 1:
          for (int k = position(rng) % 4; k >= 0; --k)
            a.v[position(rng)] = static_cast<int16_t>(full(rng));
          break;
        case 2:
          for (auto& v : a.v) v = static_cast<int16_t>((rng() & 1) != 0 ? 2047 : -2048);
          break;
        case 3:
          for (auto& v : a.v) v = static_cast<int16_t>(small(rng));
          break;
        default:
          for (auto& v : a.v) v = static_cast<int16_t>(any16(rng));
          break;
      }
      const AlignedBlock input = a;
      InverseDctC(a.v.data());
      for (int16_t v : a.v) ASSERT_TRUE(v >= -256 && v <= 255);
      AlignedBlock b = input;
      form(b.v.data());
      ASSERT_EQ(a.v, b.v) << "kind " << kind << " block " << n;
    }
  }
}

INSTANTIATE_KERNEL_LEVELS(InverseDctLevelTest);

#if defined(__x86_64__)
// The fused dequantise-transform-store against the separate plain steps: every int16 level at
// every quantiser (64 consecutive levels per block), then lone values, sparse and dense blocks of
// typical levels, each with predictions at the extremes and random ones. The block is written
// into a wider picture whose other bytes must stay as they were. The pair forms get block n next
// to block n + 1 (another kind, prediction and DC), both in one picture.
void SeparateSteps(const Block& levels, const Block& prediction, bool intra, int q, uint8_t* dst,
                   int stride) {
  AlignedBlock residual;
  if (intra)
    DequantizeIntraBlock(residual.v.data(), levels.data(), q);
  else
    DequantizeInterBlock(residual.v.data(), levels.data(), q);
  InverseDctC(residual.v.data());
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      const int v = residual.v[8 * r + c] + (intra ? 0 : prediction[8 * r + c]);
      dst[r * stride + c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
}

TEST(InverseDct, FusedReconstructionEqualsTheSeparateSteps) {
  if (!UseAvx2Kernels()) GTEST_SKIP() << "no AVX2";
  constexpr int kStride = 24;
  const bool pairs = UseAvx512Kernels();
  constexpr uint8_t kFill = 0xA5;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pixel(0, 255);
  std::uniform_int_distribution<int> position(0, 63);
  std::uniform_int_distribution<int> typical(-127, 127);
  std::vector<Block> blocks;
  for (int first = -32768; first < 32768; first += 64) {
    Block b{};
    for (int i = 0; i < 64; ++i) b[i] = static_cast<int16_t>(first + i);
    std::shuffle(b.begin(), b.end(), rng);  // each level once at varied positions
    blocks.push_back(b);
  }
  // Lone values at the DC (the intra rule differs there) and next to it, among them row 4's
  // first value, which shares a register with the DC in the kernel.
  for (const int at : {0, 1, 8, 32, 63}) {
    for (int v = -130; v <= 130; v += 3) {
      Block b{};
      b[at] = static_cast<int16_t>(v);
      blocks.push_back(b);
    }
    for (const int v : {-32768, -2048, 1024, 2047, 32767}) {
      Block b{};
      b[at] = static_cast<int16_t>(v);
      blocks.push_back(b);
    }
  }
  for (int n = 0; n < 2000; ++n) {
    Block b{};
    if (n % 2 == 0) {
      for (int k = position(rng) % 6; k >= 0; --k)
        b[position(rng)] = static_cast<int16_t>(typical(rng));
    } else {
      for (auto& v : b) v = static_cast<int16_t>(typical(rng));
    }
    blocks.push_back(b);
  }
  for (int q = 1; q <= 31; ++q) {
    for (std::size_t n = 0; n < blocks.size(); ++n) {
      // The exhaustive blocks at every quantiser, the typical ones at a few.
      if (n >= 1024 && q % 6 != 1) continue;
      const Block& levels = blocks[n];
      Block prediction{};
      const int kind = static_cast<int>(n % 3);
      for (auto& p : prediction)
        p = static_cast<int16_t>(kind == 0 ? 0 : kind == 1 ? 255 : pixel(rng));
      for (const bool intra : {false, true}) {
        std::array<uint8_t, 8 * kStride> expected;
        std::array<uint8_t, 8 * kStride> actual;
        expected.fill(kFill);
        actual.fill(kFill);
        SeparateSteps(levels, prediction, intra, q, expected.data() + 3, kStride);
        if (intra)
          ReconstructIntraAvx2(actual.data() + 3, kStride, levels.data(), q);
        else
          ReconstructInterAvx2(actual.data() + 3, kStride, levels.data(), prediction.data(), q);
        ASSERT_EQ(expected, actual) << (intra ? "intra" : "inter") << " q " << q << " block " << n;
        if (!pairs) continue;
        const Block& other = blocks[(n + 1) % blocks.size()];
        Block other_prediction{};
        for (auto& p : other_prediction) p = static_cast<int16_t>(pixel(rng));
        SeparateSteps(other, other_prediction, intra, q, expected.data() + 13, kStride);
        actual.fill(kFill);
        if (intra)
          ReconstructIntraPairAvx512(actual.data() + 3, actual.data() + 13, kStride, levels.data(),
                                     other.data(), q);
        else
          ReconstructInterPairAvx512(actual.data() + 3, actual.data() + 13, kStride, levels.data(),
                                     other.data(), prediction.data(), other_prediction.data(), q);
        ASSERT_EQ(expected, actual)
            << (intra ? "intra" : "inter") << " pair, q " << q << " block " << n;
      }
    }
  }
}

TEST(InverseDct, SelectionFollowsTheKernelCeiling) {
  KernelChoiceGuard guard;
  ForcePlainKernels(true);
  EXPECT_EQ(ActiveKernels().inverse_dct, &InverseDctC);
  SetKernelCeiling(KernelLevel::kSse2);
  EXPECT_EQ(ActiveKernels().inverse_dct, &InverseDctSse2);
  ForcePlainKernels(false);
  EXPECT_EQ(ActiveKernels().inverse_dct, UseAvx2Kernels() ? &InverseDctAvx2 : &InverseDctSse2);
  // The AVX-512 level sits above AVX2 and goes with it.
  SetKernelCeiling(KernelLevel::kAvx2);
  EXPECT_FALSE(UseAvx512Kernels());
  ForcePlainKernels(true);
  EXPECT_FALSE(UseAvx512Kernels());
  EXPECT_EQ(CpuInfoQuery(30), 1u);  // SSE2 is part of x86-64
  EXPECT_EQ(CpuInfoQuery(4), 1u);
}

TEST(CpuInfo, VendorAgreesWithTheKernelsView) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  std::string vendor;
  while (vendor.empty() && std::getline(cpuinfo, line)) {
    if (line.rfind("vendor_id", 0) == 0) vendor = line.substr(line.find(':') + 2);
  }
  if (vendor.empty()) GTEST_SKIP() << "no vendor_id in /proc/cpuinfo";
  EXPECT_EQ(CpuVendorString(), vendor);
  const unsigned expected = vendor == "GenuineIntel"   ? 2u
                            : vendor == "AuthenticAMD" ? 1u
                                                       : CpuInfoQuery(0);
  EXPECT_EQ(CpuInfoQuery(0), expected);
  EXPECT_EQ(CpuInfoQuery(23), 1u);  // MMX, part of x86-64 too
  EXPECT_EQ(CpuInfoQuery(99), 0u);
}
#endif

}  // namespace
}  // namespace halv::codec
