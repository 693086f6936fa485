// Half-pel motion compensation (rounding type 0) and block store/add kernels shared by the
// decoder and the encoder's reconstruction. Every SSE2 form gives exactly the plain result. The
// functions without a table or a form in their name use the active level's table (kernels.h).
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

// 8x8 kernels; strides are row distances in bytes.
void StoreBlockClamped(uint8_t* dst, const int16_t* block, int stride);  // dst = clamp(b, 0, 255)
void AddBlockClamped(uint8_t* dst, const int16_t* block, int stride);    // dst = clamp(dst + b)
void CopyBlock8x8(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride);
// (s[i] + s[i+1] + 1 - r) >> 1
void AverageBlockHalfX(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride,
                       int rounding);
// (s[i] + s[i+stride] + 1 - r) >> 1
void AverageBlockHalfY(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride,
                       int rounding);
// (s[i] + s[i+1] + s[i+stride] + s[i+stride+1] + 2 - r) >> 2
void AverageBlockHalfXY(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride,
                        int rounding);

// The forms the kernel tables hold.
void StoreBlockClampedPlain(uint8_t* dst, const int16_t* block, int stride);
void AddBlockClampedPlain(uint8_t* dst, const int16_t* block, int stride);
void AverageBlockHalfXPlain(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride, int rounding);
void AverageBlockHalfYPlain(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride, int rounding);
void AverageBlockHalfXYPlain(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride, int rounding);
void StoreBlockClampedSse2(uint8_t* dst, const int16_t* block, int stride);
void AddBlockClampedSse2(uint8_t* dst, const int16_t* block, int stride);
void AverageBlockHalfXSse2(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride, int rounding);
void AverageBlockHalfYSse2(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride, int rounding);
void AverageBlockHalfXYSse2(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride, int rounding);
// A 16 x 16 block at whole-pel position plus the half-pel flags, rounding type 0.
void PredictBlock16Sse2(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, bool halfX, bool halfY);

// Predicts a size x size block (size 8 or 16) from `ref` (a plane of width x height with
// refStride) at whole-pel position (x, y) plus a half pel to the right (halfX) and/or down (halfY).
// Pixels outside the plane repeat its nearest edge pixel, so any position is safe to read.
void PredictBlock(const KernelTable& k, uint8_t* dst, int dstStride, const uint8_t* ref, int refStride,
                  int width, int height, int x, int y, bool halfX, bool halfY, int size);
void PredictBlock(uint8_t* dst, int dstStride, const uint8_t* ref, int refStride, int width,
                  int height, int x, int y, bool halfX, bool halfY, int size);

// Predicts macroblock (mbX, mbY) of `dst` from `ref` (both width x height luma pixels) with the
// luma vector (mvX, mvY) in half pels, rounding type 0: luma 16x16 at (x >> 1, y >> 1) with
// half-pel flags (x & 1, y & 1); chroma 8x8 at (x >> 2, y >> 2) with flags (x & 3) != 0 and
// (y & 3) != 0. Vectors pointing outside the picture read its repeated edge pixels.
void PredictMacroblock(const KernelTable& k, const PlaneSet& ref, const PlaneSet& dst, int width, int height,
                       int mbX, int mbY, int mvX, int mvY);
void PredictMacroblock(const PlaneSet& ref, const PlaneSet& dst, int width, int height, int mbX,
                       int mbY, int mvX, int mvY);

// Copies the co-located macroblock (a not-coded macroblock).
void CopyMacroblock(const PlaneSet& ref, const PlaneSet& dst, int mbX, int mbY);

}  // namespace halv::codec
