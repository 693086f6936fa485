#include "codec/input_convert.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "codec/qv01.h"

namespace halv::codec {
namespace {

constexpr int kMaxSide = 4096;

enum class RowOrder { kTopDown, kBottomUp };

bool FrameUsable(const PlanarFrame* out) {
    return out != nullptr && out->y != nullptr && out->u != nullptr && out->v != nullptr;
}

bool SizeUsable(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width % 2 == 0 &&
           height % 2 == 0;
}

// True when `source` holds `height` rows of `rowBytes` at `stride` apart.
bool SourceHolds(std::span<const std::uint8_t> source, int height, int stride, int rowBytes) {
    if (stride < rowBytes)
        return false;
    const auto need = static_cast<std::size_t>(height - 1) * static_cast<std::size_t>(stride) +
                      static_cast<std::size_t>(rowBytes);
    return source.size() >= need;
}

// The memory row that holds output row k.
int MemoryRow(RowOrder order, int height, int k) { return order == RowOrder::kBottomUp ? height - 1 - k : k; }

std::uint8_t Clamp255(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// BT.601 studio range in 10-bit fixed point; >> is an arithmetic shift (rounds toward minus
// infinity), which the expected levels rely on.
std::uint8_t LumaOf(int r, int g, int b) { return Clamp255(((263 * r + 516 * g + 100 * b) >> 10) + 16); }
std::uint8_t BlueDifferenceOf(int r, int g, int b) {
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
    if (!FrameUsable(out) || !SizeUsable(width, height) ||
        !SourceHolds(source, height, stride, width * BytesPerPixel))
        return -1;
    const int chromaWidth = width / 2;
    for (int k = 0; k < height; ++k) {
        const std::uint8_t* row =
            source.data() + static_cast<std::size_t>(MemoryRow(order, height, k)) * static_cast<std::size_t>(stride);
        std::uint8_t* y = out->y + static_cast<std::size_t>(k) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = row + x * BytesPerPixel;
            y[x] = LumaOf(p[2], p[1], p[0]);
        }
        if (k % 2 != 0)
            continue;
        const std::size_t chromaRow = static_cast<std::size_t>(k / 2) * static_cast<std::size_t>(chromaWidth);
        for (int x = 0; x < width; x += 2) {
            const std::uint8_t* p = row + x * BytesPerPixel;
            out->u[chromaRow + x / 2] = BlueDifferenceOf(p[2], p[1], p[0]);
            out->v[chromaRow + x / 2] = RedDifferenceOf(p[2], p[1], p[0]);
        }
    }
    return 0;
}

// Y0, U, Y1, V per two pixels. Chroma comes from the pair's row that lies first in memory.
int ConvertYuy2(std::span<const std::uint8_t> source, PlanarFrame* out, int width, int height,
                int stride, RowOrder order) {
    if (!FrameUsable(out) || !SizeUsable(width, height) || !SourceHolds(source, height, stride, 2 * width))
        return -1;
    const int chromaWidth = width / 2;
    auto rowAt = [&](int memoryRow) {
        return source.data() + static_cast<std::size_t>(memoryRow) * static_cast<std::size_t>(stride);
    };
    for (int k = 0; k < height; ++k) {
        const std::uint8_t* row = rowAt(MemoryRow(order, height, k));
        std::uint8_t* y = out->y + static_cast<std::size_t>(k) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x)
            y[x] = row[2 * x];
    }
    for (int i = 0; i < height / 2; ++i) {
        const int pairRow = order == RowOrder::kBottomUp ? MemoryRow(order, height, 2 * i + 1)
                                                         : MemoryRow(order, height, 2 * i);
        const std::uint8_t* row = rowAt(pairRow);
        std::uint8_t* u = out->u + static_cast<std::size_t>(i) * static_cast<std::size_t>(chromaWidth);
        std::uint8_t* v = out->v + static_cast<std::size_t>(i) * static_cast<std::size_t>(chromaWidth);
        for (int x = 0; x < chromaWidth; ++x) {
            u[x] = row[4 * x + 1];
            v[x] = row[4 * x + 3];
        }
    }
    return 0;
}

// One buffer: Y rows at `stride`, then two chroma planes of height / 2 rows at stride / 2.
int ConvertPlanar(std::span<const std::uint8_t> source, PlanarFrame* out, int width, int height,
                  int stride, bool uFirst) {
    if (!FrameUsable(out) || !SizeUsable(width, height) || stride < width)
        return -1;
    const auto lumaStride = static_cast<std::size_t>(stride);
    const auto chromaStride = lumaStride / 2;
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    const std::size_t firstChroma = lumaStride * h;
    const std::size_t secondChroma = firstChroma + chromaStride * (h / 2);
    const std::size_t need = secondChroma + chromaStride * (h / 2 - 1) + w / 2;
    if (source.size() < need)
        return -1;
    const std::uint8_t* base = source.data();
    for (std::size_t r = 0; r < h; ++r)
        std::memcpy(out->y + r * w, base + r * lumaStride, w);
    const std::uint8_t* uPlane = base + (uFirst ? firstChroma : secondChroma);
    const std::uint8_t* vPlane = base + (uFirst ? secondChroma : firstChroma);
    for (std::size_t r = 0; r < h / 2; ++r) {
        std::memcpy(out->u + r * (w / 2), uPlane + r * chromaStride, w / 2);
        std::memcpy(out->v + r * (w / 2), vPlane + r * chromaStride, w / 2);
    }
    return 0;
}

}  // namespace

int ConvertRgb24ToPlanar(std::span<const std::uint8_t> source, PlanarFrame* out, int width,
                         int height, int sourceStride) {
    return ConvertRgb<3>(source, out, width, height, sourceStride, RowOrder::kTopDown);
}

int ConvertRgb24ToPlanarBottomUp(std::span<const std::uint8_t> source, PlanarFrame* out, int width,
                                 int height, int sourceStride) {
    return ConvertRgb<3>(source, out, width, height, sourceStride, RowOrder::kBottomUp);
}

int ConvertRgb32ToPlanar(std::span<const std::uint8_t> source, PlanarFrame* out, int width,
                         int height, int sourceStride) {
    return ConvertRgb<4>(source, out, width, height, sourceStride, RowOrder::kTopDown);
}

int ConvertRgb32ToPlanarBottomUp(std::span<const std::uint8_t> source, PlanarFrame* out, int width,
                                 int height, int sourceStride) {
    return ConvertRgb<4>(source, out, width, height, sourceStride, RowOrder::kBottomUp);
}

int ConvertYuy2ToPlanar(std::span<const std::uint8_t> source, PlanarFrame* out, int width,
                        int height, int sourceStride) {
    return ConvertYuy2(source, out, width, height, sourceStride, RowOrder::kTopDown);
}

int ConvertYuy2ToPlanarBottomUp(std::span<const std::uint8_t> source, PlanarFrame* out, int width,
                                int height, int sourceStride) {
    return ConvertYuy2(source, out, width, height, sourceStride, RowOrder::kBottomUp);
}

int ConvertI420ToPlanar(std::span<const std::uint8_t> source, PlanarFrame* out, int width,
                        int height, int sourceStride) {
    return ConvertPlanar(source, out, width, height, sourceStride, true);
}

int ConvertYv12ToPlanar(std::span<const std::uint8_t> source, PlanarFrame* out, int width,
                        int height, int sourceStride) {
    return ConvertPlanar(source, out, width, height, sourceStride, false);
}

}  // namespace halv::codec
