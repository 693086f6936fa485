/*
 * Turns packed RGB, YUY2 and planar 4:2:0 pictures into dense 4:2:0 planes. Each public function
 * only fixes the pixel size, row order or chroma order and hands the call to one of three shared
 * converters. These test the arguments before the first write, then return 0 after filling the
 * planes. The packed converters walk the rows in output order and map each one to its place in
 * memory, while the planar one copies whole rows. Nothing is kept between calls.
 */
#include "codec/input_convert.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "codec/qv01.h"

namespace halv::codec {
namespace {

// The limit also keeps int arithmetic on widths small: the widest packed row is 4096 * 4 = 16384
// bytes.
constexpr int kMaxSide = 4096;

enum class RowOrder { kTopDown, kBottomUp };

bool FrameUsable(const PlanarFrame* out) {
  return out != nullptr && out->y != nullptr && out->u != nullptr && out->v != nullptr;
}

// Both sides must be even because one chroma sample serves 2 x 2 pixels, so width / 2 and height /
// 2 drop nothing. A pass also guarantees height >= 1, which the size sums below depend on.
bool SizeUsable(int width, int height) {
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width % 2 == 0 &&
         height % 2 == 0;
}

// True when `source` holds `height` rows of `row_bytes` at `stride` apart.
bool SourceHolds(std::span<const std::uint8_t> source, int height, int stride, int row_bytes) {
  // With a positive row_bytes this also refuses zero and negative steps, so the cast of stride
  // below never sees a negative number.
  if (stride < row_bytes) return false;
  // The last row needs only its pixels, not the padding after them: 2 rows of 12 bytes at stride
  // 16 need 16 + 12 = 28 bytes, not 32.
  const auto need = static_cast<std::size_t>(height - 1) * static_cast<std::size_t>(stride) +
                    static_cast<std::size_t>(row_bytes);
  return source.size() >= need;
}

// The memory row that holds output row k.
int MemoryRow(RowOrder order, int height, int k) {
  return order == RowOrder::kBottomUp ? height - 1 - k : k;
}

std::uint8_t Clamp255(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// BT.601 studio range in 10-bit fixed point; >> is an arithmetic shift (rounds toward minus
// infinity), which the expected levels rely on.
std::uint8_t LumaOf(int r, int g, int b) {
  // The weights add up to 879, so white gives (879 * 255 >> 10) + 16 = 218 + 16 = 234, and black
  // gives 16.
  return Clamp255(((263 * r + 516 * g + 100 * b) >> 10) + 16);
}
std::uint8_t BlueDifferenceOf(int r, int g, int b) {
  // The weights cancel for grey (450 - 298 - 152 = 0), which leaves 128. Full yellow gives
  // (-114750 >> 10) + 128 = -113 + 128 = 15, where a division truncating toward zero would give
  // 16.
  return Clamp255(((450 * b - 298 * g - 152 * r) >> 10) + 128);
}
std::uint8_t RedDifferenceOf(int r, int g, int b) {
  return Clamp255(((450 * r - 377 * g - 73 * b) >> 10) + 128);
}

// Packed B, G, R(, X) pixels. Chroma comes from the first pixel of each horizontal pair in the
// first output row of each row pair.
template <int BytesPerPixel>
int ConvertRgb(std::span<const std::uint8_t> source, PlanarFrame* out, int width, int height,
               int stride, RowOrder order) {
  // The order of the tests matters: SizeUsable has to pass before SourceHolds, where a height of 0
  // would become a huge unsigned row count.
  if (!FrameUsable(out) || !SizeUsable(width, height) ||
      !SourceHolds(source, height, stride, width * BytesPerPixel))
    return -1;
  const int chroma_width = width / 2;
  for (int k = 0; k < height; ++k) {
    // Both factors are widened before the product, because stride has no upper limit and row *
    // stride can exceed an int.
    const std::uint8_t* row =
        source.data() +
        static_cast<std::size_t>(MemoryRow(order, height, k)) * static_cast<std::size_t>(stride);
    std::uint8_t* y = out->y + static_cast<std::size_t>(k) * static_cast<std::size_t>(width);
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = row + x * BytesPerPixel;
      // The bytes lie as B, G, R, so the indices run backwards to match the r, g, b parameters.
      y[x] = LumaOf(p[2], p[1], p[0]);
    }
    // Odd output rows contribute luma only; their pair's chroma was already written from the even
    // row before them.
    if (k % 2 != 0) continue;
    const std::size_t chroma_row =
        static_cast<std::size_t>(k / 2) * static_cast<std::size_t>(chroma_width);
    for (int x = 0; x < width; x += 2) {
      const std::uint8_t* p = row + x * BytesPerPixel;
      out->u[chroma_row + x / 2] = BlueDifferenceOf(p[2], p[1], p[0]);
      out->v[chroma_row + x / 2] = RedDifferenceOf(p[2], p[1], p[0]);
    }
  }
  return 0;
}

// Y0, U, Y1, V per two pixels. Chroma comes from the pair's row that lies first in memory.
int ConvertYuy2(std::span<const std::uint8_t> source, PlanarFrame* out, int width, int height,
                int stride, RowOrder order) {
  if (!FrameUsable(out) || !SizeUsable(width, height) ||
      !SourceHolds(source, height, stride, 2 * width))
    return -1;
  const int chroma_width = width / 2;
  auto row_at = [&](int memory_row) {
    return source.data() + static_cast<std::size_t>(memory_row) * static_cast<std::size_t>(stride);
  };
  for (int k = 0; k < height; ++k) {
    const std::uint8_t* row = row_at(MemoryRow(order, height, k));
    std::uint8_t* y = out->y + static_cast<std::size_t>(k) * static_cast<std::size_t>(width);
    for (int x = 0; x < width; ++x) y[x] = row[2 * x];
  }
  for (int i = 0; i < height / 2; ++i) {
    // Bottom-up, the pair's second output row comes first in memory: with height 4 and i = 0,
    // output rows 0 and 1 lie in memory rows 3 and 2, so row 2 is read. ConvertRgb takes row 3 in
    // the same case.
    const int pair_row = order == RowOrder::kBottomUp ? MemoryRow(order, height, 2 * i + 1)
                                                      : MemoryRow(order, height, 2 * i);
    const std::uint8_t* row = row_at(pair_row);
    std::uint8_t* u = out->u + static_cast<std::size_t>(i) * static_cast<std::size_t>(chroma_width);
    std::uint8_t* v = out->v + static_cast<std::size_t>(i) * static_cast<std::size_t>(chroma_width);
    for (int x = 0; x < chroma_width; ++x) {
      u[x] = row[4 * x + 1];
      v[x] = row[4 * x + 3];
    }
  }
  return 0;
}

// One buffer: Y rows at `stride`, then two chroma planes of height / 2 rows at stride / 2.
int ConvertPlanar(std::span<const std::uint8_t> source, PlanarFrame* out, int width, int height,
                  int stride, bool u_first) {
  if (!FrameUsable(out) || !SizeUsable(width, height) || stride < width) return -1;
  const auto luma_stride = static_cast<std::size_t>(stride);
  // An odd stride rounds down, yet a chroma row still fits because width is even: stride 5 and
  // width 4 give a step of 2 for 2 samples.
  const auto chroma_stride = luma_stride / 2;
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  const std::size_t first_chroma = luma_stride * h;
  const std::size_t second_chroma = first_chroma + chroma_stride * (h / 2);
  // The final chroma row counts without padding. For 4 x 4 at stride 6 the planes start at 24 and
  // 30, and 30 + 3 + 2 = 35 bytes are needed.
  const std::size_t need = second_chroma + chroma_stride * (h / 2 - 1) + w / 2;
  if (source.size() < need) return -1;
  const std::uint8_t* base = source.data();
  // memcpy requires that the output planes do not overlap the source.
  for (std::size_t r = 0; r < h; ++r) std::memcpy(out->y + r * w, base + r * luma_stride, w);
  // Both chroma planes have the same size, so the two layouts differ only in which offset each
  // pointer takes.
  const std::uint8_t* u_plane = base + (u_first ? first_chroma : second_chroma);
  const std::uint8_t* v_plane = base + (u_first ? second_chroma : first_chroma);
  for (std::size_t r = 0; r < h / 2; ++r) {
    std::memcpy(out->u + r * (w / 2), u_plane + r * chroma_stride, w / 2);
    std::memcpy(out->v + r * (w / 2), v_plane + r * chroma_stride, w / 2);
  }
  return 0;
}

}  // namespace

int ConvertRgb24ToPlanar(std::span<const std::uint8_t> source, PlanarFrame* out, int width,
                         int height, int source_stride) {
  return ConvertRgb<3>(source, out, width, height, source_stride, RowOrder::kTopDown);
}

// With height 4, chroma rows 0 and 1 come from memory rows 3 and 1.
int ConvertRgb24ToPlanarBottomUp(std::span<const std::uint8_t> source, PlanarFrame* out, int width,
                                 int height, int source_stride) {
  return ConvertRgb<3>(source, out, width, height, source_stride, RowOrder::kBottomUp);
}

int ConvertRgb32ToPlanar(std::span<const std::uint8_t> source, PlanarFrame* out, int width,
                         int height, int source_stride) {
  return ConvertRgb<4>(source, out, width, height, source_stride, RowOrder::kTopDown);
}

int ConvertRgb32ToPlanarBottomUp(std::span<const std::uint8_t> source, PlanarFrame* out, int width,
                                 int height, int source_stride) {
  return ConvertRgb<4>(source, out, width, height, source_stride, RowOrder::kBottomUp);
}

int ConvertYuy2ToPlanar(std::span<const std::uint8_t> source, PlanarFrame* out, int width,
                        int height, int source_stride) {
  return ConvertYuy2(source, out, width, height, source_stride, RowOrder::kTopDown);
}

int ConvertYuy2ToPlanarBottomUp(std::span<const std::uint8_t> source, PlanarFrame* out, int width,
                                int height, int source_stride) {
  return ConvertYuy2(source, out, width, height, source_stride, RowOrder::kBottomUp);
}

int ConvertI420ToPlanar(std::span<const std::uint8_t> source, PlanarFrame* out, int width,
                        int height, int source_stride) {
  return ConvertPlanar(source, out, width, height, source_stride, true);
}

int ConvertYv12ToPlanar(std::span<const std::uint8_t> source, PlanarFrame* out, int width,
                        int height, int source_stride) {
  return ConvertPlanar(source, out, width, height, source_stride, false);
}

}  // namespace halv::codec
