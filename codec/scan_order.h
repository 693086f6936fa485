#pragma once
// A block's levels in zigzag scan order as bytes, with the scan-order mask of the nonzero ones: the
// form the coefficient writer walks, one byte load per event.

#include <cstdint>

#include "codec/bit_writer.h"

namespace halv::codec {

// levels: 64 int16 in raster order. On success scan[p] is the level at scan position p and bit p
// of *nonzero is set where it is not 0. Returns false (outputs unspecified) when any level lies
// outside -127..127.
// With skip_dc the level at position 0 (an intra block's DC, coded on its own) is not looked at:
// scan[0] and bit 0 are then meaningless.
bool ScanOrderBytesAvx2(const std::int16_t* levels, bool skip_dc, std::int8_t* scan,
                        std::uint64_t* nonzero);

// WriteBlockCoefficients through the gather above: 1 when events were written, 0 when the block has
// none from first_position (0..63) on, -1 (nothing written) when a level it looks at lies outside
// -127..127, for the general path to judge.
int WriteBlockCoefficientsAvx2(BitWriter& w, const std::int16_t* levels, int first_position);

// Puts a macroblock's six blocks (levels: 6 x 64 int16) into a burst (in any state) with room for
// all of them and the burst slack (1 + 9 + 6 + 26 + 6 x (8 + 64 x 22) bits cover a whole
// macroblock): for each block its INTRADC when intra, then, when its bit of cbp (bit 5 the first
// block) is set, its TCOEF events from scan position 1 (intra) or 0 (inter). Stops before the
// first coded block with a level it cannot code (outside -127..127) and returns that block's
// index, for the general writer to do it and the rest; 6 when all were put.
int PutMacroblockBlocksAvx2(BitWriter::Burst& burst, const std::int16_t* levels, int cbp,
                            bool intra);
// The same with the BMI1/BMI2 instructions as well; for processors with AVX2, BMI1 and BMI2.
int PutMacroblockBlocksBmi2(BitWriter::Burst& burst, const std::int16_t* levels, int cbp,
                            bool intra);
// The same with AVX-512 (VBMI2's word compress): each block's events are found, looked up and
// joined in pairs in vector registers, leaving one append and flush per pair. For processors with
// AVX-512 (F, BW, DQ, VL, VBMI2), BMI1 and BMI2.
int PutMacroblockBlocksAvx512(BitWriter::Burst& burst, const std::int16_t* levels, int cbp,
                              bool intra);

}  // namespace halv::codec
