// The decoder core's private context. The entry functions (DecoderInit, DecodePicture,
// DecoderRelease) are declared in codec/qv01.h.
#pragma once

#include <cstdint>

#include "codec/aligned_buffer.h"
#include "codec/picture_header.h"
#include "codec/qv01.h"

namespace halv::codec {

struct KernelTable;

// One stream's decoding state. Frames are contiguous I420 blocks (stride = width); the picture
// decoded last is the reference of the next.
struct DecoderContext {
  int width = 0;  // size of the allocated frames (0 before the first picture)
  int height = 0;
  int mb_columns = 0;
  int mb_rows = 0;

  PictureHeader last_header;  // supplies the size to a header without OPPTYPE (UFEP 000)
  int picture_type = kPictureIntra;
  int quantizer = 0;            // PQUANT, changed by DQUANT and GQUANT for the rest of the picture
  int rounding_type = 0;        // RTYPE of the picture: the half-pel interpolation's rounding
  int slice_top_row = 0;        // first macroblock row after the last GOB header (0: the picture's)
  bool have_reference = false;  // a picture has been decoded into the reference since allocation

  AlignedBuffer<uint8_t> frame_memory[2];
  PlanarFrame frames[2];
  PlanarFrame* reference = nullptr;
  PlanarFrame* current = nullptr;

  // The kernel table, taken at every picture (the level in force then).
  const KernelTable* kernels = nullptr;

  AlignedBuffer<int16_t> scratch;  // 64 values for dequantisation and the inverse transform
  AlignedBuffer<int16_t> vectors;  // (x, y) half-pel pair per macroblock, raster order
};

}  // namespace halv::codec
