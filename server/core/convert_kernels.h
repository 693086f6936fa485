#pragma once
// The row converters from packed RGB to I420, one table per kernel level (codec/cpu_info.h). The
// plain table names every slot with its portable form; each higher level's table starts as a copy
// of the level below it and overrides the slots it has a faster form for (convert_kernels.cpp).
// Every form gives exactly the plain form's bytes.
//
// The equations, BT.601 studio range on the Q13 tables of common/color_tables.h, >> an arithmetic
// shift, each result limited to 0..255:
//   Y = ((2105 R + 4129 G + 803 B) >> 13) + 16 for every pixel;
//   U = ((3596 B - 2384 G - 1212 R) >> 13) + 128, V = ((3596 R - 3015 G - 582 B) >> 13) + 128
//   for the pixels in even columns (the top-left pixel of each 2 x 2 block, when the caller passes
//   the chroma rows for the block's upper row).

#include <cstdint>

#include "codec/cpu_info.h"

namespace halv::server {

// One source row of `width` pixels: `y` gets `width` samples; when `u` and `v` are not null they
// get width / 2 samples each, from pixels 0, 2, 4 ... (a last odd pixel gives no chroma). Reads
// exactly the row's pixel bytes (width x bytes per pixel) and writes nothing else.
using RgbRowFn = void (*)(const std::uint8_t* src, std::int32_t width, std::uint8_t* y,
                          std::uint8_t* u, std::uint8_t* v);

struct ConvertKernelTable {
  codec::KernelLevel level;
  RgbRowFn rgb24_row;   // B, G, R
  RgbRowFn rgb32_row;   // B, G, R, ignored
  RgbRowFn rgb555_row;  // little-endian words, x RRRRR GGGGG BBBBB
};

// The table of one level. Call only for a level the processor runs.
const ConvertKernelTable& ConvertKernelsFor(codec::KernelLevel level);
// The table of the highest level the processor and the codec's kernel ceiling allow now (one
// ceiling for every kernel of the process, so tests lower it once).
const ConvertKernelTable& ActiveConvertKernels();

// The portable forms, also the tails of the SIMD forms.
void Rgb24RowPlain(const std::uint8_t* src, std::int32_t width, std::uint8_t* y, std::uint8_t* u,
                   std::uint8_t* v);
void Rgb32RowPlain(const std::uint8_t* src, std::int32_t width, std::uint8_t* y, std::uint8_t* u,
                   std::uint8_t* v);
void Rgb555RowPlain(const std::uint8_t* src, std::int32_t width, std::uint8_t* y, std::uint8_t* u,
                    std::uint8_t* v);

#ifdef HALV_SERVER_X86
void Rgb32RowSse2(const std::uint8_t* src, std::int32_t width, std::uint8_t* y, std::uint8_t* u,
                  std::uint8_t* v);
void Rgb555RowSse2(const std::uint8_t* src, std::int32_t width, std::uint8_t* y, std::uint8_t* u,
                   std::uint8_t* v);
void Rgb24RowAvx2(const std::uint8_t* src, std::int32_t width, std::uint8_t* y, std::uint8_t* u,
                  std::uint8_t* v);
void Rgb32RowAvx2(const std::uint8_t* src, std::int32_t width, std::uint8_t* y, std::uint8_t* u,
                  std::uint8_t* v);
void Rgb555RowAvx2(const std::uint8_t* src, std::int32_t width, std::uint8_t* y, std::uint8_t* u,
                   std::uint8_t* v);
#endif

}  // namespace halv::server
