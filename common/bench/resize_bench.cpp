// What the mail, FTP and web picture threads pay per picture: a VGA frame down to 320 x 240, and
// the JPEG they write of it.
#include <benchmark/benchmark.h>

#include <vector>

#include "common/bitmap_info.h"
#include "common/dib_resize.h"
#include "common/jpeg_writer.h"

namespace {

halv::BitmapInfoHeader Vga24() {
  halv::BitmapInfoHeader h;
  h.biWidth = 640;
  h.biHeight = 480;
  h.biBitCount = 24;
  // DibStride gives 640 * 24 / 8 = 1920 bytes, already a multiple of 4, so the image takes
  // 921,600.
  h.biSizeImage = static_cast<uint32_t>(halv::DibStride(640, 24) * 480);
  return h;
}

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bits(size);
  // i / 1920 is the row number in a VGA picture, so neighbouring rows differ: row 0 begins with 0,
  // row 1 with 129 (24,961 modulo 256).
  for (size_t i = 0; i < size; ++i) bits[i] = static_cast<uint8_t>(i * 13 + i / 1920);
  return bits;
}

void BM_ResizeVgaToQvga(benchmark::State& state) {
  const auto header = Vga24();
  const auto bits = Pattern(header.biSizeImage);
  std::vector<uint8_t> out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ResizeDibInto(header, bits, 320, 240, out));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ResizeVgaToQvga);

void BM_EncodeQvgaJpeg(benchmark::State& state) {
  const auto header = Vga24();
  const auto bits = Pattern(header.biSizeImage);
  std::vector<uint8_t> small;
  // Resized once ahead of the loop, so only the encoding is timed.
  ResizeDibInto(header, bits, 320, 240, small);
  // The resized picture is one block, a 40-byte header followed by its rows; the encoder takes the
  // two apart.
  const auto smallHeader = *halv::BitmapInfoHeader::Load(small);
  const auto rows = std::span<const uint8_t>(small).subspan(halv::BitmapInfoHeader::kSize);
  for (auto _ : state) benchmark::DoNotOptimize(halv::EncodeJpeg(smallHeader, rows));
}
BENCHMARK(BM_EncodeQvgaJpeg);

}  // namespace
