#include "codec/motion_comp.h"

#include <algorithm>
#include <cstring>

#include "codec/kernels.h"


namespace halv::codec {
namespace {

uint8_t ClampByte(int v) {
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Plain kernels: the definition of every result.
void StoreC(uint8_t* dst, const int16_t* block, int stride) {
  for (int r = 0; r < 8; ++r, dst += stride, block += 8) {
    for (int c = 0; c < 8; ++c) dst[c] = ClampByte(block[c]);
  }
}

void AddC(uint8_t* dst, const int16_t* block, int stride) {
  for (int r = 0; r < 8; ++r, dst += stride, block += 8) {
    for (int c = 0; c < 8; ++c) dst[c] = ClampByte(dst[c] + block[c]);
  }
}

void HalfXC(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride, int rounding) {
  for (int r = 0; r < 8; ++r, dst += dstStride, src += srcStride) {
    for (int c = 0; c < 8; ++c)
      dst[c] = static_cast<uint8_t>((src[c] + src[c + 1] + 1 - rounding) >> 1);
  }
}

void HalfYC(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride, int rounding) {
  for (int r = 0; r < 8; ++r, dst += dstStride, src += srcStride) {
    for (int c = 0; c < 8; ++c) {
      dst[c] = static_cast<uint8_t>((src[c] + src[c + srcStride] + 1 - rounding) >> 1);
    }
  }
}

void HalfXYC(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride, int rounding) {
  for (int r = 0; r < 8; ++r, dst += dstStride, src += srcStride) {
    const uint8_t* below = src + srcStride;
    for (int c = 0; c < 8; ++c) {
      dst[c] =
          static_cast<uint8_t>((src[c] + src[c + 1] + below[c] + below[c + 1] + 2 - rounding) >> 2);
    }
  }
}


void Predict8(const KernelTable& k, uint8_t* dst, int dstStride, const uint8_t* src, int srcStride,
              bool halfX, bool halfY) {
  if (halfX && halfY) {
    k.average_block_half_xy(dst, src, dstStride, srcStride, 0);
  } else if (halfX) {
    k.average_block_half_x(dst, src, dstStride, srcStride, 0);
  } else if (halfY) {
    k.average_block_half_y(dst, src, dstStride, srcStride, 0);
  } else {
    CopyBlock8x8(dst, src, dstStride, srcStride);
  }
}

}  // namespace

void StoreBlockClampedPlain(uint8_t* dst, const int16_t* block, int stride) { StoreC(dst, block, stride); }
void AddBlockClampedPlain(uint8_t* dst, const int16_t* block, int stride) { AddC(dst, block, stride); }
void AverageBlockHalfXPlain(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride, int rounding) {
  HalfXC(dst, src, dstStride, srcStride, rounding);
}
void AverageBlockHalfYPlain(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride, int rounding) {
  HalfYC(dst, src, dstStride, srcStride, rounding);
}
void AverageBlockHalfXYPlain(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride, int rounding) {
  HalfXYC(dst, src, dstStride, srcStride, rounding);
}


void StoreBlockClamped(uint8_t* dst, const int16_t* block, int stride) {
  ActiveKernels().store_block(dst, block, stride);
}

void AddBlockClamped(uint8_t* dst, const int16_t* block, int stride) {
  ActiveKernels().add_block(dst, block, stride);
}

void CopyBlock8x8(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride) {
  for (int r = 0; r < 8; ++r, dst += dstStride, src += srcStride) std::memcpy(dst, src, 8);
}

void AverageBlockHalfX(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride, int rounding) {
  ActiveKernels().average_block_half_x(dst, src, dstStride, srcStride, rounding);
}

void AverageBlockHalfY(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride, int rounding) {
  ActiveKernels().average_block_half_y(dst, src, dstStride, srcStride, rounding);
}

void AverageBlockHalfXY(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride, int rounding) {
  ActiveKernels().average_block_half_xy(dst, src, dstStride, srcStride, rounding);
}

void PredictBlock(const KernelTable& k, uint8_t* dst, int dstStride, const uint8_t* ref, int refStride,
                  int width, int height, int x, int y, bool halfX, bool halfY, int size) {
  const int needW = size + (halfX ? 1 : 0);
  const int needH = size + (halfY ? 1 : 0);
  const uint8_t* src = nullptr;
  int srcStride = refStride;
  // Room for a 16x16 block plus its half-pel column and row.
  alignas(16) uint8_t padded[17 * 17];
  if (x >= 0 && y >= 0 && x <= width - needW && y <= height - needH) {
    src = ref + static_cast<std::ptrdiff_t>(y) * refStride + x;
  } else {
    // Outside the picture: gather with clamped coordinates, repeating the edge pixels.
    for (int r = 0; r < needH; ++r) {
      const int sy = static_cast<int>(std::clamp<long>(static_cast<long>(y) + r, 0, height - 1));
      const uint8_t* row = ref + static_cast<std::ptrdiff_t>(sy) * refStride;
      for (int c = 0; c < needW; ++c) {
        const int sx = static_cast<int>(std::clamp<long>(static_cast<long>(x) + c, 0, width - 1));
        padded[r * 17 + c] = row[sx];
      }
    }
    src = padded;
    srcStride = 17;
  }
  if (size == 16 && k.predict_block_16 != nullptr) {
    k.predict_block_16(dst, dstStride, src, srcStride, halfX, halfY);
    return;
  }
  for (int by = 0; by < size; by += 8) {
    for (int bx = 0; bx < size; bx += 8) {
      Predict8(k, dst + static_cast<std::ptrdiff_t>(by) * dstStride + bx, dstStride,
               src + static_cast<std::ptrdiff_t>(by) * srcStride + bx, srcStride, halfX, halfY);
    }
  }
}

void PredictBlock(uint8_t* dst, int dstStride, const uint8_t* ref, int refStride, int width, int height, int x,
                  int y, bool halfX, bool halfY, int size) {
  PredictBlock(ActiveKernels(), dst, dstStride, ref, refStride, width, height, x, y, halfX, halfY, size);
}

void PredictMacroblock(const KernelTable& k, const PlaneSet& ref, const PlaneSet& dst, int width, int height,
                       int mbX, int mbY, int mvX, int mvY) {
  const int lumaX = 16 * mbX;
  const int lumaY = 16 * mbY;
  PredictBlock(k, dst.y + static_cast<std::ptrdiff_t>(lumaY) * dst.stride + lumaX, dst.stride, ref.y,
               ref.stride, width, height, lumaX + (mvX >> 1), lumaY + (mvY >> 1), (mvX & 1) != 0,
               (mvY & 1) != 0, 16);
  const int chromaX = 8 * mbX;
  const int chromaY = 8 * mbY;
  const int cx = chromaX + (mvX >> 2);
  const int cy = chromaY + (mvY >> 2);
  const bool hx = (mvX & 3) != 0;
  const bool hy = (mvY & 3) != 0;
  const int cStrideDst = dst.stride / 2;
  const int cStrideRef = ref.stride / 2;
  const std::ptrdiff_t dstOffset = static_cast<std::ptrdiff_t>(chromaY) * cStrideDst + chromaX;
  PredictBlock(k, dst.u + dstOffset, cStrideDst, ref.u, cStrideRef, width / 2, height / 2, cx, cy, hx,
               hy, 8);
  PredictBlock(k, dst.v + dstOffset, cStrideDst, ref.v, cStrideRef, width / 2, height / 2, cx, cy, hx,
               hy, 8);
}

void PredictMacroblock(const PlaneSet& ref, const PlaneSet& dst, int width, int height, int mbX, int mbY, int mvX,
                       int mvY) {
  PredictMacroblock(ActiveKernels(), ref, dst, width, height, mbX, mbY, mvX, mvY);
}

void CopyMacroblock(const PlaneSet& ref, const PlaneSet& dst, int mbX, int mbY) {
  // Pointers and strides in locals: the byte stores could otherwise alias the plane sets, which
  // would be read again for every row.
  const std::ptrdiff_t refStride = ref.stride;
  const std::ptrdiff_t dstStride = dst.stride;
  const uint8_t* src = ref.y + 16 * mbY * refStride + 16 * mbX;
  uint8_t* out = dst.y + 16 * mbY * dstStride + 16 * mbX;
  for (int r = 0; r < 16; ++r, src += refStride, out += dstStride) std::memcpy(out, src, 16);
  const int cr = ref.stride / 2;
  const int cd = dst.stride / 2;
  const std::ptrdiff_t chromaRef = static_cast<std::ptrdiff_t>(8 * mbY) * cr + 8 * mbX;
  const std::ptrdiff_t chromaDst = static_cast<std::ptrdiff_t>(8 * mbY) * cd + 8 * mbX;
  uint8_t* const dstU = dst.u + chromaDst;
  uint8_t* const dstV = dst.v + chromaDst;
  const uint8_t* const refU = ref.u + chromaRef;
  const uint8_t* const refV = ref.v + chromaRef;
  CopyBlock8x8(dstU, refU, cd, cr);
  CopyBlock8x8(dstV, refV, cd, cr);
}

}  // namespace halv::codec
