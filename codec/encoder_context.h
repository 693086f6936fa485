#pragma once
// The encoder's context and the macroblock step the picture loop calls (encoder_macroblock.cpp);
// private to the encoder's files.

#include <cstddef>
#include <cstdint>

#include "codec/aligned_buffer.h"
#include "codec/bit_writer.h"
#include "codec/kernels.h"
#include "codec/quantize.h"
#include "codec/qv01.h"

namespace halv::codec {

struct MotionVector {
  std::int16_t x;
  std::int16_t y;
};

// A reference or reconstruction picture: one area Y, U, V with row step = picture width.
struct Frame {
  AlignedBuffer<std::uint8_t> area;
  PlanarFrame planes;
};

struct EncoderContext {
  int width = 0;
  int height = 0;
  int interval = 0;        // key-frame interval in use, as the caller gave it
  bool all_intra = false;  // fixed at set-up: interval 0 or 1 codes every picture intra
  int quantizer = 0;       // in use, within 2..31
  int position = 0;        // position in the key period; TR carries it
  bool intra_picture = true;
  bool reconstruct = false;  // this picture's reconstruction is made
  int motion_search = 0;
  int mb_columns = 0;
  int mb_rows = 0;

  // True while the reference frame holds what a decoder shows for the last picture: false at
  // start, after a skipped reconstruction and after a picture the caller had to drop.
  bool reference_valid = false;
  bool last_reconstructed = false;

  // The table of the level chosen at set-up; the AVX-512 table takes blocks in pairs.
  const KernelTable* kernels = nullptr;
  Frame frames[2];
  Frame* reference = &frames[0];
  Frame* reconstruction = &frames[1];

  AlignedBuffer<std::int16_t> scratch;  // 64
  // 6 x 64, one block each: blocks wait here to be transformed in pairs.
  AlignedBuffer<std::int16_t> pair_scratch;
  AlignedBuffer<std::int16_t> levels;       // 6 x 64, Y0 Y1 Y2 Y3 U V
  AlignedBuffer<std::int16_t> predictions;  // 6 x 64
  AlignedBuffer<std::int16_t> residuals;    // 4 x 64, the luma at the zero vector
  AlignedBuffer<MotionVector> vectors;      // one per macroblock, raster order
  QuantizerTables tables{};
  // An inter residual block whose sum of magnitudes is below this gives only zero levels, so
  // its transform and quantisation are skipped (0: never skip).
  int zero_level_sum_limit = 0;
  // The smallest rounded coefficient magnitude that gives an inter level.
  int first_level_magnitude = 0;
  // The same from the sum of squares, for spread-out residuals (0: never skip).
  int zero_level_square_limit = 0;
  // The same from the Hadamard tile energies, for noise-like residuals (0: never skip); used
  // where the table has max_wht_tile_energy.
  std::uint32_t zero_level_tile_limit = 0;

  // The macroblock being coded: where its six blocks lie, and for an inter macroblock where each
  // block's prediction comes from. A block with levels always has its prediction in predictions;
  // a full-pel block without levels may have none there, its prediction being the reference.
  struct InterBlock {
    const std::uint8_t* reference = nullptr;  // predicted block's top-left pixel (full pel)
    bool full_pel = false;                    // the prediction is the reference pixels themselves
  };
  struct Place {
    const std::uint8_t* current;
    int current_stride;
    std::uint8_t* reconstructed;
    const std::uint8_t* reference;
    int frame_stride;
  };
  Place places[6] = {};
  InterBlock inter_blocks[6] = {};
  // Of the inter macroblock's coded blocks, those whose only level is the DC (bit 5 - k for
  // block k), told by the transform step.
  int dc_only_blocks = 0;

  BitWriter writer;
};

// Codes macroblock (column, row) of the picture: decides intra or inter, writes it and, where the
// picture is reconstructed, reconstructs it. Macroblocks go in raster order. kPaired: the table
// has the pair forms (paired_blocks).
template <bool kPaired>
void CodeMacroblock(EncoderContext& ctx, const PlanarFrame& input, int column, int row);

}  // namespace halv::codec
