#include "codec/decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <utility>

#include "codec/bit_reader.h"
#include "codec/coefficient_reader.h"
#include "codec/dequantize.h"
#include "codec/h263_vlc.h"
#include "codec/kernels.h"
#include "codec/macroblock_syntax.h"
#include "codec/motion_comp.h"

namespace halv::codec {
namespace {

void FreeBuffers(DecoderContext& ctx) {
  for (auto& memory : ctx.frame_memory) memory.Reset();
  ctx.frames[0] = {};
  ctx.frames[1] = {};
  ctx.reference = nullptr;
  ctx.current = nullptr;
  ctx.scratch.Reset();
  ctx.vectors.Reset();
  ctx.width = ctx.height = ctx.mb_columns = ctx.mb_rows = 0;
  ctx.have_reference = false;
}

// Allocates frames and working blocks for a width x height picture (positive multiples of 16 that
// the header reader has already limited). Returns false with nothing allocated on failure.
bool AllocateBuffers(DecoderContext& ctx, int width, int height) {
  FreeBuffers(ctx);
  const std::size_t luma_size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const int columns = (width + 15) / 16;
  const int rows = (height + 15) / 16;
  bool ok = ctx.scratch.Allocate(64) && ctx.vectors.Allocate(2 * static_cast<std::size_t>(columns) *
                                                             static_cast<std::size_t>(rows));
  for (int i = 0; ok && i < 2; ++i) {
    ok = ctx.frame_memory[i].Allocate(luma_size * 3 / 2);
    if (!ok) break;
    uint8_t* base = ctx.frame_memory[i].data();
    ctx.frames[i] = PlanarFrame{base, base + luma_size, base + luma_size + luma_size / 4, width};
  }
  if (!ok) {
    FreeBuffers(ctx);
    return false;
  }
  ctx.reference = &ctx.frames[0];
  ctx.current = &ctx.frames[1];
  ctx.width = width;
  ctx.height = height;
  ctx.mb_columns = columns;
  ctx.mb_rows = rows;
  return true;
}

PlaneSet Planes(const PlanarFrame& frame) { return {frame.y, frame.u, frame.v, frame.stride}; }

int Median(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// The H.263 median predictor: candidates left (MV1), above (MV2) and above right (MV3); outside
// the picture MV1 and MV3 count as 0. Above a GOB header counts as outside: in the picture's first
// row and in the first row after a GOB header the predictor is MV1.
void PredictVector(const DecoderContext& ctx, int column, int row, int* px, int* py) {
  const int16_t* mv = ctx.vectors.data();
  const int cols = ctx.mb_columns;
  const auto at = [&](int c, int r, int k) -> int { return mv[2 * (r * cols + c) + k]; };
  for (int k = 0; k < 2; ++k) {
    int p = 0;
    if (row == ctx.slice_top_row) {
      p = column == 0 ? 0 : at(column - 1, row, k);
    } else {
      const int mv1 = column == 0 ? 0 : at(column - 1, row, k);
      const int mv2 = at(column, row - 1, k);
      const int mv3 = column == cols - 1 ? 0 : at(column + 1, row - 1, k);
      p = Median(mv1, mv2, mv3);
    }
    (k == 0 ? *px : *py) = p;
  }
}

void SetVector(DecoderContext& ctx, int index, int x, int y) {
  ctx.vectors[2 * static_cast<std::size_t>(index)] = static_cast<int16_t>(x);
  ctx.vectors[2 * static_cast<std::size_t>(index) + 1] = static_cast<int16_t>(y);
}

// Top-left pixel of block b (0..3 luma, 4 Cb, 5 Cr) of a macroblock in the current frame, and the
// stride of its plane.
uint8_t* BlockOrigin(const PlanarFrame& frame, int column, int row, int b, int* stride) {
  if (b < 4) {
    *stride = frame.stride;
    const int x = 16 * column + 8 * (b & 1);
    const int y = 16 * row + 8 * (b >> 1);
    return frame.y + static_cast<std::ptrdiff_t>(y) * frame.stride + x;
  }
  *stride = frame.stride / 2;
  uint8_t* plane = b == 4 ? frame.u : frame.v;
  return plane + static_cast<std::ptrdiff_t>(8 * row) * *stride + 8 * column;
}

bool BlockCoded(int cbp, int b) { return ((cbp >> (5 - b)) & 1) != 0; }

// Sets all 64 entries of a block to `value`.
void FillBlock(int16_t* block, int value) {
  std::fill(block, block + 64, static_cast<int16_t>(value));
}

// Transforms block b of a macroblock and stores it (intra) or adds it to the prediction (inter).
// A block without AC values transforms to one value everywhere, which is written without the
// transform; the result is the same.
void ReconstructBlock(const DecoderContext& ctx, int16_t* block, bool ac, bool intra, int column,
                      int row, int b) {
  int stride = 0;
  uint8_t* dst = BlockOrigin(*ctx.current, column, row, b, &stride);
  if (!ac) {
    const int value = DcOnlyTransformValue(block[0]);
    if (!intra && value == 0) return;  // the prediction stays as it is
    FillBlock(block, value);
  } else {
    ctx.kernels->inverse_dct(block);
  }
  if (intra)
    ctx.kernels->store_block(dst, block, stride);
  else
    ctx.kernels->add_block(dst, block, stride);
}

void DecodeIntraMacroblock(DecoderContext& ctx, BitReader& r, int column, int row, int cbp) {
  int16_t* block = ctx.scratch.data();
  for (int b = 0; b < 6; ++b) {
    FillBlock(block, 0);
    block[0] = static_cast<int16_t>(DequantizeIntraDc(ReadIntraDc(r)));
    // A code outside the table or a run past position 63 ends the block; what was read stays.
    const bool ac = BlockCoded(cbp, b) && ReadDequantizedBlock(r, block, 1, ctx.quantizer);
    ReconstructBlock(ctx, block, ac, true, column, row, b);
  }
}

void DecodeInterMacroblock(DecoderContext& ctx, BitReader& r, int column, int row,
                           const MacroblockHeader& header) {
  int px = 0;
  int py = 0;
  PredictVector(ctx, column, row, &px, &py);
  // Each MVD code stands for two values 64 half-pels apart; the one inside -32..31 is meant.
  const int mvx = AddMotionVectorDifference(px, header.mvd_x);
  const int mvy = AddMotionVectorDifference(py, header.mvd_y);
  SetVector(ctx, row * ctx.mb_columns + column, mvx, mvy);
  PredictMacroblock(*ctx.kernels, Planes(*ctx.reference), Planes(*ctx.current), ctx.width,
                    ctx.height, column, row, mvx, mvy, ctx.rounding_type);
  int16_t* block = ctx.scratch.data();
  for (int b = 0; b < 6; ++b) {
    if (!BlockCoded(header.cbp, b)) continue;
    FillBlock(block, 0);
    const bool ac = ReadDequantizedBlock(r, block, 0, ctx.quantizer);
    ReconstructBlock(ctx, block, ac, false, column, row, b);
  }
}

// Fills the macroblocks from `first` up to `end` after data that cannot be decoded: with the
// co-located reference when there is one, else mid grey. Their vectors are (0, 0).
void ConcealRange(DecoderContext& ctx, int first, int end) {
  for (int index = first; index < end; ++index) {
    const int column = index % ctx.mb_columns;
    const int row = index / ctx.mb_columns;
    SetVector(ctx, index, 0, 0);
    if (ctx.have_reference) {
      CopyMacroblock(Planes(*ctx.reference), Planes(*ctx.current), column, row);
      continue;
    }
    for (int b = 0; b < 6; ++b) {
      int stride = 0;
      uint8_t* dst = BlockOrigin(*ctx.current, column, row, b, &stride);
      for (int y = 0; y < 8; ++y)
        std::memset(dst + static_cast<std::ptrdiff_t>(y) * stride, 128, 8);
    }
  }
}

void ConcealFrom(DecoderContext& ctx, int first) {
  ConcealRange(ctx, first, ctx.mb_columns * ctx.mb_rows);
}

// At the first macroblock of a GOB (`index`): reads a GOB header if one is there. Returns the
// macroblock to go on with: `index` itself, or the first of a later GOB the header names (the
// GOBs between are concealed); -1 when the header is damaged or names a GOB outside the picture
// or one already decoded (the rest of the picture is concealed then).
int EnterGob(DecoderContext& ctx, BitReader& r, int index, int gob_macroblocks) {
  GobHeader gob;
  const int found = ReadGobHeader(r, &gob);
  if (found == 0) return index;  // no header: the predictors carry on across the boundary
  const int count = ctx.mb_columns * ctx.mb_rows;
  const int expected = index / gob_macroblocks;
  const int groups = (count + gob_macroblocks - 1) / gob_macroblocks;
  if (found < 0 || gob.group_number < expected || gob.group_number >= groups) {
    ConcealFrom(ctx, index);
    return -1;
  }
  const int next = gob.group_number * gob_macroblocks;
  ConcealRange(ctx, index, next);
  ctx.quantizer = gob.quantizer;
  ctx.slice_top_row = next / ctx.mb_columns;
  return next;
}

// Decodes the picture's macroblocks; damaged data conceals the rest of the picture. Returns false
// when the picture holds a macroblock type outside the subset (four vectors), which the picture's
// header does not announce: such a picture is refused.
bool DecodeMacroblocks(DecoderContext& ctx, BitReader& r) {
  const bool inter = ctx.picture_type == kPictureInter;
  const int count = ctx.mb_columns * ctx.mb_rows;
  const int gob_macroblocks = MacroblockRowsPerGob(ctx.height) * ctx.mb_columns;
  ctx.slice_top_row = 0;
  for (int index = 0; index < count; ++index) {
    if (index > 0 && index % gob_macroblocks == 0) {
      index = EnterGob(ctx, r, index, gob_macroblocks);
      if (index < 0) return true;
    }
    const int column = index % ctx.mb_columns;
    const int row = index / ctx.mb_columns;
    MacroblockHeader header;
    int status = ReadMacroblockHeader(r, inter, &ctx.quantizer, &header);
    // Stuffing carries no macroblock: the same macroblock's header follows. Each stuffing code
    // takes bits, so the loop ends at the latest when the data does.
    while (status == kMacroblockUnsupported && header.type == kMbStuffing && !r.error()) {
      header = MacroblockHeader{};
      status = ReadMacroblockHeader(r, inter, &ctx.quantizer, &header);
    }
    if (!r.error() && status == kMacroblockUnsupported) return false;
    if (r.error() || status == kMacroblockInvalid) {
      // Truncated or damaged data: the rest of the picture cannot be read in step.
      ConcealFrom(ctx, index);
      return true;
    }
    if (status == kMacroblockNotCoded) {
      SetVector(ctx, index, 0, 0);
      CopyMacroblock(Planes(*ctx.reference), Planes(*ctx.current), column, row);
    } else if (header.intra) {
      SetVector(ctx, index, 0, 0);
      DecodeIntraMacroblock(ctx, r, column, row, header.cbp);
    } else {
      DecodeInterMacroblock(ctx, r, column, row, header);
    }
    if (r.error()) {
      // The data ended inside this macroblock; it is decoded from zero bits, the rest concealed.
      ConcealFrom(ctx, index + 1);
      return true;
    }
  }
  return true;
}

// After a picture refused for a form outside the subset: the pictures that follow may predict from
// it or take its options over (UFEP 000), so nothing is decoded until the next full key picture.
void WaitForKeyPicture(DecoderContext& ctx) {
  ctx.have_reference = false;
  ctx.last_header = PictureHeader{};
}

}  // namespace
}  // namespace halv::codec

using halv::codec::DecoderContext;

int DecoderInit(DecoderParams* params) {
  if (params == nullptr) return -1;
  void* memory = halv::codec::AlignedCalloc(1, sizeof(DecoderContext));
  if (memory == nullptr) {
    params->context = nullptr;
    return -1;
  }
  params->context = std::construct_at(static_cast<DecoderContext*>(memory));
  return 0;
}

int DecodePicture(DecoderParams* params, PlanarFrame** frame, const uint8_t* data, int length) {
  using namespace halv::codec;
  if (params == nullptr || params->context == nullptr || frame == nullptr || data == nullptr ||
      length <= 0) {
    return -1;
  }
  DecoderContext& ctx = *params->context;
  BitReader r(std::span<const uint8_t>(data, static_cast<std::size_t>(length)));
  PictureHeader header;
  const int read = ReadPictureHeader(r, ctx.last_header, &header);
  if (read == kHeaderUnsupported) WaitForKeyPicture(ctx);
  if (read != 0) return -1;
  ctx.last_header = header;

  if (ctx.width != header.width || ctx.height != header.height || ctx.current == nullptr) {
    // First picture or a change of size: new buffers, and no reference until a picture is decoded.
    if (!AllocateBuffers(ctx, header.width, header.height)) return -1;
  }
  params->width = header.width;
  params->height = header.height;
  if (header.picture_type == kPictureInter && !ctx.have_reference) {
    // Prediction from a picture this context never decoded would show whatever the memory held.
    return -1;
  }

  std::swap(ctx.reference, ctx.current);
  ctx.picture_type = header.picture_type;
  ctx.quantizer = header.quantizer;
  ctx.rounding_type = header.rounding_type;
  ctx.kernels = &ActiveKernels();
  if (!DecodeMacroblocks(ctx, r)) {
    WaitForKeyPicture(ctx);
    return -1;
  }
  ctx.have_reference = true;

  params->key_frame = header.picture_type == kPictureIntra ? 1 : 0;
  *frame = ctx.current;
  return static_cast<int>(std::max<std::size_t>(r.ByteCount(), 1));
}

void DecoderRelease(DecoderParams* params) {
  if (params == nullptr || params->context == nullptr) return;
  std::destroy_at(params->context);
  halv::codec::AlignedFree(params->context);
  params->context = nullptr;
}
