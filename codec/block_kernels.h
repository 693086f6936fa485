/*
 * Declares the portable 8 x 8 fetch, prediction, reconstruction and coded-block tests. Blocks of
 * 16-bit values are 64 entries packed row by row, while pixel pointers advance by their own
 * stride, so current and reference pictures may differ in layout.
 */
#pragma once
// Plain forms of the encoder's small block kernels (kernels.h describes each slot): the
// definition of every result, which the SIMD forms (encoder_simd.h) reproduce exactly.

#include <cstdint>

namespace halv::codec {

void FetchBlockPlain(std::int16_t* block, const std::uint8_t* src, int stride);
void PredictBlockPlain(std::int16_t* residual, std::int16_t* prediction, const std::uint8_t* cur,
                       const std::uint8_t* ref, int cur_stride, int ref_stride);
void PredictBlockHalfXPlain(std::int16_t* residual, std::int16_t* prediction,
                            const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                            int ref_stride, int rounding);
// Reads a ninth reference row, one ref_stride below the block.
void PredictBlockHalfYPlain(std::int16_t* residual, std::int16_t* prediction,
                            const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                            int ref_stride, int rounding);
void PredictBlockHalfXYPlain(std::int16_t* residual, std::int16_t* prediction,
                             const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                             int ref_stride, int rounding);
// Inverse of the prediction kernels: given their unchanged residual and prediction, it restores
// the current pixels exactly.
void AddResidualPlain(std::uint8_t* dst, const std::int16_t* residual,
                      const std::int16_t* prediction, int stride);
// six_blocks holds 6 * 64 consecutive levels.
int CodedBlockPatternIntraPlain(const std::int16_t* six_blocks);
int CodedBlockPatternInterPlain(const std::int16_t* six_blocks);

}  // namespace halv::codec
