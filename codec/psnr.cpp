/*
 * Measures how far one I420 frame lies from another. PsnrMeter::Add checks both spans against the
 * frame size, then adds squared errors and sample counts plane by plane. The division and
 * logarithm wait until a result is asked for, so larger frames weigh more in the total. FramePsnr
 * sends a single pair through a temporary meter.
 */
#include "codec/psnr.h"

#include <cmath>
#include <limits>

namespace halv::codec {

namespace {

std::uint64_t SumSquaredError(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int d = int{a[i]} - int{b[i]};
    sum += static_cast<std::uint64_t>(d * d);
  }
  return sum;
}

}  // namespace

std::size_t I420FrameBytes(int width, int height) {
  if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0) return 0;
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  return w * h + 2 * (w / 2) * (h / 2);
}

double PsnrFromMse(double mse) {
  if (mse <= 0.0) return std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

double PsnrMeter::Psnr(std::uint64_t sse, std::uint64_t samples) {
  // With nothing added, 0 / 0 would give NaN; 0 dB is returned instead.
  if (samples == 0) return 0.0;
  return PsnrFromMse(static_cast<double>(sse) / static_cast<double>(samples));
}

int PsnrMeter::Add(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, int width,
                   int height) {
  const std::size_t bytes = I420FrameBytes(width, height);
  // Tested before any total changes. The zero check matters too: two empty spans would otherwise
  // match a refused size.
  if (bytes == 0 || a.size() != bytes || b.size() != bytes) return -1;
  const std::size_t luma = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const std::size_t chroma = luma / 4;
  // For 16x16 the planes start at 0, 256 and 320, ending at 384.
  const std::size_t offset[3] = {0, luma, luma + chroma};
  const std::size_t size[3] = {luma, chroma, chroma};
  for (int p = 0; p < 3; ++p) {
    sse_[p] += SumSquaredError(a.data() + offset[p], b.data() + offset[p], size[p]);
    samples_[p] += size[p];
  }
  ++frames_;
  return 0;
}

double FramePsnr(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, int width,
                 int height) {
  PsnrMeter meter;
  if (meter.Add(a, b, width, height) != 0) return -1.0;
  return meter.All();
}

}  // namespace halv::codec
