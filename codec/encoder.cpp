// The encoder's set-up, its entry points and the picture loop; each macroblock is coded in
// encoder_macroblock.cpp.
#include "codec/encoder.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <span>

#include "codec/encoder_context.h"
#include "codec/encoder_simd.h"
#include "codec/kernels.h"
#include "codec/motion_search.h"
#include "codec/picture_header.h"
#include "codec/quantize.h"
#include "codec/wht_tile_bound.h"

namespace halv::codec {
namespace {

constexpr int kMinQuantizer = 2;
constexpr int kMaxQuantizer = 31;

// Worst case of one macroblock in bits: an inter macroblock with COD, the longest MCBPC and CBPY,
// two longest MVD codes and six blocks of 64 escaped coefficients (22 bits each).
constexpr std::size_t kWorstMacroblockBits = 1 + 9 + 6 + 2 * 13 + 6 * 64 * 22;

bool AllocateFrame(Frame& frame, int width, int height) {
  const std::size_t luma_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (!frame.area.Allocate(luma_bytes * 3 / 2)) return false;
  frame.planes.y = frame.area.data();
  frame.planes.u = frame.planes.y + luma_bytes;
  frame.planes.v = frame.planes.u + luma_bytes / 4;
  frame.planes.stride = width;
  return true;
}

int ClampQuantizer(int q) { return std::clamp(q, kMinQuantizer, kMaxQuantizer); }

int EffectiveInterval(int interval) { return interval < 1 ? 1 : interval; }

void TakeSettings(EncoderContext& ctx, const EncoderParams& params) {
  const int q = ClampQuantizer(params.quantizer);
  if (q != ctx.quantizer) {
    ctx.quantizer = q;
    MakeQuantizerTables(q, &ctx.tables);
    ctx.zero_level_sum_limit = InterZeroLevelSumLimit(ctx.tables);
    ctx.first_level_magnitude = InterFirstNonZeroMagnitude(ctx.tables);
    ctx.zero_level_square_limit = InterZeroLevelSquareLimit(ctx.tables);
    ctx.zero_level_tile_limit = InterZeroLevelTileLimit(ctx.tables);
  }
  ctx.interval = params.key_frame_interval;
  const int mode = params.motion_search;
  ctx.motion_search =
      (mode >= kMotionSearchZero && mode <= kMotionSearchFull) ? mode : kMotionSearchZero;
}

void ChoosePictureType(EncoderContext& ctx) {
  const int n = EffectiveInterval(ctx.interval);
  // A picture can only be predicted from a reference the decoder also holds.
  if (!ctx.reference_valid) ctx.position = 0;
  if (ctx.all_intra) {
    ctx.intra_picture = true;
    ctx.reconstruct = false;
    return;
  }
  ctx.intra_picture = ctx.position % n == 0;
  // The next picture is intra by the period: nothing will read this reconstruction.
  ctx.reconstruct = (ctx.position + 1) % n != 0;
}

// calls.
inline void PrefetchLine(const std::uint8_t* p) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetcht0 %0" : : "m"(*p));
#else
  __builtin_prefetch(p);
#endif
}

// Asks for the lines of the input picture that the macroblock kPrefetchAhead places further on in
// raster order reads first. The caller's picture is mostly out of the cache, and its rows lie a
// whole row step apart, too many streams at once for the hardware prefetcher: without this each
// macroblock waits for its first reads. The reference was written by the previous picture and is
// near enough already (asking for it too measured slower). Two places ahead measured best of 1-4.
constexpr int kPrefetchAhead = 2;

void PrefetchAhead(const EncoderContext& ctx, const PlanarFrame& input, int column, int row) {
  column += kPrefetchAhead;
  if (column >= ctx.mb_columns) {
    column -= ctx.mb_columns;
    if (++row >= ctx.mb_rows || column >= ctx.mb_columns) return;
  }
  // The last pixel of each row: the line of its first pixel is the same one or was asked for
  // by the macroblock before.
  const std::uint8_t* luma =
      input.y + static_cast<std::ptrdiff_t>(16 * row) * input.stride + 16 * column + 15;
  for (int r = 0; r < 16; ++r, luma += input.stride) PrefetchLine(luma);
  const int chroma_stride = input.stride / 2;
  const std::ptrdiff_t chroma =
      static_cast<std::ptrdiff_t>(8 * row) * chroma_stride + 8 * column + 7;
  for (int r = 0; r < 8; ++r) {
    PrefetchLine(input.u + chroma + r * chroma_stride);
    PrefetchLine(input.v + chroma + r * chroma_stride);
  }
}

bool AllocateEncoderBuffers(EncoderContext& ctx) {
  const auto macroblocks =
      static_cast<std::size_t>(ctx.mb_columns) * static_cast<std::size_t>(ctx.mb_rows);
  return ctx.scratch.Allocate(64) && ctx.pair_scratch.Allocate(6 * 64) &&
         ctx.levels.Allocate(6 * 64) && ctx.predictions.Allocate(6 * 64) &&
         ctx.residuals.Allocate(4 * 64) && ctx.vectors.Allocate(macroblocks) &&
         AllocateFrame(ctx.frames[0], ctx.width, ctx.height) &&
         AllocateFrame(ctx.frames[1], ctx.width, ctx.height);
}

bool InputCoversPicture(const PlanarFrame* input, int width) {
  return input != nullptr && input->y != nullptr && input->u != nullptr && input->v != nullptr &&
         input->stride >= width;
}

}  // namespace

std::size_t EncoderOutputBound(int width, int height) {
  if (!IsCodablePictureSize(width, height)) return 0;
  const std::size_t macroblocks =
      static_cast<std::size_t>(width / 16) * static_cast<std::size_t>(height / 16);
  const std::size_t bits =
      static_cast<std::size_t>(kCustomHeaderBits) + macroblocks * kWorstMacroblockBits;
  return (bits + 7) / 8;
}

int QuantizerFromQuality(double quality) {
  if (!(quality >= 0.0 && quality <= 1.0))  // also refuses NaN
    return -1;
  return static_cast<int>(std::trunc(13.0 - 11.0 * quality));
}

double QualityFromQuantizer(int quantizer) { return (13.0 - quantizer) / 11.0; }

bool EncoderReconstruction(const EncoderParams& params, PlanarFrame* frame) {
  const EncoderContext* ctx = params.context;
  if (ctx == nullptr || frame == nullptr || !ctx->last_reconstructed) return false;
  *frame = ctx->reconstruction->planes;
  return true;
}

}  // namespace halv::codec

using halv::codec::EncoderContext;

int EncoderInit(EncoderParams* params) {
  if (params == nullptr) return -1;
  params->context = nullptr;
  if (!halv::codec::IsCodablePictureSize(params->width, params->height)) return -1;

  std::unique_ptr<EncoderContext> ctx;
  try {
    ctx = std::make_unique<EncoderContext>();
  } catch (const std::bad_alloc&) {
    return -1;
  }
  ctx->width = params->width;
  ctx->height = params->height;
  ctx->mb_columns = params->width / 16;
  ctx->mb_rows = params->height / 16;
  ctx->all_intra = params->key_frame_interval <= 1;
  ctx->kernels = &halv::codec::ActiveKernels();
  if (!halv::codec::AllocateEncoderBuffers(*ctx))
    return -1;  // the buffers allocated so far go with the context
  halv::codec::TakeSettings(*ctx, *params);
  params->context = ctx.release();
  return 0;
}

int EncodePicture(EncoderParams* params, const PlanarFrame* input, uint8_t* output, int capacity) {
  using namespace halv::codec;
  if (params == nullptr || params->context == nullptr) return -1;
  EncoderContext& ctx = *params->context;
  if (!InputCoversPicture(input, ctx.width) || output == nullptr || capacity <= 0) return -1;

  ctx.writer.Reset(std::span<std::uint8_t>(output, static_cast<std::size_t>(capacity)));
  TakeSettings(ctx, *params);
  if (params->force_key_frame == 1) ctx.position = 0;
  ChoosePictureType(ctx);
  params->key_frame = ctx.intra_picture ? 1 : 0;

  PictureHeader header;
  header.temporal_reference = ctx.position % 256;
  header.picture_type = ctx.intra_picture ? kPictureIntra : kPictureInter;
  header.width = ctx.width;
  header.height = ctx.height;
  header.quantizer = ctx.quantizer;
  WritePictureHeader(ctx.writer, header);

  std::swap(ctx.reference, ctx.reconstruction);
  const bool paired = ctx.kernels->paired_blocks;
  for (int row = 0; row < ctx.mb_rows && !ctx.writer.overflow(); ++row)
    for (int column = 0; column < ctx.mb_columns && !ctx.writer.overflow(); ++column) {
      PrefetchAhead(ctx, *input, column, row);
      if (paired)
        CodeMacroblock<true>(ctx, *input, column, row);
      else
        CodeMacroblock<false>(ctx, *input, column, row);
    }

  const std::int64_t bytes = ctx.writer.Finish();
  if (bytes < 0 || ctx.writer.overflow()) {
    // The caller drops this picture, so the decoder never sees it: restart with an intra one.
    ctx.position = 0;
    ctx.reference_valid = false;
    ctx.last_reconstructed = false;
    return -1;
  }
  ctx.reference_valid = ctx.reconstruct;
  ctx.last_reconstructed = ctx.reconstruct;
  ctx.position = (ctx.position + 1) % EffectiveInterval(ctx.interval);
  return static_cast<int>(bytes);
}

void EncoderRelease(EncoderParams* params) {
  if (params == nullptr || params->context == nullptr) return;
  std::unique_ptr<EncoderContext> owned(params->context);
  // Cleared so that a second release or a late picture call finds no context instead of freed
  // memory.
  params->context = nullptr;
}
