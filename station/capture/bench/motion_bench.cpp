// One 640 x 480 motion sample per iteration through CMotionDetector::Detect, as the live channel
// takes it five times a second: brightness, mask, comparison and count (aim: well under 0.3 ms).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "common/frame_layout.h"
#include "common/media_subtype.h"
#include "station/capture/mask_file.h"
#include "station/capture/motion_detector.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

halv::BitmapInfoHeader Header(uint16_t bits, uint32_t fourcc) {
  halv::BitmapInfoHeader h;
  h.biWidth = kWidth;
  h.biHeight = kHeight;
  h.biBitCount = bits;
  h.biCompression = fourcc;
  return h;
}

// Two frames that differ in places, so every sample compares real changes.
std::vector<uint8_t> Frame(const halv::Guid& subtype, const halv::BitmapInfoHeader& h, int seed) {
  std::vector<uint8_t> f(*halv::color::SubtypeFrameBytes(subtype, h));
  for (size_t i = 0; i < f.size(); ++i)
    f[i] = static_cast<uint8_t>((i * 131 + (i >> 9) * 7 + static_cast<size_t>(seed) * (i >> 13)) &
                                0xFF);
  return f;
}

void Detect(benchmark::State& state, const halv::Guid& subtype, uint16_t bits, uint32_t fourcc) {
  const auto header = Header(bits, fourcc);
  CMotionDetector det;
  det.SetVideoFormat(header, subtype);
  // A mask that leaves out the top quarter (a street, a tree) and a column of cells.
  auto mask = halv::MakeMotionMask(kWidth, kHeight);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x)
      if (y >= kHeight * 3 / 4 || (x >= 300 && x < 340)) mask->Set(x, y, 0);
  det.SetMask(std::move(mask));
  det.SetValueThreshold(0, 20);
  det.StartChannel(0);
  const std::vector<uint8_t> frames[2] = {Frame(subtype, header, 1), Frame(subtype, header, 2)};
  size_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(det.Detect(0, frames[n++ & 1]));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

BENCHMARK_CAPTURE(Detect, I420, halv::MEDIASUBTYPE_IYUV, 12, halv::MakeFourCC('I', '4', '2', '0'));
BENCHMARK_CAPTURE(Detect, YUY2, halv::MEDIASUBTYPE_YUY2, 16, halv::MakeFourCC('Y', 'U', 'Y', '2'));

}  // namespace
