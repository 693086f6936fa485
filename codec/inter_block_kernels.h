#pragma once
// Shortcuts of the encoder's inter path that spare whole steps for the commonest blocks of a fixed
// camera: the residual's size straight from the pixels (no residual block is made for a block that
// codes nothing), and the reconstruction of a block whose only level is the DC without the
// dequantiser and the inverse transform. Each SSE2 form gives exactly the plain form's result.

#include <algorithm>
#include <cstdint>

#include "codec/dequantize.h"

namespace halv::codec {

// Sum over 8 x 8 pixels of |cur - ref|: the sum of magnitudes of the full-pel residual block.
int PixelAbsDifference8x8Plain(const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                               int ref_stride);
int PixelAbsDifference8x8Sse2(const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                              int ref_stride);

// What the inverse transform makes of an inter block whose only level is `level` at the DC: the
// same value at all 64 places. The transform's rows and columns without AC values reduce to
// (8 d + 32) >> 6 clamped to -256..255, d being the dequantised DC, and every form of the transform
// gives exactly the plain form's result.
// Inline: called for every such block.
inline int InterDcOnlyOffset(int level, int quantizer) {
  return std::clamp((8 * DequantizeLevel(level, quantizer) + 32) >> 6, -256, 255);
}

// dst = clamp(prediction + offset, 0, 255) over 8 x 8 (prediction: 64 int16 in row order, each
// 0..255; offset -256..255).
void AddOffsetClampedPlain(std::uint8_t* dst, const std::int16_t* prediction, int offset,
                           int stride);
void AddOffsetClampedSse2(std::uint8_t* dst, const std::int16_t* prediction, int offset,
                          int stride);
// Four rows per step.
void AddOffsetClampedAvx2(std::uint8_t* dst, const std::int16_t* prediction, int offset,
                          int stride);

// Copies 16 x 16 pixels: the four luma blocks of a full-pel macroblock without levels at once.
void CopyBlock16x16(std::uint8_t* dst, const std::uint8_t* src, int dst_stride, int src_stride);

}  // namespace halv::codec
