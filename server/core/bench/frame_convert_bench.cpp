// One frame into the encoder's I420 picture per iteration, per source format, frame size (CIF and
// VGA) and kernel level. A level the processor cannot run is reported as skipped.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/cpu_info.h"
#include "codec/kernels.h"
#include "common/media_subtype.h"
#include "server/core/i420_layout.h"
#include "server/core/server_color_converter.h"

namespace {

using halv::codec::KernelLevel;

struct Format {
  const char* name;
  halv::Guid subtype;
  uint16_t bits;
};

void ToI420(benchmark::State& state, Format format, int32_t width, int32_t height,
            KernelLevel level) {
  if (!halv::codec::ProcessorRunsLevel(level)) {
    state.SkipWithError("the processor cannot run this level");
    return;
  }
  halv::codec::SetKernelCeiling(level);
  halv::BitmapInfoHeader h;
  h.biWidth = width;
  h.biHeight = height;
  h.biBitCount = format.bits;
  std::vector<uint8_t> src(*CServerColorConverter::SourceFrameBytes(format.subtype, h));
  for (size_t i = 0; i < src.size(); ++i)
    src[i] = static_cast<uint8_t>((i * 131 + (i >> 9) * 7) & 0xFF);
  const auto i420 = halv::server::I420Header(width, height);
  std::vector<uint8_t> dst(i420.biSizeImage);
  const CServerColorConverter cc;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cc.ToI420(format.subtype, h, src, i420, dst));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * width * height);
  halv::codec::ForcePlainKernels(false);
}

// The level the programs' encoders take on this processor (the highest it runs, with the default
// ceiling), as the label; times one look-up. scripts/stream_cpu.sh reports it beside its figures.
void ActiveKernelLevel(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(&halv::codec::ActiveKernels());
  state.SetLabel(halv::codec::KernelLevelName(halv::codec::ActiveKernels().level));
}
BENCHMARK(ActiveKernelLevel);

// Every combination, named Format/WxH/Level; times in milliseconds per frame.
const bool kRegistered = [] {
  const Format formats[] = {
      {"RGB24", halv::MEDIASUBTYPE_RGB24, 24},   {"RGB32", halv::MEDIASUBTYPE_RGB32, 32},
      {"RGB555", halv::MEDIASUBTYPE_RGB555, 16}, {"YUY2", halv::MEDIASUBTYPE_YUY2, 16},
      {"UYVY", halv::MEDIASUBTYPE_UYVY, 16},     {"YVU9", halv::MEDIASUBTYPE_YVU9, 9}};
  struct Side {
    int32_t w, h;
  };
  for (const Format& f : formats) {
    for (const Side s : {Side{352, 288}, Side{640, 480}}) {
      for (KernelLevel level : {KernelLevel::kPlain, KernelLevel::kSse2, KernelLevel::kAvx2}) {
        const std::string name = std::string("ToI420/") + f.name + "/" + std::to_string(s.w) + "x" +
                                 std::to_string(s.h) + "/" + halv::codec::KernelLevelName(level);
        benchmark::RegisterBenchmark(name.c_str(), ToI420, f, s.w, s.h, level)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  return true;
}();

}  // namespace
