// The decoder's fast path for a block's TCOEF events: one table look-up per common code (sign bit
// included), each level dequantised and stored straight into the transform's input block. It reads
// exactly the bits ReadBlockCoefficients reads and ends the block the same way, so the decoded
// picture is the same as reading levels first and dequantising them afterwards.
#pragma once

#include <cstdint>

#include "codec/bit_reader.h"

namespace halv::codec {

// Reads TCOEF events from scan position `first_position` (1 for intra blocks, 0 for inter blocks)
// and stores each dequantised value (DequantizeLevel with `quantizer`) at its raster position in
// block[64], whose other entries the caller has set. Returns true when an event landed on a
// position other than 0 (the block then needs the full transform); false when at most the DC
// value was written. Never writes outside the 64 entries.
bool ReadDequantizedBlock(BitReader& r, int16_t* block, int first_position, int quantizer);

// The values a transform of a block whose only nonzero entry is block[0] = dc gives everywhere
// (exactly what InverseDct computes for it).
inline int DcOnlyTransformValue(int dc) {
  const int v = static_cast<int16_t>(static_cast<uint16_t>(dc) << 3);
  const int out = (v + 32) >> 6;
  return out < -256 ? -256 : (out > 255 ? 255 : out);
}

}  // namespace halv::codec
