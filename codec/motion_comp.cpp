#include "codec/motion_comp.h"

#include <algorithm>
#include <cstring>

#include "codec/kernels.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

#ifdef __SSE2__
__m128i Load8(const uint8_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
__m128i Load8Wide(const uint8_t* p) {
  return _mm_unpacklo_epi8(Load8(p), _mm_setzero_si128());
}
void Store8(uint8_t* p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}
__m128i LoadBlockRow(const int16_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

void StoreSse2(uint8_t* dst, const int16_t* block, int stride) {
  for (int r = 0; r < 8; ++r, dst += stride, block += 8) {
    // Unsigned saturation of int16 is exactly the clamp to 0..255.
    Store8(dst, _mm_packus_epi16(LoadBlockRow(block), LoadBlockRow(block)));
  }
}

void AddSse2(uint8_t* dst, const int16_t* block, int stride) {
  for (int r = 0; r < 8; ++r, dst += stride, block += 8) {
    // A saturated int16 sum lands on the same side of 0..255 as the exact sum.
    const __m128i sum = _mm_adds_epi16(Load8Wide(dst), LoadBlockRow(block));
    Store8(dst, _mm_packus_epi16(sum, sum));
  }
}

void HalfXSse2(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride, int rounding) {
  const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(1 - rounding));
  for (int r = 0; r < 8; ++r, dst += dstStride, src += srcStride) {
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(Load8Wide(src), Load8Wide(src + 1)), bias);
    const __m128i avg = _mm_srli_epi16(sum, 1);
    Store8(dst, _mm_packus_epi16(avg, avg));
  }
}

void HalfYSse2(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride, int rounding) {
  const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(1 - rounding));
  for (int r = 0; r < 8; ++r, dst += dstStride, src += srcStride) {
    const __m128i sum =
        _mm_add_epi16(_mm_add_epi16(Load8Wide(src), Load8Wide(src + srcStride)), bias);
    const __m128i avg = _mm_srli_epi16(sum, 1);
    Store8(dst, _mm_packus_epi16(avg, avg));
  }
}

void HalfXYSse2(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride, int rounding) {
  const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(2 - rounding));
  for (int r = 0; r < 8; ++r, dst += dstStride, src += srcStride) {
    const uint8_t* below = src + srcStride;
    const __m128i top = _mm_add_epi16(Load8Wide(src), Load8Wide(src + 1));
    const __m128i bottom = _mm_add_epi16(Load8Wide(below), Load8Wide(below + 1));
    const __m128i avg = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(top, bottom), bias), 2);
    Store8(dst, _mm_packus_epi16(avg, avg));
  }
}

// A 16 x 16 prediction with rounding type 0 on whole rows: (a + b + 1) >> 1 is exactly
// _mm_avg_epu8; the four-pixel mean is summed in 16 bits as the 8-wide kernels do.
__m128i Load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
void Store16(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

void Predict16Sse2(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, bool halfX,
                   bool halfY) {
  if (halfX && halfY) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    __m128i a = Load16(src);
    __m128i b = Load16(src + 1);
    __m128i topLo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    __m128i topHi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
    for (int r = 0; r < 16; ++r, dst += dstStride) {
      src += srcStride;
      a = Load16(src);
      b = Load16(src + 1);
      const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
      const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
      const __m128i outLo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(topLo, lo), two), 2);
      const __m128i outHi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(topHi, hi), two), 2);
      Store16(dst, _mm_packus_epi16(outLo, outHi));
      topLo = lo;
      topHi = hi;
    }
  } else if (halfX) {
    for (int r = 0; r < 16; ++r, dst += dstStride, src += srcStride)
      Store16(dst, _mm_avg_epu8(Load16(src), Load16(src + 1)));
  } else if (halfY) {
    __m128i above = Load16(src);
    for (int r = 0; r < 16; ++r, dst += dstStride) {
      src += srcStride;
      const __m128i below = Load16(src);
      Store16(dst, _mm_avg_epu8(above, below));
      above = below;
    }
  } else {
    for (int r = 0; r < 16; ++r, dst += dstStride, src += srcStride) Store16(dst, Load16(src));
  }
}
#endif  // __SSE2__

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

#ifdef __SSE2__
void StoreBlockClampedSse2(uint8_t* dst, const int16_t* block, int stride) { StoreSse2(dst, block, stride); }
void AddBlockClampedSse2(uint8_t* dst, const int16_t* block, int stride) { AddSse2(dst, block, stride); }
void AverageBlockHalfXSse2(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride, int rounding) {
  HalfXSse2(dst, src, dstStride, srcStride, rounding);
}
void AverageBlockHalfYSse2(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride, int rounding) {
  HalfYSse2(dst, src, dstStride, srcStride, rounding);
}
void AverageBlockHalfXYSse2(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride, int rounding) {
  HalfXYSse2(dst, src, dstStride, srcStride, rounding);
}
void PredictBlock16Sse2(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, bool halfX, bool halfY) {
  Predict16Sse2(dst, dstStride, src, srcStride, halfX, halfY);
}
#endif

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
