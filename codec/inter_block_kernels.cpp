/*
 * Scalar loops over pixel blocks for the inter path; strides may differ between source and
 * destination, while the prediction is always packed eight values to a row.
 */
#include "codec/inter_block_kernels.h"

#include <algorithm>
#include <cstring>

namespace halv::codec {

int PixelAbsDifference8x8Plain(const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                               int ref_stride) {
  int sum = 0;
  // Subtracting the smaller from the larger keeps each term non-negative; the sum is at most 64 *
  // 255 = 16320.
  for (int r = 0; r < 8; ++r, cur += cur_stride, ref += ref_stride)
    for (int c = 0; c < 8; ++c) sum += cur[c] > ref[c] ? cur[c] - ref[c] : ref[c] - cur[c];
  return sum;
}

void AddOffsetClampedPlain(std::uint8_t* dst, const std::int16_t* prediction, int offset,
                           int stride) {
  for (int r = 0; r < 8; ++r, dst += stride)
    for (int c = 0; c < 8; ++c)
      dst[c] = static_cast<std::uint8_t>(std::clamp(prediction[r * 8 + c] + offset, 0, 255));
}

// Source and destination rows must not overlap, as memcpy requires.
void CopyBlock16x16(std::uint8_t* dst, const std::uint8_t* src, int dst_stride, int src_stride) {
  for (int r = 0; r < 16; ++r, dst += dst_stride, src += src_stride) std::memcpy(dst, src, 16);
}

}  // namespace halv::codec
