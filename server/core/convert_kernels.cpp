/*
 * Turns rows of packed RGB pixels into luma and chroma samples and picks the set of row functions
 * for a processor level. A pixel struct unpacks one pixel to 8-bit B, G and R, and RgbRow does the
 * same table arithmetic for all three formats. The level tables are built on one another, so a
 * slot that a level does not override keeps the lower level's function.
 */
#include "server/core/convert_kernels.h"

#include <cstddef>

#include "common/color_pixel.h"
#include "common/color_tables.h"

namespace halv::server {
namespace {

constexpr color::ColorTables kTables = color::MakeColorTables();

// B, G, R of pixel i of a row.
struct Bgr24 {
  static constexpr std::size_t kBytes = 3;
  static void Read(const std::uint8_t* p, std::uint8_t& b, std::uint8_t& g, std::uint8_t& r) {
    b = p[0];
    g = p[1];
    r = p[2];
  }
};
struct Bgrx32 {
  static constexpr std::size_t kBytes = 4;
  static void Read(const std::uint8_t* p, std::uint8_t& b, std::uint8_t& g, std::uint8_t& r) {
    b = p[0];
    g = p[1];
    r = p[2];
  }
};
struct Rgb555 {
  static constexpr std::size_t kBytes = 2;
  static void Read(const std::uint8_t* p, std::uint8_t& b, std::uint8_t& g, std::uint8_t& r) {
    // Built from single bytes, so the source needs no alignment and the host's byte order does not
    // matter.
    const auto word = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    // Each 5-bit value lands in the top bits with the low three zero: the word 0x7FFF gives 248
    // for B, G and R, not 255.
    b = static_cast<std::uint8_t>((word << 3) & 0xF8);
    g = static_cast<std::uint8_t>((word >> 2) & 0xF8);
    r = static_cast<std::uint8_t>((word >> 7) & 0xF8);
  }
};

template <typename Pixel>
void RgbRow(const std::uint8_t* src, std::int32_t width, std::uint8_t* y, std::uint8_t* u,
            std::uint8_t* v) {
  using color::kFractionBits;
  const auto& t = kTables;
  const auto n = static_cast<std::size_t>(width);
  for (std::size_t x = 0; x < n; ++x) {
    std::uint8_t b = 0, g = 0, r = 0;
    Pixel::Read(src + x * Pixel::kBytes, b, g, r);
    y[x] = color::RgbToLuma(t, r, g, b);
    // Only u is tested, so u and v must be both null or both set. At width 5, pixels 0 and 2 give
    // chroma and pixel 4 does not.
    if (u == nullptr || x % 2 != 0 || x + 1 >= n) continue;  // a last odd pixel: no chroma
    // The shift rounds down, also below zero. Pure blue (B 255) gives U = 128 + (916980 >> 13) =
    // 239 and V = 128 + (-148410 >> 13) = 109.
    u[x / 2] = color::ClampToByte(
        128 + ((t[color::kBToU][b] - t[color::kGToU][g] - t[color::kRToU][r]) >> kFractionBits));
    v[x / 2] = color::ClampToByte(
        128 + ((t[color::kRToV][r] - t[color::kGToV][g] - t[color::kBToV][b]) >> kFractionBits));
  }
}

constexpr ConvertKernelTable PlainKernels() {
  return ConvertKernelTable{
      .level = codec::KernelLevel::kPlain,
      .rgb24_row = Rgb24RowPlain,
      .rgb32_row = Rgb32RowPlain,
      .rgb555_row = Rgb555RowPlain,
  };
}

ConvertKernelTable Sse2Kernels() {
  ConvertKernelTable k = PlainKernels();
  // The level is set even in a build without HALV_SERVER_X86, where the rows stay plain.
  k.level = codec::KernelLevel::kSse2;
#ifdef HALV_SERVER_X86
  // RGB24 stays plain here: without a byte shuffle its three-byte pixels cost more to spread
  // into lanes than the plain look-ups.
  k.rgb32_row = Rgb32RowSse2;
  k.rgb555_row = Rgb555RowSse2;
#endif
  return k;
}

ConvertKernelTable Avx2Kernels() {
  ConvertKernelTable k = Sse2Kernels();
  k.level = codec::KernelLevel::kAvx2;
#ifdef HALV_SERVER_X86
  k.rgb24_row = Rgb24RowAvx2;
  k.rgb32_row = Rgb32RowAvx2;
  k.rgb555_row = Rgb555RowAvx2;
#endif
  return k;
}

// No wider forms: the AVX-512 level runs the AVX2 rows.
ConvertKernelTable Avx512Kernels() {
  ConvertKernelTable k = Avx2Kernels();
  k.level = codec::KernelLevel::kAvx512;
  return k;
}

}  // namespace

void Rgb24RowPlain(const std::uint8_t* src, std::int32_t width, std::uint8_t* y, std::uint8_t* u,
                   std::uint8_t* v) {
  RgbRow<Bgr24>(src, width, y, u, v);
}

void Rgb32RowPlain(const std::uint8_t* src, std::int32_t width, std::uint8_t* y, std::uint8_t* u,
                   std::uint8_t* v) {
  RgbRow<Bgrx32>(src, width, y, u, v);
}

void Rgb555RowPlain(const std::uint8_t* src, std::int32_t width, std::uint8_t* y, std::uint8_t* u,
                    std::uint8_t* v) {
  RgbRow<Rgb555>(src, width, y, u, v);
}

const ConvertKernelTable& ConvertKernelsFor(codec::KernelLevel level) {
  // Built once, thread-safely, on first use.
  static const ConvertKernelTable kKernelTables[] = {PlainKernels(), Sse2Kernels(), Avx2Kernels(),
                                                     Avx512Kernels()};
  // The enum value is the index, so the array must keep the order of KernelLevel.
  return kKernelTables[static_cast<int>(level)];
}

const ConvertKernelTable& ActiveConvertKernels() {
  // The level is asked for on each call, so a changed ceiling counts from the next call on.
  return ConvertKernelsFor(codec::ActiveKernelLevel());
}

}  // namespace halv::server
