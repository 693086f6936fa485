#pragma once
// Converters from the formats a capture source delivers into the encoder's 4:2:0 planar input.
//
// Every converter takes the source bytes, a PlanarFrame whose y, u and v point to the output planes
// (its stride is not read), the width W and height H in pixels, and the source row step in bytes.
// The output is written densely and top-down: Y as H rows of W bytes, U and V as H / 2 rows of
// W / 2 bytes each. The caller provides planes of those sizes.
//
// Chroma of the packed formats is picked, not averaged: one row of each pair of output rows gives
// the U and V of the first pixel of every horizontal pixel pair.
//
// Returns 0, or -1 (nothing written) when W or H is not a positive even number (at most 4096), the
// row step is shorter than one row, the source is too short for H rows at that step, or a plane
// pointer is null.

#include <cstdint>
#include <span>

struct PlanarFrame;

namespace halv::codec {

// 24-bit RGB, bytes B, G, R per pixel, BT.601 studio range in 10-bit fixed point:
//   Y = ((263 R + 516 G + 100 B) >> 10) + 16 for every pixel;
//   U = ((450 B - 298 G - 152 R) >> 10) + 128, V = ((450 R - 377 G - 73 B) >> 10) + 128 from the
//   first pixel of each horizontal pair in the pair's first output row; all limited to 0..255.
// Top-down: the first row in memory is the top of the picture. Bottom-up (a DIB with positive
// height): the first row in memory is the bottom, so output row k comes from memory row H - 1 - k.
int ConvertRgb24ToPlanar(std::span<const std::uint8_t> source, PlanarFrame* out, int width,
                         int height, int source_stride);
int ConvertRgb24ToPlanarBottomUp(std::span<const std::uint8_t> source, PlanarFrame* out, int width,
                                 int height, int source_stride);

// 32-bit RGB, bytes B, G, R, X per pixel (X ignored), the same equations and row orders as RGB24.
int ConvertRgb32ToPlanar(std::span<const std::uint8_t> source, PlanarFrame* out, int width,
                         int height, int source_stride);
int ConvertRgb32ToPlanarBottomUp(std::span<const std::uint8_t> source, PlanarFrame* out, int width,
                                 int height, int source_stride);

// YUY2, bytes Y0, U, Y1, V per two pixels; only moves bytes.
// Top-down: output rows 2i and 2i + 1 from memory rows 2i and 2i + 1, chroma from memory row 2i.
// Bottom-up: output row 2i from memory row H - 1 - 2i, 2i + 1 from H - 2 - 2i; chroma from memory
// row H - 2 - 2i.
int ConvertYuy2ToPlanar(std::span<const std::uint8_t> source, PlanarFrame* out, int width,
                        int height, int source_stride);
int ConvertYuy2ToPlanarBottomUp(std::span<const std::uint8_t> source, PlanarFrame* out, int width,
                                int height, int source_stride);

// Planar 4:2:0 in one buffer, top-down: Y as H rows at the row step, then the two chroma planes as
// H / 2 rows at half the row step each; I420 (IYUV) has U first, YV12 has V first. Copies the
// planes into the dense output.
int ConvertI420ToPlanar(std::span<const std::uint8_t> source, PlanarFrame* out, int width,
                        int height, int source_stride);
int ConvertYv12ToPlanar(std::span<const std::uint8_t> source, PlanarFrame* out, int width,
                        int height, int source_stride);

}  // namespace halv::codec
