#include "codec/block_kernels.h"

#include <algorithm>

namespace halv::codec {
namespace {

// Writes prediction p and residual current - p for one 8 x 8 block; Interpolate(ref, c) gives p.
template <class Interpolate>
void PredictWith(std::int16_t* residual, std::int16_t* prediction, const std::uint8_t* cur,
                 const std::uint8_t* ref, int curStride, int refStride, Interpolate interpolate) {
    for (int r = 0; r < 8; ++r, cur += curStride, ref += refStride) {
        for (int c = 0; c < 8; ++c) {
            const int p = interpolate(ref, c);
            prediction[r * 8 + c] = static_cast<std::int16_t>(p);
            residual[r * 8 + c] = static_cast<std::int16_t>(cur[c] - p);
        }
    }
}

int CodedBlockPattern(const std::int16_t* sixBlocks, int firstPosition) {
    int cbp = 0;
    for (int k = 0; k < 6; ++k) {
        const std::int16_t* block = sixBlocks + k * 64;
        const bool coded = std::any_of(block + firstPosition, block + 64, [](std::int16_t l) { return l != 0; });
        if (coded)
            cbp |= 1 << (5 - k);
    }
    return cbp;
}

}  // namespace

void FetchBlockPlain(std::int16_t* block, const std::uint8_t* src, int stride) {
    for (int r = 0; r < 8; ++r, src += stride)
        for (int c = 0; c < 8; ++c)
            block[r * 8 + c] = src[c];
}

void PredictBlockPlain(std::int16_t* residual, std::int16_t* prediction, const std::uint8_t* cur,
                       const std::uint8_t* ref, int curStride, int refStride) {
    PredictWith(residual, prediction, cur, ref, curStride, refStride,
                [](const std::uint8_t* r, int c) { return int{r[c]}; });
}

void PredictBlockHalfXPlain(std::int16_t* residual, std::int16_t* prediction,
                            const std::uint8_t* cur, const std::uint8_t* ref, int curStride,
                            int refStride, int rounding) {
    PredictWith(residual, prediction, cur, ref, curStride, refStride,
                [rounding](const std::uint8_t* r, int c) { return (r[c] + r[c + 1] + 1 - rounding) >> 1; });
}

void PredictBlockHalfYPlain(std::int16_t* residual, std::int16_t* prediction,
                            const std::uint8_t* cur, const std::uint8_t* ref, int curStride,
                            int refStride, int rounding) {
    PredictWith(residual, prediction, cur, ref, curStride, refStride,
                [rounding, refStride](const std::uint8_t* r, int c) {
                    return (r[c] + r[c + refStride] + 1 - rounding) >> 1;
                });
}

void PredictBlockHalfXYPlain(std::int16_t* residual, std::int16_t* prediction,
                             const std::uint8_t* cur, const std::uint8_t* ref, int curStride,
                             int refStride, int rounding) {
    PredictWith(residual, prediction, cur, ref, curStride, refStride,
                [rounding, refStride](const std::uint8_t* r, int c) {
                    return (r[c] + r[c + 1] + r[c + refStride] + r[c + refStride + 1] + 2 - rounding) >> 2;
                });
}

void AddResidualPlain(std::uint8_t* dst, const std::int16_t* residual, const std::int16_t* prediction,
                      int stride) {
    for (int r = 0; r < 8; ++r, dst += stride)
        for (int c = 0; c < 8; ++c)
            dst[c] = static_cast<std::uint8_t>(std::clamp(prediction[r * 8 + c] + residual[r * 8 + c], 0, 255));
}

int CodedBlockPatternIntraPlain(const std::int16_t* sixBlocks) { return CodedBlockPattern(sixBlocks, 1); }
int CodedBlockPatternInterPlain(const std::int16_t* sixBlocks) { return CodedBlockPattern(sixBlocks, 0); }

}  // namespace halv::codec
