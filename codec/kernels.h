#pragma once
// The table of routines through which the encoder and the decoder do all their pixel, transform
// and coefficient work, one table per kernel level (cpu_info.h). The plain table holds a portable
// form in every slot; each higher level's table starts as a copy of the level below it and
// overrides the slots it has a faster form for (kernels.cpp). Every form gives exactly the plain
// form's result, so neither the stream nor a reconstruction depends on the processor.
//
// Conventions shared by every slot:
// - a coefficient/level/residual/prediction block is 64 int16 in row order, 64-byte aligned;
// - pixel areas are given by the top-left pixel and the plane's row step in bytes;
// - quantiser tables are 64 int16 each (built by the encoder, only read here);
// - SAD results: the sum, or kSadOverLimit as soon as the running sum (tested after every row)
//   exceeds the limit; a sum equal to the limit is returned exactly.
// A slot documented as nullable is null in the levels without such a form; the caller then takes
// the steps the comment names.

#include <cstdint>

#include "codec/bit_writer.h"
#include "codec/cpu_info.h"

namespace halv::codec {

inline constexpr std::int32_t kSadOverLimit = 2147483647;

struct ZeroVectorBlocks;

// 8 x 8 pixels widened to int16.
using FetchBlockFn = void (*)(std::int16_t* block, const std::uint8_t* src, int stride);
// dst = clamp(block, 0, 255), or clamp(dst + block, 0, 255) for the adding form.
using StoreBlockFn = void (*)(std::uint8_t* dst, const std::int16_t* block, int stride);
// Intra levels: DC = (c0 + 4) >> 3 limited to 1..254; AC |l| = min((|c| * recip) >> 16, 127).
using QuantizeIntraFn = void (*)(std::int16_t* levels, const std::int16_t* coeffs,
                                 const std::int16_t* intra_recip);
// Inter levels: |l| = min(((|c| - dz) * recip) >> 16, 127) when |c| > dz, else 0.
using QuantizeInterFn = void (*)(std::int16_t* levels, const std::int16_t* coeffs,
                                 const std::int16_t* inter_recip, const std::int16_t* dead_zone);
// Coefficients from levels by codec/dequantize.h (the intra form with the intra DC rule).
using DequantizeFn = void (*)(std::int16_t* coeffs, const std::int16_t* levels, int quantizer);
// Sum over 16 x 16 pixels of |pixel - truncated mean|.
using MacroblockDeviationFn = std::int32_t (*)(const std::uint8_t* pixels, int stride);
// 16 x 16 SAD against the reference at full-pel position.
using SadFullFn = std::int32_t (*)(const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                                   int ref_stride, std::int32_t limit);
// 16 x 16 SAD against the half-pel interpolated reference (reads one more column/row), rounding
// 0/1.
using SadHalfFn = std::int32_t (*)(const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                                   int ref_stride, int rounding, std::int32_t limit);
// 8 x 8 prediction from the reference at full-pel position: prediction block gets p, residual
// block gets current - p.
using PredictBlockFn = void (*)(std::int16_t* residual, std::int16_t* prediction,
                                const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                                int ref_stride);
// The same with half-pel interpolation in x, y or both, rounding value 0 or 1.
using PredictBlockHalfFn = void (*)(std::int16_t* residual, std::int16_t* prediction,
                                    const std::uint8_t* cur, const std::uint8_t* ref,
                                    int cur_stride, int ref_stride, int rounding);
// Pixel = clamp(prediction + residual, 0, 255).
using AddResidualFn = void (*)(std::uint8_t* dst, const std::int16_t* residual,
                               const std::int16_t* prediction, int stride);
// Six level blocks laid out one after another (Y0, Y1, Y2, Y3, U, V; 6 x 64 int16). Bit 5 - k set
// when block k has a non-zero level (intra: positions 1..63, inter: all 64).
using CodedBlockPatternFn = int (*)(const std::int16_t* six_blocks);
// In-place 8 x 8 transforms; the inverse is the decoder's, so reconstructions match.
using TransformFn = void (*)(std::int16_t* block);
// ForwardDct then QuantizeIntra / QuantizeInter in one step (the block is scratch afterwards), so
// a form may take a faster transform wherever it provably yields the same levels.
using DctQuantizeIntraFn = void (*)(std::int16_t* levels, std::int16_t* block,
                                    const std::int16_t* intra_recip);
// The inter step also takes abs_sum, the sum of |block[i]|, which the encoder has already, and
// zero_below, the smallest rounded coefficient magnitude that gives a level (0: not known); a form
// may use them to save work.
using DctQuantizeInterFn = void (*)(std::int16_t* levels, std::int16_t* block,
                                    const std::int16_t* inter_recip, const std::int16_t* dead_zone,
                                    int abs_sum, int zero_below);
// Two blocks at once: each gets exactly the levels the one-block step gives it (the inter form
// with its own abs_sum, the shared zero_below). Both blocks are scratch afterwards.
using DctQuantizeInterPairFn = void (*)(std::int16_t* levels_a, std::int16_t* block_a,
                                        int abs_sum_a, std::int16_t* levels_b,
                                        std::int16_t* block_b, int abs_sum_b,
                                        const std::int16_t* inter_recip,
                                        const std::int16_t* dead_zone, int zero_below);
using DctQuantizeIntraPairFn = void (*)(std::int16_t* levels_a, std::int16_t* block_a,
                                        std::int16_t* levels_b, std::int16_t* block_b,
                                        const std::int16_t* intra_recip);
// Dequantisation, inverse transform and clamped store of one coded block (inter: added to the
// prediction), with exactly the result of the separate steps.
using ReconstructInterFn = void (*)(std::uint8_t* dst, int stride, const std::int16_t* levels,
                                    const std::int16_t* prediction, int quantizer);
using ReconstructIntraFn = void (*)(std::uint8_t* dst, int stride, const std::int16_t* levels,
                                    int quantizer);
using ReconstructInterPairFn = void (*)(std::uint8_t* dst_a, std::uint8_t* dst_b, int stride,
                                        const std::int16_t* levels_a, const std::int16_t* levels_b,
                                        const std::int16_t* prediction_a,
                                        const std::int16_t* prediction_b, int quantizer);
using ReconstructIntraPairFn = void (*)(std::uint8_t* dst_a, std::uint8_t* dst_b, int stride,
                                        const std::int16_t* levels_a, const std::int16_t* levels_b,
                                        int quantizer);
// Sums over a block of 64 int16: of |v|, of v * v (exact below kSquareSumAbsSumBound).
using BlockSumFn = int (*)(const std::int16_t* block);
// Sum over 8 x 8 pixels of |cur - ref|.
using PixelAbsDifferenceFn = int (*)(const std::uint8_t* cur, const std::uint8_t* ref,
                                     int cur_stride, int ref_stride);
// PredictBlockFn that also returns the residual's sum of squares.
using PredictBlockSquaresFn = int (*)(std::int16_t* residual, std::int16_t* prediction,
                                      const std::uint8_t* cur, const std::uint8_t* ref,
                                      int cur_stride, int ref_stride);
// The sum of |cur - ref| over a full-pel 8 x 8 block; at or above limit also the prediction,
// residual and the sum of squares in *squares.
using PredictBlockFromLimitFn = int (*)(std::int16_t* residual, std::int16_t* prediction,
                                        const std::uint8_t* cur, const std::uint8_t* ref,
                                        int cur_stride, int ref_stride, int limit, int* squares);
// A macroblock against the reference at the same place: four 8 x 8 SADs and the pixel sum.
using ZeroVectorSadsFn = std::int32_t (*)(const std::uint8_t* cur, const std::uint8_t* ref,
                                          int cur_stride, int ref_stride, int* sums);
// The same read giving the four luma residuals, predictions and sums (encoder_simd.h).
using ZeroVectorResidualsFn = std::int32_t (*)(const std::uint8_t* cur, const std::uint8_t* ref,
                                               int cur_stride, int ref_stride,
                                               ZeroVectorBlocks& out);
// Sum over 16 x 16 pixels of |pixel - mean|, the mean given.
using DeviationFromMeanFn = std::int32_t (*)(const std::uint8_t* pixels, int stride, int mean);
// The largest Hadamard tile energy of a residual block (wht_tile_bound.h).
using MaxWhtTileEnergyFn = std::uint32_t (*)(const std::int16_t* block);
// dst = clamp(prediction + offset, 0, 255) over 8 x 8.
using AddOffsetClampedFn = void (*)(std::uint8_t* dst, const std::int16_t* prediction, int offset,
                                    int stride);
// TCOEF events of one block (macroblock_syntax.h: WriteBlockCoefficients): 1 written, 0 nothing to
// write, -1 when a level lies outside -127..127 (the plain writer then decides).
using WriteBlockCoefficientsFn = int (*)(BitWriter& w, const std::int16_t* levels,
                                         int first_position);
// The six blocks of a macroblock into an open burst; returns how many blocks it put (the rest are
// written code by code).
using PutMacroblockBlocksFn = int (*)(BitWriter::Burst& burst, const std::int16_t* levels, int cbp,
                                      bool intra);
// Half-pel averages of an 8 x 8 block (motion_comp.h).
using AverageBlockFn = void (*)(std::uint8_t* dst, const std::uint8_t* src, int dst_stride,
                                int src_stride, int rounding);
// A 16 x 16 prediction at whole-pel position plus the half-pel flags, rounding type 0.
using PredictBlock16Fn = void (*)(std::uint8_t* dst, int dst_stride, const std::uint8_t* src,
                                  int src_stride, bool half_x, bool half_y);

struct KernelTable {
  KernelLevel level;

  // Pixel blocks.
  FetchBlockFn fetch_block;
  StoreBlockFn store_block;
  StoreBlockFn add_block;
  AddResidualFn add_residual;
  AddOffsetClampedFn add_offset_clamped;

  // Quantisation and transforms.
  QuantizeIntraFn quantize_intra;
  QuantizeInterFn quantize_inter;
  DequantizeFn dequantize_intra;
  DequantizeFn dequantize_inter;
  TransformFn inverse_dct;  // the decoder's and the encoder's reconstruction's
  TransformFn forward_dct;
  DctQuantizeIntraFn dct_quantize_intra;
  DctQuantizeInterFn dct_quantize_inter;
  CodedBlockPatternFn coded_block_pattern_intra;
  CodedBlockPatternFn coded_block_pattern_inter;

  // Motion search and the intra decision.
  SadFullFn sad_full;
  SadHalfFn sad_half_x;
  SadHalfFn sad_half_y;
  SadHalfFn sad_half_xy;
  MacroblockDeviationFn macroblock_deviation;
  DeviationFromMeanFn deviation_from_mean;
  ZeroVectorSadsFn zero_vector_sads;

  // The encoder's prediction and the tests that spare transforms of blocks that code nothing.
  PredictBlockFn predict_block;
  PredictBlockHalfFn predict_block_half_x;
  PredictBlockHalfFn predict_block_half_y;
  PredictBlockHalfFn predict_block_half_xy;
  PredictBlockSquaresFn predict_block_squares;
  BlockSumFn residual_abs_sum;
  BlockSumFn residual_square_sum;
  PixelAbsDifferenceFn pixel_abs_difference;
  // Nullable: then pixel_abs_difference and predict_block_squares.
  PredictBlockFromLimitFn predict_block_from_limit;
  // Nullable: then zero_vector_sads and predict_block_squares per block.
  ZeroVectorResidualsFn zero_vector_residuals;
  // Nullable: the transform itself settles such blocks (the AVX2 one tells a block without levels
  // at less cost than the tiles).
  MaxWhtTileEnergyFn max_wht_tile_energy;

  // Fused reconstruction. Nullable: then dequantize_*, inverse_dct and store_block/add_residual.
  ReconstructIntraFn reconstruct_intra;
  ReconstructInterFn reconstruct_inter;

  // Two blocks at once. With paired_blocks set the encoder transforms and reconstructs a
  // macroblock's blocks in pairs through these four slots (all non-null then); without, they are
  // null and never called.
  bool paired_blocks;
  DctQuantizeIntraPairFn dct_quantize_intra_pair;
  DctQuantizeInterPairFn dct_quantize_inter_pair;
  ReconstructIntraPairFn reconstruct_intra_pair;
  ReconstructInterPairFn reconstruct_inter_pair;

  // Coefficient writers. Nullable: then the plain block writer / code by code.
  WriteBlockCoefficientsFn write_block_coefficients;
  PutMacroblockBlocksFn put_macroblock_blocks;

  // Motion compensation of the decoder.
  AverageBlockFn average_block_half_x;
  AverageBlockFn average_block_half_y;
  AverageBlockFn average_block_half_xy;
  PredictBlock16Fn predict_block_16;  // nullable: then four 8 x 8 predictions
};

// The table of one level. Call only for a level the processor runs (ActiveKernels() picks one).
const KernelTable& KernelsFor(KernelLevel level);
// The table of the highest level the processor and the ceiling allow now: the one place the level
// is chosen. An encoder takes it at set-up, the decoder at every picture.
const KernelTable& ActiveKernels();

}  // namespace halv::codec
