/*
 * Builds predicted pixel blocks from a reference picture, and writes 16-bit blocks into or onto
 * 8-bit pixels. A macroblock prediction splits one vector into a luma position and a shared chroma
 * position, then predicts three blocks. Each block reads straight from the plane when all its
 * source pixels lie inside, or else from a small stack copy with repeated edges, and then goes
 * through kernels taken from a table. Nothing is kept between calls, and the caller owns every
 * plane.
 */
#include "codec/motion_comp.h"

#include <algorithm>
#include <cstring>

#include "codec/kernels.h"

namespace halv::codec {
namespace {

// Clamping comes before the narrowing cast, which would otherwise wrap: 300 would become 44
// instead of 255.
uint8_t ClampByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Plain kernels: the definition of every result.
void StoreC(uint8_t* dst, const int16_t* block, int stride) {
  for (int r = 0; r < 8; ++r, dst += stride, block += 8) {
    for (int c = 0; c < 8; ++c) dst[c] = ClampByte(block[c]);
  }
}

void AddC(uint8_t* dst, const int16_t* block, int stride) {
  for (int r = 0; r < 8; ++r, dst += stride, block += 8) {
    // The sum is formed in int, so 250 + 20 reaches the clamp as 270 and ends as 255.
    for (int c = 0; c < 8; ++c) dst[c] = ClampByte(dst[c] + block[c]);
  }
}

void HalfXC(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride, int rounding) {
  for (int r = 0; r < 8; ++r, dst += dst_stride, src += src_stride) {
    // Column 7 reads src[8], so nine source pixels per row must be readable. For neighbours 10 and
    // 11, rounding 0 gives 22 >> 1 = 11 and rounding 1 gives 21 >> 1 = 10.
    for (int c = 0; c < 8; ++c)
      dst[c] = static_cast<uint8_t>((src[c] + src[c + 1] + 1 - rounding) >> 1);
  }
}

void HalfYC(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride, int rounding) {
  for (int r = 0; r < 8; ++r, dst += dst_stride, src += src_stride) {
    for (int c = 0; c < 8; ++c) {
      // The last row reads a ninth source row.
      dst[c] = static_cast<uint8_t>((src[c] + src[c + src_stride] + 1 - rounding) >> 1);
    }
  }
}

void HalfXYC(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride, int rounding) {
  for (int r = 0; r < 8; ++r, dst += dst_stride, src += src_stride) {
    const uint8_t* below = src + src_stride;
    for (int c = 0; c < 8; ++c) {
      // Needs a 9 x 9 source area. Pixels 1, 2, 3 and 4 sum to 10: rounding 0 gives 12 >> 2 = 3,
      // rounding 1 gives 11 >> 2 = 2.
      dst[c] =
          static_cast<uint8_t>((src[c] + src[c + 1] + below[c] + below[c + 1] + 2 - rounding) >> 2);
    }
  }
}

// Both flags must be tested together first, or a diagonal position would get a one-direction
// average. A whole-pel position is a plain copy, so rounding has no effect there.
void Predict8(const KernelTable& k, uint8_t* dst, int dst_stride, const uint8_t* src,
              int src_stride, bool half_x, bool half_y, int rounding) {
  if (half_x && half_y) {
    k.average_block_half_xy(dst, src, dst_stride, src_stride, rounding);
  } else if (half_x) {
    k.average_block_half_x(dst, src, dst_stride, src_stride, rounding);
  } else if (half_y) {
    k.average_block_half_y(dst, src, dst_stride, src_stride, rounding);
  } else {
    CopyBlock8x8(dst, src, dst_stride, src_stride);
  }
}

}  // namespace

void StoreBlockClampedPlain(uint8_t* dst, const int16_t* block, int stride) {
  StoreC(dst, block, stride);
}
void AddBlockClampedPlain(uint8_t* dst, const int16_t* block, int stride) {
  AddC(dst, block, stride);
}
void AverageBlockHalfXPlain(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride,
                            int rounding) {
  HalfXC(dst, src, dst_stride, src_stride, rounding);
}
void AverageBlockHalfYPlain(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride,
                            int rounding) {
  HalfYC(dst, src, dst_stride, src_stride, rounding);
}
void AverageBlockHalfXYPlain(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride,
                             int rounding) {
  HalfXYC(dst, src, dst_stride, src_stride, rounding);
}

void CopyBlock8x8(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride) {
  for (int r = 0; r < 8; ++r, dst += dst_stride, src += src_stride) std::memcpy(dst, src, 8);
}

void PredictBlock(const KernelTable& k, uint8_t* dst, int dst_stride, const uint8_t* ref,
                  int ref_stride, int width, int height, int x, int y, bool half_x, bool half_y,
                  int size, int rounding) {
  // Half-pel averaging needs one more source column or row, so size 16 with half_x needs 17. The
  // 17 x 17 buffer below therefore limits size to 16.
  const int need_w = size + (half_x ? 1 : 0);
  const int need_h = size + (half_y ? 1 : 0);
  const uint8_t* src = nullptr;
  int src_stride = ref_stride;
  // Room for a 16x16 block plus its half-pel column and row.
  alignas(16) uint8_t padded[17 * 17];
  // With width 176, size 16 and half_x, the last direct x is 159; at 160 the extra column would be
  // pixel 176, past the row's end. A plane smaller than the needed area makes the limit negative,
  // so it always takes the gathering path.
  if (x >= 0 && y >= 0 && x <= width - need_w && y <= height - need_h) {
    src = ref + static_cast<std::ptrdiff_t>(y) * ref_stride + x;
  } else {
    // Outside the picture: gather with clamped coordinates, repeating the edge pixels.
    for (int r = 0; r < need_h; ++r) {
      // With y = -3, rows 0 to 3 of the block all read plane row 0 and row 4 reads plane row 1.
      // Height and width must be at least 1, since std::clamp needs ordered limits.
      const int sy = static_cast<int>(std::clamp<long>(static_cast<long>(y) + r, 0, height - 1));
      const uint8_t* row = ref + static_cast<std::ptrdiff_t>(sy) * ref_stride;
      for (int c = 0; c < need_w; ++c) {
        const int sx = static_cast<int>(std::clamp<long>(static_cast<long>(x) + c, 0, width - 1));
        padded[r * 17 + c] = row[sx];
      }
    }
    src = padded;
    // Rows are 17 bytes apart even when fewer pixels were gathered, matching the index used in the
    // fill.
    src_stride = 17;
  }
  // The 16 x 16 slot rounds as type 0 only.
  if (size == 16 && rounding == 0 && k.predict_block_16 != nullptr) {
    // The source may be the plane or the gathered copy. A table with a null slot falls through to
    // the loop below.
    k.predict_block_16(dst, dst_stride, src, src_stride, half_x, half_y);
    return;
  }
  // Size 16 becomes four 8 x 8 predictions. The extra column or row of one quarter is the first of
  // its neighbour, so no seam appears.
  for (int by = 0; by < size; by += 8) {
    for (int bx = 0; bx < size; bx += 8) {
      Predict8(k, dst + static_cast<std::ptrdiff_t>(by) * dst_stride + bx, dst_stride,
               src + static_cast<std::ptrdiff_t>(by) * src_stride + bx, src_stride, half_x, half_y,
               rounding);
    }
  }
}

void PredictBlock(uint8_t* dst, int dst_stride, const uint8_t* ref, int ref_stride, int width,
                  int height, int x, int y, bool half_x, bool half_y, int size, int rounding) {
  PredictBlock(ActiveKernels(), dst, dst_stride, ref, ref_stride, width, height, x, y, half_x,
               half_y, size, rounding);
}

void PredictMacroblock(const KernelTable& k, const PlaneSet& ref, const PlaneSet& dst, int width,
                       int height, int mb_x, int mb_y, int mv_x, int mv_y, int rounding) {
  const int luma_x = 16 * mb_x;
  const int luma_y = 16 * mb_y;
  // The shift rounds down and the flag adds the half back: a component of -3 gives -2 plus a half,
  // which is -1.5 pixels.
  PredictBlock(k, dst.y + static_cast<std::ptrdiff_t>(luma_y) * dst.stride + luma_x, dst.stride,
               ref.y, ref.stride, width, height, luma_x + (mv_x >> 1), luma_y + (mv_y >> 1),
               (mv_x & 1) != 0, (mv_y & 1) != 0, 16, rounding);
  const int chroma_x = 8 * mb_x;
  const int chroma_y = 8 * mb_y;
  // Luma half pels are chroma quarter pels, and any fraction becomes a half: 5 means 1.25 but is
  // predicted at 1.5, and -3 means -0.75 but is predicted at -0.5.
  const int cx = chroma_x + (mv_x >> 2);
  const int cy = chroma_y + (mv_y >> 2);
  const bool hx = (mv_x & 3) != 0;
  const bool hy = (mv_y & 3) != 0;
  const int c_stride_dst = dst.stride / 2;
  const int c_stride_ref = ref.stride / 2;
  const std::ptrdiff_t dst_offset = static_cast<std::ptrdiff_t>(chroma_y) * c_stride_dst + chroma_x;
  PredictBlock(k, dst.u + dst_offset, c_stride_dst, ref.u, c_stride_ref, width / 2, height / 2, cx,
               cy, hx, hy, 8, rounding);
  PredictBlock(k, dst.v + dst_offset, c_stride_dst, ref.v, c_stride_ref, width / 2, height / 2, cx,
               cy, hx, hy, 8, rounding);
}

// Fetches the table once, so all three planes use the same kernels.
void PredictMacroblock(const PlaneSet& ref, const PlaneSet& dst, int width, int height, int mb_x,
                       int mb_y, int mv_x, int mv_y, int rounding) {
  PredictMacroblock(ActiveKernels(), ref, dst, width, height, mb_x, mb_y, mv_x, mv_y, rounding);
}

void CopyMacroblock(const PlaneSet& ref, const PlaneSet& dst, int mb_x, int mb_y) {
  // Pointers and strides in locals: the byte stores could otherwise alias the plane sets, which
  // would be read again for every row.
  const std::ptrdiff_t ref_stride = ref.stride;
  const std::ptrdiff_t dst_stride = dst.stride;
  // No edge handling here: the macroblock must lie inside both pictures. The two areas must not
  // overlap, as memcpy requires.
  const uint8_t* src = ref.y + 16 * mb_y * ref_stride + 16 * mb_x;
  uint8_t* out = dst.y + 16 * mb_y * dst_stride + 16 * mb_x;
  for (int r = 0; r < 16; ++r, src += ref_stride, out += dst_stride) std::memcpy(out, src, 16);
  const int cr = ref.stride / 2;
  const int cd = dst.stride / 2;
  const std::ptrdiff_t chroma_ref = static_cast<std::ptrdiff_t>(8 * mb_y) * cr + 8 * mb_x;
  const std::ptrdiff_t chroma_dst = static_cast<std::ptrdiff_t>(8 * mb_y) * cd + 8 * mb_x;
  uint8_t* const dst_u = dst.u + chroma_dst;
  uint8_t* const dst_v = dst.v + chroma_dst;
  const uint8_t* const ref_u = ref.u + chroma_ref;
  const uint8_t* const ref_v = ref.v + chroma_ref;
  CopyBlock8x8(dst_u, ref_u, cd, cr);
  CopyBlock8x8(dst_v, ref_v, cd, cr);
}

}  // namespace halv::codec
