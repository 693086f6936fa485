// One macroblock of the encoder: the intra/inter decision (the zero vector or the motion search),
// the transform and quantisation of its blocks (with the tests that spare a block that codes
// nothing), its syntax, and its reconstruction.
#include <algorithm>
#include <cstdlib>

#include "codec/encoder_context.h"
#include "codec/encoder_simd.h"
#include "codec/inter_block_kernels.h"
#include "codec/macroblock_syntax.h"
#include "codec/motion_comp.h"
#include "codec/motion_search.h"

namespace halv::codec {
namespace {

struct NeighbourVectors {
  MotionVector left, above, above_right;
};

// The coded neighbours' vectors in this picture, (0, 0) where a neighbour lies outside it.
NeighbourVectors NeighbourVectorsOf(const EncoderContext& ctx, int column, int row) {
  const MotionVector* slots = ctx.vectors.data();
  const int cols = ctx.mb_columns;
  const MotionVector zero{0, 0};
  NeighbourVectors n{zero, zero, zero};
  if (column > 0) n.left = slots[row * cols + column - 1];
  if (row > 0) {
    n.above = slots[(row - 1) * cols + column];
    if (column + 1 < cols) n.above_right = slots[(row - 1) * cols + column + 1];
  }
  return n;
}

// Median predictor of the current macroblock's vector from its left, above and above-right
// neighbours in this picture (intra and not-coded macroblocks hold (0, 0)); the neighbours outside
// the picture count as (0, 0), which gives H.263's rules for the first and last column.
MotionVector PredictMotionVector(const NeighbourVectors& n, int row, int columns) {
  if (row == 0) return n.left;
  if (columns == 1) return {0, 0};
  const auto median = [](int a, int b, int c) {
    return static_cast<std::int16_t>(std::max(std::min(a, b), std::min(std::max(a, b), c)));
  };
  return {median(n.left.x, n.above.x, n.above_right.x),
          median(n.left.y, n.above.y, n.above_right.y)};
}

// Where the six blocks (Y0 Y1 Y2 Y3 U V) of macroblock (column, row) lie, once per macroblock.
void PlaceMacroblock(EncoderContext& ctx, const PlanarFrame& input, int column, int row) {
  const PlanarFrame& rec = ctx.reconstruction->planes;
  const PlanarFrame& ref = ctx.reference->planes;
  for (int k = 0; k < 4; ++k) {
    const int x = 16 * column + 8 * (k & 1);
    const int y = 16 * row + 8 * (k >> 1);
    const std::ptrdiff_t in = static_cast<std::ptrdiff_t>(y) * input.stride + x;
    const std::ptrdiff_t fr = static_cast<std::ptrdiff_t>(y) * rec.stride + x;
    ctx.places[k] = {input.y + in, input.stride, rec.y + fr, ref.y + fr, rec.stride};
  }
  const int in_stride = input.stride / 2;
  const int fr_stride = rec.stride / 2;
  const std::ptrdiff_t in = static_cast<std::ptrdiff_t>(8 * row) * in_stride + 8 * column;
  const std::ptrdiff_t fr = static_cast<std::ptrdiff_t>(8 * row) * fr_stride + 8 * column;
  ctx.places[4] = {input.u + in, in_stride, rec.u + fr, ref.u + fr, fr_stride};
  ctx.places[5] = {input.v + in, in_stride, rec.v + fr, ref.v + fr, fr_stride};
}

// The places of the macroblock right of the one placed last: the same rows, 16 luma and 8 chroma
// pixels further on. Macroblocks are coded in raster order and each row starts with a full
// PlaceMacroblock, so stepping is exact.
void PlaceNextMacroblock(EncoderContext& ctx) {
  for (int k = 0; k < 6; ++k) {
    const int step = k < 4 ? 16 : 8;
    EncoderContext::Place& place = ctx.places[k];
    place.current += step;
    place.reconstructed += step;
    place.reference += step;
  }
}

// A hint that the line holding p is read soon. As an asm statement with side effects: the compiler
// takes a function whose only effect is __builtin_prefetch for one without effects and drops its

template <bool kPaired>
void TransformIntraMacroblock(EncoderContext& ctx) {
  const KernelTable& k = *ctx.kernels;
  if constexpr (kPaired) {
    std::int16_t* blocks = ctx.pair_scratch.data();
    for (int b = 0; b < 6; ++b)
      k.fetch_block(blocks + b * 64, ctx.places[b].current, ctx.places[b].current_stride);
    std::int16_t* levels = ctx.levels.data();
    for (int b = 0; b < 6; b += 2)
      k.dct_quantize_intra_pair(levels + b * 64, blocks + b * 64, levels + (b + 1) * 64,
                                blocks + (b + 1) * 64, ctx.tables.intra_recip);
    return;
  }
  std::int16_t* scratch = ctx.scratch.data();
  for (int b = 0; b < 6; ++b) {
    const EncoderContext::Place& place = ctx.places[b];
    k.fetch_block(scratch, place.current, place.current_stride);
    k.dct_quantize_intra(ctx.levels.data() + b * 64, scratch, ctx.tables.intra_recip);
  }
}

// True when `residual` provably quantises to nothing; abs_sum is its sum of magnitudes, at least
// the zero-level sum limit (the callers test that first, most often before the residual exists),
// squares its sum of squares where the prediction gave it (-1 otherwise). The cheapest tests go
// first; the Hadamard tiles only where they can succeed.
bool ResidualQuantisesToZero(const EncoderContext& ctx, const std::int16_t* residual, int abs_sum,
                             int squares) {
  if (abs_sum >= kSquareSumAbsSumBound) return false;
  if (squares < 0) squares = ctx.kernels->residual_square_sum(residual);
  if (squares < ctx.zero_level_square_limit) return true;
  // The largest tile holds at least 4 Q, and for a spread-out residual about 16 Q (a quarter of
  // the energy lies in the 4 x 4 tile); beyond that the tiles would rarely settle the block and
  // only cost time. Without the tiles (null) the transform settles such blocks itself.
  if (ctx.kernels->max_wht_tile_energy == nullptr ||
      16 * static_cast<std::uint64_t>(squares) >= ctx.zero_level_tile_limit)
    return false;
  return ctx.kernels->max_wht_tile_energy(residual) < ctx.zero_level_tile_limit;
}

// Which blocks of the inter macroblock being coded got levels (the coded block pattern, bit 5 - k
// for block k) and which of those hold the DC alone.
struct InterPattern {
  int coded = 0;
  int dc_only = 0;
};

// Inter blocks of one macroblock waiting for the pair transform, in the order they came.
struct PendingResiduals {
  int count = 0;
  int blocks[6] = {};
  std::int16_t* residuals[6] = {};
  int abs_sums[6] = {};
};

// Notes in the pattern what block b's levels hold.
inline void NoteLevels(const EncoderContext& ctx, int b, InterPattern& pattern) {
  const int kinds = LevelKindsSse2(ctx.levels.data() + b * 64);
  const int has_levels = kinds & kBlockHasLevels;
  pattern.coded |= has_levels << (5 - b);
  pattern.dc_only |= (has_levels & (kinds >> 1)) << (5 - b);
}

// Transforms and quantises block b's residual unless it provably codes nothing, and notes what the
// levels hold. abs_sum: the residual's sum of magnitudes, at least the zero-level sum limit;
// squares: its sum of squares, -1 if not known. With kPaired the block only joins `pending` (its
// residual must then stay in place until FlushPending). The one-block form is built apart so the
// tables without pair forms carry no test for them per block.
template <bool kPaired = false>
inline void CodeInterResidual(EncoderContext& ctx, int b, std::int16_t* residual, int abs_sum,
                              int squares, InterPattern& pattern,
                              PendingResiduals* pending = nullptr) {
  if (ResidualQuantisesToZero(ctx, residual, abs_sum, squares)) return;
  if constexpr (kPaired) {
    const int i = pending->count++;
    pending->blocks[i] = b;
    pending->residuals[i] = residual;
    pending->abs_sums[i] = abs_sum;
    return;
  }
  const KernelTable& k = *ctx.kernels;
  std::int16_t* levels = ctx.levels.data() + b * 64;
  k.dct_quantize_inter(levels, residual, ctx.tables.inter_recip, ctx.tables.dead_zone, abs_sum,
                       ctx.first_level_magnitude);
  NoteLevels(ctx, b, pattern);
}

// The queued blocks two at a time, a last odd one alone.
void FlushPending(EncoderContext& ctx, const PendingResiduals& pending, InterPattern& pattern) {
  const KernelTable& k = *ctx.kernels;
  std::int16_t* levels = ctx.levels.data();
  int i = 0;
  for (; i + 1 < pending.count; i += 2) {
    const int a = pending.blocks[i];
    const int b = pending.blocks[i + 1];
    k.dct_quantize_inter_pair(levels + a * 64, pending.residuals[i], pending.abs_sums[i],
                              levels + b * 64, pending.residuals[i + 1], pending.abs_sums[i + 1],
                              ctx.tables.inter_recip, ctx.tables.dead_zone,
                              ctx.first_level_magnitude);
  }
  if (i < pending.count)
    k.dct_quantize_inter(levels + pending.blocks[i] * 64, pending.residuals[i],
                         ctx.tables.inter_recip, ctx.tables.dead_zone, pending.abs_sums[i],
                         ctx.first_level_magnitude);
  for (int j = 0; j < pending.count; ++j) NoteLevels(ctx, pending.blocks[j], pattern);
}

// Where block b's residual is made: its own place while blocks wait for pairs, else the scratch.
template <bool kPaired>
inline std::int16_t* ResidualScratch(EncoderContext& ctx, int b) {
  return kPaired ? ctx.pair_scratch.data() + b * 64 : ctx.scratch.data();
}

// Block b predicted at full pel from ref. At full pel the residual's size comes straight from the
// pixels, so a block that codes nothing needs no residual block at all.
template <bool kPaired = false>
inline void CodeFullPelBlock(EncoderContext& ctx, int b, const std::uint8_t* ref,
                             InterPattern& pattern, PendingResiduals* pending = nullptr) {
  const EncoderContext::Place& place = ctx.places[b];
  std::int16_t* scratch = ResidualScratch<kPaired>(ctx, b);
  std::int16_t* prediction = ctx.predictions.data() + b * 64;
  int squares = -1;
  int abs_sum;
  if (ctx.kernels->predict_block_from_limit != nullptr) {
    abs_sum = ctx.kernels->predict_block_from_limit(scratch, prediction, place.current, ref,
                                                    place.current_stride, place.frame_stride,
                                                    ctx.zero_level_sum_limit, &squares);
    if (abs_sum < ctx.zero_level_sum_limit) return;
  } else {
    abs_sum = ctx.kernels->pixel_abs_difference(place.current, ref, place.current_stride,
                                                place.frame_stride);
    if (abs_sum < ctx.zero_level_sum_limit) return;
    squares = ctx.kernels->predict_block_squares(scratch, prediction, place.current, ref,
                                                 place.current_stride, place.frame_stride);
  }
  CodeInterResidual<kPaired>(ctx, b, scratch, abs_sum, squares, pattern, pending);
}

// The macroblock at the zero vector, with what the caller has already of its four luma blocks:
// their sums of |current - reference| and, where its residuals are non-null, their residuals,
// sums of squares and predictions (in place in ctx.predictions). Every block's prediction is the
// reference at its own place. Only the blocks the pattern names get their levels written: the
// writer and the reconstruction read no others. kPaired: the table has the pair transform.
template <bool kPaired>
InterPattern TransformZeroVectorMacroblock(EncoderContext& ctx, const ZeroVectorBlocks& luma) {
  InterPattern pattern;
  for (int b = 0; b < 6; ++b) ctx.inter_blocks[b] = {ctx.places[b].reference, true};
  PendingResiduals queue;
  PendingResiduals* pending = kPaired ? &queue : nullptr;
  const int limit = ctx.zero_level_sum_limit;
  for (int b = 0; b < 4; ++b) {
    const int abs_sum = luma.abs_sums[b];
    if (abs_sum < limit) continue;
    if (luma.residuals != nullptr) {
      CodeInterResidual<kPaired>(ctx, b, luma.residuals + b * 64, abs_sum, luma.squares[b], pattern,
                                 pending);
      continue;
    }
    const EncoderContext::Place& place = ctx.places[b];
    std::int16_t* scratch = ResidualScratch<kPaired>(ctx, b);
    const int squares = ctx.kernels->predict_block_squares(
        scratch, ctx.predictions.data() + b * 64, place.current, place.reference,
        place.current_stride, place.frame_stride);
    CodeInterResidual<kPaired>(ctx, b, scratch, abs_sum, squares, pattern, pending);
  }
  CodeFullPelBlock<kPaired>(ctx, 4, ctx.places[4].reference, pattern, pending);
  CodeFullPelBlock<kPaired>(ctx, 5, ctx.places[5].reference, pattern, pending);
  if constexpr (kPaired) FlushPending(ctx, queue, pattern);
  return pattern;
}

// The macroblock predicted with vector mv (half pels).
InterPattern TransformInterMacroblock(EncoderContext& ctx, MotionVector mv) {
  const KernelTable& k = *ctx.kernels;
  std::int16_t* scratch = ctx.scratch.data();
  InterPattern pattern;
  for (int b = 0; b < 6; ++b) {
    const EncoderContext::Place& place = ctx.places[b];
    EncoderContext::InterBlock& block = ctx.inter_blocks[b];
    int dx, dy;
    bool half_x, half_y;
    if (b < 4) {
      // Arithmetic shifts: -1 half-pel is one pixel left plus a half pel.
      dx = mv.x >> 1;
      dy = mv.y >> 1;
      half_x = (mv.x & 1) != 0;
      half_y = (mv.y & 1) != 0;
    } else {
      // The chroma vector is the luma vector halved, quarter positions taken as half.
      dx = mv.x >> 2;
      dy = mv.y >> 2;
      half_x = (mv.x & 3) != 0;
      half_y = (mv.y & 3) != 0;
    }
    const std::uint8_t* ref =
        place.reference + static_cast<std::ptrdiff_t>(dy) * place.frame_stride + dx;
    block.reference = ref;
    block.full_pel = !half_x && !half_y;
    if (block.full_pel) {
      CodeFullPelBlock(ctx, b, ref, pattern);
      continue;
    }
    std::int16_t* prediction = ctx.predictions.data() + b * 64;
    if (half_x && half_y)
      k.predict_block_half_xy(scratch, prediction, place.current, ref, place.current_stride,
                              place.frame_stride, 0);
    else if (half_x)
      k.predict_block_half_x(scratch, prediction, place.current, ref, place.current_stride,
                             place.frame_stride, 0);
    else
      k.predict_block_half_y(scratch, prediction, place.current, ref, place.current_stride,
                             place.frame_stride, 0);
    const int abs_sum = ctx.kernels->residual_abs_sum(scratch);
    if (abs_sum >= ctx.zero_level_sum_limit)
      CodeInterResidual(ctx, b, scratch, abs_sum, -1, pattern);
  }
  return pattern;
}

void EncodeIntraMacroblock(EncoderContext& ctx, int cbp) {
  WriteIntraMacroblock(*ctx.kernels, ctx.writer, !ctx.intra_picture, cbp, ctx.levels.data());
}

void EncodeInterMacroblock(EncoderContext& ctx, int cbp, MotionVector mv, MotionVector predictor) {
  WriteInterMacroblock(*ctx.kernels, ctx.writer, cbp, mv.x - predictor.x, mv.y - predictor.y,
                       ctx.levels.data());
}

template <bool kPaired>
void ReconstructIntraBlocks(EncoderContext& ctx) {
  const KernelTable& k = *ctx.kernels;
  const bool fused = k.reconstruct_intra != nullptr;
  std::int16_t* scratch = ctx.scratch.data();
  if constexpr (kPaired) {
    // Y0 Y1, Y2 Y3 and U V each share their plane's row step.
    for (int b = 0; b < 6; b += 2) {
      const EncoderContext::Place& a = ctx.places[b];
      const EncoderContext::Place& other = ctx.places[b + 1];
      const std::int16_t* levels = ctx.levels.data() + b * 64;
      if (a.frame_stride == other.frame_stride) {
        k.reconstruct_intra_pair(a.reconstructed, other.reconstructed, a.frame_stride, levels,
                                 levels + 64, ctx.quantizer);
      } else {
        k.reconstruct_intra(a.reconstructed, a.frame_stride, levels, ctx.quantizer);
        k.reconstruct_intra(other.reconstructed, other.frame_stride, levels + 64, ctx.quantizer);
      }
    }
    return;
  }
  for (int b = 0; b < 6; ++b) {
    const EncoderContext::Place& place = ctx.places[b];
    const std::int16_t* levels = ctx.levels.data() + b * 64;
    if (fused) {
      k.reconstruct_intra(place.reconstructed, place.frame_stride, levels, ctx.quantizer);
      continue;
    }
    k.dequantize_intra(scratch, levels, ctx.quantizer);
    k.inverse_dct(scratch);
    k.store_block(place.reconstructed, scratch, place.frame_stride);
  }
}

// The fused inter reconstruction of the blocks listed (coded, more than a DC), two at a time
// where two share a row step.
void ReconstructInterPairs(EncoderContext& ctx, const int* blocks, int count) {
  const KernelTable& k = *ctx.kernels;
  int i = 0;
  while (i < count) {
    const EncoderContext::Place& a = ctx.places[blocks[i]];
    const std::int16_t* levels_a = ctx.levels.data() + blocks[i] * 64;
    const std::int16_t* prediction_a = ctx.predictions.data() + blocks[i] * 64;
    if (i + 1 < count && ctx.places[blocks[i + 1]].frame_stride == a.frame_stride) {
      const int other = blocks[i + 1];
      k.reconstruct_inter_pair(a.reconstructed, ctx.places[other].reconstructed, a.frame_stride,
                               levels_a, ctx.levels.data() + other * 64, prediction_a,
                               ctx.predictions.data() + other * 64, ctx.quantizer);
      i += 2;
      continue;
    }
    k.reconstruct_inter(a.reconstructed, a.frame_stride, levels_a, prediction_a, ctx.quantizer);
    ++i;
  }
}

// kPaired: with the AVX-512 table, whose fused step takes two blocks at once.
template <bool kPaired>
void ReconstructInterBlocks(EncoderContext& ctx, int cbp) {
  const KernelTable& k = *ctx.kernels;
  const bool fused = k.reconstruct_inter != nullptr;
  std::int16_t* scratch = ctx.scratch.data();
  int waiting[6];
  int waiting_count = 0;
  int first = 0;
  if ((cbp & 0x3C) == 0 && ctx.inter_blocks[0].full_pel) {
    // The four luma blocks share the vector: without levels they are one 16 x 16 copy.
    CopyBlock16x16(ctx.places[0].reconstructed, ctx.inter_blocks[0].reference,
                   ctx.places[0].frame_stride, ctx.places[0].frame_stride);
    first = 4;
  }
  for (int b = first; b < 6; ++b) {
    const EncoderContext::Place& place = ctx.places[b];
    const EncoderContext::InterBlock& block = ctx.inter_blocks[b];
    const std::int16_t* prediction = ctx.predictions.data() + b * 64;
    const std::int16_t* levels = ctx.levels.data() + b * 64;
    if (cbp & (1 << (5 - b))) {
      if (ctx.dc_only_blocks & (1 << (5 - b))) {
        // The inverse transform of a lone DC is one value everywhere.
        ctx.kernels->add_offset_clamped(place.reconstructed, prediction,
                                        InterDcOnlyOffset(levels[0], ctx.quantizer),
                                        place.frame_stride);
        continue;
      }
      if constexpr (kPaired) {
        waiting[waiting_count++] = b;
        continue;
      }
      if (fused) {
        k.reconstruct_inter(place.reconstructed, place.frame_stride, levels, prediction,
                            ctx.quantizer);
        continue;
      }
      k.dequantize_inter(scratch, levels, ctx.quantizer);
      k.inverse_dct(scratch);
      k.add_residual(place.reconstructed, scratch, prediction, place.frame_stride);
    } else if (block.full_pel) {
      // A block without levels adds nothing: its prediction is the picture.
      CopyBlock8x8(place.reconstructed, block.reference, place.frame_stride, place.frame_stride);
    } else {
      k.store_block(place.reconstructed, prediction, place.frame_stride);
    }
  }
  if constexpr (kPaired) ReconstructInterPairs(ctx, waiting, waiting_count);
}

// kPaired: the table has the pair forms (paired_blocks); chosen once per picture, so the tables
// without them run the one-block steps with no test per block.
}  // namespace

template <bool kPaired>
void CodeMacroblock(EncoderContext& ctx, const PlanarFrame& input, int column, int row) {
  MotionVector& slot = ctx.vectors[static_cast<std::size_t>(row * ctx.mb_columns + column)];
  bool intra = ctx.intra_picture;
  MotionVector mv{0, 0};
  MotionVector predictor{0, 0};
  ZeroVectorBlocks zero_vector{};
  const ZeroVectorBlocks* luma = nullptr;
  if (column == 0)
    PlaceMacroblock(ctx, input, column, row);
  else
    PlaceNextMacroblock(ctx);
  // With the zero vector alone every vector of the picture, and so their median, is (0, 0).
  if (!intra && ctx.motion_search != kMotionSearchZero)
    predictor = PredictMotionVector(NeighbourVectorsOf(ctx, column, row), row, ctx.mb_columns);
  if (!intra && ctx.motion_search == kMotionSearchZero) {
    // The zero vector alone: the macroblock's SAD is the sum of its four blocks' sums, which
    // the transform step reuses to pass over blocks that code nothing. Intra as the search
    // decides it: SAD at least the deviation plus the bias.
    const EncoderContext::Place& top_left = ctx.places[0];
    // One read of the luma gives the SADs and the pixel sum; the deviation's second pass then
    // finds the rows in the cache, and is needed only when the SAD could reach the bias.
    // Where the table has zero_vector_residuals the same read also gives the four luma residuals,
    // predictions and sums of squares; made even for a macroblock that turns out intra, as most are
    // inter.
    int pixel_sum;
    if (ctx.kernels->zero_vector_residuals != nullptr) {
      zero_vector.residuals = ctx.residuals.data();
      zero_vector.predictions = ctx.predictions.data();
      pixel_sum = ctx.kernels->zero_vector_residuals(top_left.current, top_left.reference,
                                                     top_left.current_stride, top_left.frame_stride,
                                                     zero_vector);
    } else {
      pixel_sum = ctx.kernels->zero_vector_sads(top_left.current, top_left.reference,
                                                top_left.current_stride, top_left.frame_stride,
                                                zero_vector.abs_sums);
    }
    const int* sums = zero_vector.abs_sums;
    const int sad = sums[0] + sums[1] + sums[2] + sums[3];
    const int mean = pixel_sum / 256;
    // Over each block the sum of |pixel - mean| is at least |block sum - 64 mean|: with the
    // block sums at hand, most inter macroblocks are told without the deviation's pass.
    int deviation_bound = 0;
    if (ctx.kernels->zero_vector_residuals != nullptr)
      for (const int block_sum : zero_vector.pixel_sums)
        deviation_bound += std::abs(block_sum - 64 * mean);
    intra =
        sad >= kIntraBias && sad >= deviation_bound + kIntraBias &&
        sad >= ctx.kernels->deviation_from_mean(top_left.current, top_left.current_stride, mean) +
                   kIntraBias;
    luma = &zero_vector;
  } else if (!intra) {
    MotionSearchInput in;
    in.current = input.y;
    in.reference = ctx.reference->planes.y;
    in.current_stride = input.stride;
    in.reference_stride = ctx.reference->planes.stride;
    in.width = ctx.width;
    in.height = ctx.height;
    in.column = column;
    in.row = row;
    in.mode = ctx.motion_search;
    int mvx = 0;
    int mvy = 0;
    const int decision = EstimateMotion(in, *ctx.kernels, &mvx, &mvy);
    // Anything but a clean inter answer is coded intra, which needs no reference.
    intra = decision != 0 || mvx < -15 || mvx > 15 || mvy < -15 || mvy > 15;
    if (!intra) mv = {static_cast<std::int16_t>(mvx), static_cast<std::int16_t>(mvy)};
  }

  if (intra) {
    TransformIntraMacroblock<kPaired>(ctx);
    const int cbp = ctx.kernels->coded_block_pattern_intra(ctx.levels.data());
    EncodeIntraMacroblock(ctx, cbp);
    slot = {0, 0};
    if (ctx.reconstruct) ReconstructIntraBlocks<kPaired>(ctx);
    return;
  }

  const InterPattern pattern = luma != nullptr ? TransformZeroVectorMacroblock<kPaired>(ctx, *luma)
                                               : TransformInterMacroblock(ctx, mv);
  const int cbp = pattern.coded;
  ctx.dc_only_blocks = pattern.dc_only;
  if (mv.x == 0 && mv.y == 0 && cbp == 0)
    WriteNotCodedMacroblock(ctx.writer);
  else
    EncodeInterMacroblock(ctx, cbp, mv, predictor);
  slot = mv;
  if (ctx.reconstruct) ReconstructInterBlocks<kPaired>(ctx, cbp);
}

template void CodeMacroblock<false>(EncoderContext& ctx, const PlanarFrame& input, int column,
                                    int row);
template void CodeMacroblock<true>(EncoderContext& ctx, const PlanarFrame& input, int column,
                                   int row);

}  // namespace halv::codec
