// Encoder kernels and input converters at the capture size the station records (640 x 480).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "codec/cpu_info.h"
#include "codec/dct_quantize.h"
#include "codec/fdct.h"
#include "codec/input_convert.h"
#include "codec/quantize.h"
#include "codec/qv01.h"
#include "codec/sad.h"

namespace halv::codec {
namespace {

// Width and height are multiples of 16, so the macroblock loops below cover the picture exactly,
// with no partial blocks at the edges.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
// 80 x 60 = 4800 luma blocks, times 3/2 for the two quarter-size chroma planes, gives 7200 blocks,
// or six for each of the 1200 macroblocks.
constexpr int kBlocksPerPicture = (kWidth / 8) * (kHeight / 8) * 3 / 2;
constexpr int kMacroblocks = (kWidth / 16) * (kHeight / 16);

// The seed fixes the sequence, so the variants of a kernel are timed on identical bytes. The
// distribution draws int because the standard does not allow it for 8-bit types; each draw is then
// narrowed.
std::vector<std::uint8_t> Noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> dist(0, 255);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(dist(rng));
  return v;
}

// One picture's worth of forward transforms (4:2:0 blocks of 640 x 480).
template <void (*Transform)(std::int16_t*)>
void BM_KernForwardDct(benchmark::State& state) {
  const auto pixels = Noise(64, 1);
  alignas(64) std::array<std::int16_t, 64> block{};
  for (auto _ : state) {
    for (int n = 0; n < kBlocksPerPicture; ++n) {
      // The transform works in place, so the block is reloaded each time; otherwise every pass
      // would transform the previous pass's coefficients. The reload is timed too, equally for
      // each variant.
      for (int i = 0; i < 64; ++i) block[i] = pixels[i];
      Transform(block.data());
      benchmark::DoNotOptimize(block);
    }
  }
  // An item here is a whole picture of 7200 blocks, whereas the SAD benchmarks count macroblocks.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KernForwardDct<ForwardDctPlain>)->Name("KernForwardDct/plain/640x480");
BENCHMARK(BM_KernForwardDct<ForwardDctSse2>)->Name("KernForwardDct/sse2/640x480");

// One picture's worth of inter transform-and-quantise steps on residuals of camera noise size
// (quantiser 5), the encoder's hot path; the AVX2 form only where the processor has it.
template <void (*Step)(std::int16_t*, std::int16_t*, const std::int16_t*, const std::int16_t*)>
void BM_KernDctQuantizeInter(benchmark::State& state) {
  // Step is a template argument, so only the AVX2 instantiation can be skipped, and it must return
  // before the loop executes an instruction the processor lacks.
  if (Step == &DctQuantizeInterAvx2 && !UseAvx2Kernels()) {
    state.SkipWithError("no AVX2 on this processor");
    return;
  }
  QuantizerTables tables{};
  MakeQuantizerTables(5, &tables);
  const auto noise = Noise(64, 6);
  alignas(64) std::array<std::int16_t, 64> block{};
  alignas(64) std::array<std::int16_t, 64> levels{};
  for (auto _ : state) {
    for (int n = 0; n < kBlocksPerPicture; ++n) {
      // Maps 0..255 to residuals of -16..15: 200 >> 3 is 25, giving 9. The block is refilled each
      // pass because Step receives it as writable.
      for (int i = 0; i < 64; ++i) block[i] = static_cast<std::int16_t>((noise[i] >> 3) - 16);
      Step(levels.data(), block.data(), tables.inter_recip, tables.dead_zone);
      benchmark::DoNotOptimize(levels);
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KernDctQuantizeInter<DctQuantizeInterPlain>)
    ->Name("KernDctQuantizeInter/plain/640x480");
BENCHMARK(BM_KernDctQuantizeInter<DctQuantizeInterSse2>)->Name("KernDctQuantizeInter/sse2/640x480");
BENCHMARK(BM_KernDctQuantizeInter<DctQuantizeInterAvx2>)->Name("KernDctQuantizeInter/avx2/640x480");

// One SAD per macroblock of a picture, co-located, no limit (what mode 0 spends).
template <SadFullFn Sad>
void BM_KernSadFull(benchmark::State& state) {
  const auto cur = Noise(static_cast<std::size_t>(kWidth) * kHeight, 2);
  const auto ref = Noise(static_cast<std::size_t>(kWidth) * kHeight, 3);
  for (auto _ : state) {
    // Even at the largest difference the sum fits 32 bits: 1200 macroblocks x 256 pixels x 255 is
    // 78,336,000.
    std::int32_t total = 0;
    for (int y = 0; y < kHeight; y += 16)
      for (int x = 0; x < kWidth; x += 16)
        total += Sad(&cur[y * kWidth + x], &ref[y * kWidth + x], kWidth, kWidth, kSadNoLimit);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kMacroblocks);
}
BENCHMARK(BM_KernSadFull<SadFullPlain>)->Name("KernSadFull/plain/640x480");
BENCHMARK(BM_KernSadFull<SadFullSse2>)->Name("KernSadFull/sse2/640x480");

// As BM_KernSadFull, but against a reference interpolated at half-sample positions, which needs
// neighbouring pixels beyond the 16 x 16 block.
template <SadHalfFn Sad>
void BM_KernSadHalf(benchmark::State& state) {
  const auto cur = Noise(static_cast<std::size_t>(kWidth) * kHeight, 4);
  // The extra row and byte cover the last macroblock, at x = 624, y = 464: diagonal interpolation
  // reads up to column 640 of row 480, index 307840, the final element of this buffer.
  const auto ref = Noise(static_cast<std::size_t>(kWidth) * (kHeight + 1) + 1, 5);
  for (auto _ : state) {
    std::int32_t total = 0;
    for (int y = 0; y < kHeight; y += 16)
      for (int x = 0; x < kWidth; x += 16)
        total += Sad(&cur[y * kWidth + x], &ref[y * kWidth + x], kWidth, kWidth, 0, kSadNoLimit);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kMacroblocks);
}
BENCHMARK(BM_KernSadHalf<SadHalfXPlain>)->Name("KernSadHalfX/plain/640x480");
BENCHMARK(BM_KernSadHalf<SadHalfXSse2>)->Name("KernSadHalfX/sse2/640x480");
BENCHMARK(BM_KernSadHalf<SadHalfXYPlain>)->Name("KernSadHalfXY/plain/640x480");
BENCHMARK(BM_KernSadHalf<SadHalfXYSse2>)->Name("KernSadHalfXY/sse2/640x480");

using Converter = int (*)(std::span<const std::uint8_t>, PlanarFrame*, int, int, int);

// BytesPerPixel must match the format Convert reads, since it sets both the source size and the
// row stride.
template <Converter Convert, int BytesPerPixel>
void BM_KernConvert(benchmark::State& state) {
  const auto src = Noise(static_cast<std::size_t>(kWidth) * kHeight * BytesPerPixel, 6);
  std::vector<std::uint8_t> planes(static_cast<std::size_t>(kWidth) * kHeight * 3 / 2);
  PlanarFrame out;
  out.y = planes.data();
  // V directly follows the 307200 luma bytes and U starts at 384000; each takes 76800 bytes,
  // filling the 460800-byte buffer exactly.
  out.v = planes.data() + kWidth * kHeight;
  out.u = planes.data() + kWidth * kHeight * 5 / 4;
  out.stride = kWidth;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Convert(src, &out, kWidth, kHeight, kWidth * BytesPerPixel));
    // DoNotOptimize covers only the returned int; this makes the compiler treat the plane writes
    // as observed too.
    benchmark::ClobberMemory();
  }
  // Throughput counts source bytes, so formats of different pixel sizes do not compare directly: a
  // picture is 921600 bytes in rgb24 but 614400 in yuy2.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(src.size()));
}
BENCHMARK(BM_KernConvert<ConvertRgb24ToPlanar, 3>)->Name("KernConvert/rgb24/640x480");
BENCHMARK(BM_KernConvert<ConvertRgb24ToPlanarBottomUp, 3>)
    ->Name("KernConvert/rgb24-bottom-up/640x480");
BENCHMARK(BM_KernConvert<ConvertRgb32ToPlanarBottomUp, 4>)
    ->Name("KernConvert/rgb32-bottom-up/640x480");
BENCHMARK(BM_KernConvert<ConvertYuy2ToPlanar, 2>)->Name("KernConvert/yuy2/640x480");
BENCHMARK(BM_KernConvert<ConvertYuy2ToPlanarBottomUp, 2>)
    ->Name("KernConvert/yuy2-bottom-up/640x480");

}  // namespace
}  // namespace halv::codec
