// Half-pel motion compensation (rounding type 0 or 1) and block store/add kernels shared by the
// decoder and the encoder's reconstruction. Every SSE2 form gives exactly the plain result.
// PredictBlock and PredictMacroblock without a table use the active level's (kernels.h).
#pragma once

#include <cstdint>

namespace halv::codec {

struct KernelTable;

// Three planes of a 4:2:0 picture: luma with `stride`, chroma with stride / 2.
struct PlaneSet {
  uint8_t* y = nullptr;
  uint8_t* u = nullptr;
  uint8_t* v = nullptr;
  int stride = 0;
};

// 8 x 8 kernels; strides are row distances in bytes. The forms of each are listed below (the
// tables hold them: store_block, add_block, average_block_half_*):
//   store: dst = clamp(b, 0, 255);  add: dst = clamp(dst + b, 0, 255);
//   half x: (s[i] + s[i+1] + 1 - r) >> 1;  half y: (s[i] + s[i+stride] + 1 - r) >> 1;
//   half xy: (s[i] + s[i+1] + s[i+stride] + s[i+stride+1] + 2 - r) >> 2.
void CopyBlock8x8(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride);

// The forms the kernel tables hold.
void StoreBlockClampedPlain(uint8_t* dst, const int16_t* block, int stride);
void AddBlockClampedPlain(uint8_t* dst, const int16_t* block, int stride);
void AverageBlockHalfXPlain(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride,
                            int rounding);
void AverageBlockHalfYPlain(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride,
                            int rounding);
void AverageBlockHalfXYPlain(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride,
                             int rounding);
void StoreBlockClampedSse2(uint8_t* dst, const int16_t* block, int stride);
void AddBlockClampedSse2(uint8_t* dst, const int16_t* block, int stride);
void AverageBlockHalfXSse2(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride,
                           int rounding);
void AverageBlockHalfYSse2(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride,
                           int rounding);
void AverageBlockHalfXYSse2(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride,
                            int rounding);
// A 16 x 16 block at whole-pel position plus the half-pel flags, rounding type 0.
void PredictBlock16Sse2(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride,
                        bool half_x, bool half_y);

// Predicts a size x size block (size 8 or 16) from `ref` (a plane of width x height with
// ref_stride) at whole-pel position (x, y) plus a half pel to the right (half_x) and/or down
// (half_y). Pixels outside the plane repeat its nearest edge pixel, so any position is safe to
// read.
// `rounding` is the picture's rounding type (0 or 1), subtracted in the half-pel averages.
void PredictBlock(const KernelTable& k, uint8_t* dst, int dst_stride, const uint8_t* ref,
                  int ref_stride, int width, int height, int x, int y, bool half_x, bool half_y,
                  int size, int rounding = 0);
void PredictBlock(uint8_t* dst, int dst_stride, const uint8_t* ref, int ref_stride, int width,
                  int height, int x, int y, bool half_x, bool half_y, int size, int rounding = 0);

// Predicts macroblock (mb_x, mb_y) of `dst` from `ref` (both width x height luma pixels) with the
// luma vector (mv_x, mv_y) in half pels and the rounding type (0 or 1): luma 16x16 at (x >> 1, y >>
// 1) with half-pel flags (x & 1, y & 1); chroma 8x8 at (x >> 2, y >> 2) with flags (x & 3) != 0 and
// (y & 3) != 0. Vectors pointing outside the picture read its repeated edge pixels.
void PredictMacroblock(const KernelTable& k, const PlaneSet& ref, const PlaneSet& dst, int width,
                       int height, int mb_x, int mb_y, int mv_x, int mv_y, int rounding = 0);
void PredictMacroblock(const PlaneSet& ref, const PlaneSet& dst, int width, int height, int mb_x,
                       int mb_y, int mv_x, int mv_y, int rounding = 0);

// Copies the co-located macroblock (a not-coded macroblock).
void CopyMacroblock(const PlaneSet& ref, const PlaneSet& dst, int mb_x, int mb_y);

}  // namespace halv::codec
