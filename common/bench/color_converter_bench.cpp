// One VGA frame per iteration in the capture formats the station meets most.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "common/color_converter.h"
#include "common/frame_layout.h"
#include "common/media_subtype.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

// Compression stays kBiRgb and the image size 0 even for the YUV subtypes; the subtype travels as
// its own argument, and `bits` has to match it.
halv::BitmapInfoHeader Header(uint16_t bits) {
  halv::BitmapInfoHeader h;
  h.biWidth = kWidth;
  h.biHeight = kHeight;
  h.biBitCount = bits;
  return h;
}

// A frame of the subtype's size with varied bytes, so no look-up is cached by luck.
std::vector<uint8_t> Frame(const halv::Guid& subtype, uint16_t bits) {
  std::vector<uint8_t> f(*halv::color::SubtypeFrameBytes(subtype, Header(bits)));
  // The odd factor 131 runs through all 256 byte values, and the second term moves the pattern on
  // by 7 every 512 bytes: byte 0 is 0, byte 512 is 7.
  for (size_t i = 0; i < f.size(); ++i)
    f[i] = static_cast<uint8_t>((i * 131 + (i >> 9) * 7) & 0xFF);
  return f;
}

// Source and destination are made before the loop, so filling and allocating them is not timed;
// building the two headers is.
void ToRgb24(benchmark::State& state, const halv::Guid& subtype, uint16_t bits) {
  const CColorConverter cc;
  const auto src = Frame(subtype, bits);
  std::vector<uint8_t> dst(halv::color::Rgb24FrameBytes({kWidth, kHeight, false}));
  for (auto _ : state) {
    benchmark::DoNotOptimize(cc.ToRGB24(subtype, Header(bits), src, Header(24), dst));
    // Counts as a read of dst, so the writes into it cannot be dropped as unused.
    benchmark::ClobberMemory();
  }
  // A pixel is the item, 307,200 per pass, so the reported rate reads as pixels per second.
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void ToLuma(benchmark::State& state, const halv::Guid& subtype, uint16_t bits) {
  const CColorConverter cc;
  const auto src = Frame(subtype, bits);
  std::vector<uint8_t> dst(halv::color::LumaFrameBytes({kWidth, kHeight, false}));
  for (auto _ : state) {
    benchmark::DoNotOptimize(cc.ToLuma(subtype, Header(bits), src, dst));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

BENCHMARK_CAPTURE(ToRgb24, Yuy2, halv::MEDIASUBTYPE_YUY2, 16);
BENCHMARK_CAPTURE(ToRgb24, I420, halv::MEDIASUBTYPE_I420, 12);
BENCHMARK_CAPTURE(ToRgb24, Rgb32, halv::MEDIASUBTYPE_RGB32, 32);
BENCHMARK_CAPTURE(ToLuma, Yuy2, halv::MEDIASUBTYPE_YUY2, 16);
BENCHMARK_CAPTURE(ToLuma, I420, halv::MEDIASUBTYPE_I420, 12);
BENCHMARK_CAPTURE(ToLuma, Rgb32, halv::MEDIASUBTYPE_RGB32, 32);

}  // namespace
