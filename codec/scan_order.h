#pragma once
// A block's levels in zigzag scan order as bytes, with the scan-order mask of the nonzero ones: the
// form the coefficient writer walks, one byte load per event.

#include <cstdint>

#include "codec/bit_writer.h"

namespace halv::codec {

// levels: 64 int16 in raster order. On success scan[p] is the level at scan position p and bit p
// of *nonzero is set where it is not 0. Returns false (outputs unspecified) when any level lies
// outside -127..127, or where the AVX2 form is not built; call only when UseAvx2Kernels() is true.
// With skip_dc the level at position 0 (an intra block's DC, coded on its own) is not looked at:
// scan[0] and bit 0 are then meaningless.
bool ScanOrderBytesAvx2(const std::int16_t* levels, bool skip_dc, std::int8_t* scan, std::uint64_t* nonzero);

// WriteBlockCoefficients through the gather above: 1 when events were written, 0 when the block has
// none from first_position (0..63) on, -1 (nothing written) when a level it looks at lies outside
// -127..127 or the AVX2 form is not built, for the general path to judge.
int WriteBlockCoefficientsAvx2(BitWriter& w, const std::int16_t* levels, int first_position);

}  // namespace halv::codec
