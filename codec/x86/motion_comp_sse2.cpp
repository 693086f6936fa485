// SSE2 forms of the motion compensation's block kernels (motion_comp.h): the clamped store and
// add, the half-pel averages and the 16 x 16 prediction on whole rows.
#include <emmintrin.h>

#include <cstdint>

#include "codec/motion_comp.h"

namespace halv::codec {
namespace {

__m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
// Zero-extends eight pixels to 16-bit lanes, which leaves room for the sums of two or four pixels
// and for signed residuals.
__m128i Load8Wide(const uint8_t* p) { return _mm_unpacklo_epi8(Load8(p), _mm_setzero_si128()); }
void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
__m128i LoadBlockRow(const int16_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The block is 64 consecutive values, eight per row, while dst advances by its own stride; the
// unaligned load puts no alignment demand on the block.
void StoreSse2(uint8_t* dst, const int16_t* block, int stride) {
  for (int r = 0; r < 8; ++r, dst += stride, block += 8) {
    // Unsigned saturation of int16 is exactly the clamp to 0..255.
    Store8(dst, _mm_packus_epi16(LoadBlockRow(block), LoadBlockRow(block)));
  }
}

// Reads dst as well as writing it, so the prediction must already be there when the residual in
// block is added.
void AddSse2(uint8_t* dst, const int16_t* block, int stride) {
  for (int r = 0; r < 8; ++r, dst += stride, block += 8) {
    // A saturated int16 sum lands on the same side of 0..255 as the exact sum.
    const __m128i sum = _mm_adds_epi16(Load8Wide(dst), LoadBlockRow(block));
    // With pixel 200 and residual 32767 the sum stays at 32767 and stores 255; a wrapping add
    // would turn negative and store 0.
    Store8(dst, _mm_packus_epi16(sum, sum));
  }
}

// Averages each pixel with its right neighbour, so every row reads nine source pixels. With
// rounding 0 the half is rounded up, with 1 down: 10 and 13 give 12 or 11.
void HalfXSse2(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride, int rounding) {
  const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(1 - rounding));
  for (int r = 0; r < 8; ++r, dst += dst_stride, src += src_stride) {
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(Load8Wide(src), Load8Wide(src + 1)), bias);
    const __m128i avg = _mm_srli_epi16(sum, 1);
    Store8(dst, _mm_packus_epi16(avg, avg));
  }
}

// Averages each pixel with the one below, so nine source rows must be readable; rounding acts as
// in HalfXSse2.
void HalfYSse2(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride, int rounding) {
  const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(1 - rounding));
  for (int r = 0; r < 8; ++r, dst += dst_stride, src += src_stride) {
    const __m128i sum =
        _mm_add_epi16(_mm_add_epi16(Load8Wide(src), Load8Wide(src + src_stride)), bias);
    const __m128i avg = _mm_srli_epi16(sum, 1);
    Store8(dst, _mm_packus_epi16(avg, avg));
  }
}

// Means of 2 x 2 pixels, reading a 9 x 9 source area. The bias is 2 or 1: pixels 1, 2, 2, 1 sum to
// 6 and give 2 with rounding 0, but 1 with rounding 1.
void HalfXYSse2(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride, int rounding) {
  const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(2 - rounding));
  for (int r = 0; r < 8; ++r, dst += dst_stride, src += src_stride) {
    const uint8_t* below = src + src_stride;
    const __m128i top = _mm_add_epi16(Load8Wide(src), Load8Wide(src + 1));
    const __m128i bottom = _mm_add_epi16(Load8Wide(below), Load8Wide(below + 1));
    // The largest sum is 4 * 255 + 2 = 1022, so the 16-bit lanes cannot overflow and the mean
    // already fits a byte; the pack only narrows it.
    const __m128i avg = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(top, bottom), bias), 2);
    Store8(dst, _mm_packus_epi16(avg, avg));
  }
}

// A 16 x 16 prediction with rounding type 0 on whole rows: (a + b + 1) >> 1 is exactly
// _mm_avg_epu8; the four-pixel mean is summed in 16 bits as the 8-wide kernels do.
__m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void Store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// A half_x prediction reads 17 columns and a half_y one 17 rows, so the source must be readable
// that far past the block.
void Predict16Sse2(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, bool half_x,
                   bool half_y) {
  if (half_x && half_y) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    __m128i a = Load16(src);
    __m128i b = Load16(src + 1);
    // Horizontal pair sums of source row 0, kept at full 16-bit precision. Rounding them here and
    // again vertically would not give the exact four-pixel mean.
    __m128i top_lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    __m128i top_hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
    for (int r = 0; r < 16; ++r, dst += dst_stride) {
      // Advancing before the load makes lo and hi the sums of row r + 1, while top_lo and top_hi
      // still hold row r.
      src += src_stride;
      a = Load16(src);
      b = Load16(src + 1);
      const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
      const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
      const __m128i out_lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(top_lo, lo), two), 2);
      const __m128i out_hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(top_hi, hi), two), 2);
      Store16(dst, _mm_packus_epi16(out_lo, out_hi));
      // The lower row's sums become the next output row's upper ones, so no source row is loaded
      // or widened twice.
      top_lo = lo;
      top_hi = hi;
    }
  } else if (half_x) {
    for (int r = 0; r < 16; ++r, dst += dst_stride, src += src_stride)
      Store16(dst, _mm_avg_epu8(Load16(src), Load16(src + 1)));
  } else if (half_y) {
    // Carries one row across iterations in the same way, here as plain bytes because the byte
    // average needs no widening.
    __m128i above = Load16(src);
    for (int r = 0; r < 16; ++r, dst += dst_stride) {
      src += src_stride;
      const __m128i below = Load16(src);
      Store16(dst, _mm_avg_epu8(above, below));
      above = below;
    }
  } else {
    for (int r = 0; r < 16; ++r, dst += dst_stride, src += src_stride) Store16(dst, Load16(src));
  }
}

}  // namespace

void StoreBlockClampedSse2(uint8_t* dst, const int16_t* block, int stride) {
  StoreSse2(dst, block, stride);
}
void AddBlockClampedSse2(uint8_t* dst, const int16_t* block, int stride) {
  AddSse2(dst, block, stride);
}
void AverageBlockHalfXSse2(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride,
                           int rounding) {
  HalfXSse2(dst, src, dst_stride, src_stride, rounding);
}
void AverageBlockHalfYSse2(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride,
                           int rounding) {
  HalfYSse2(dst, src, dst_stride, src_stride, rounding);
}
void AverageBlockHalfXYSse2(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride,
                            int rounding) {
  HalfXYSse2(dst, src, dst_stride, src_stride, rounding);
}
// Takes no rounding argument: the half-pel cases round as rounding 0 does, so a prediction with
// rounding 1 cannot come from here.
void PredictBlock16Sse2(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride,
                        bool half_x, bool half_y) {
  Predict16Sse2(dst, dst_stride, src, src_stride, half_x, half_y);
}

}  // namespace halv::codec
