// One macroblock's syntax: its header fields (COD, MCBPC, CBPY, DQUANT, MVD) and its blocks
// (INTRADC and TCOEF runs), written the way the encoder codes them and read the way the decoder
// accepts them. Coded-block patterns are six bits in block order: bit 5 Y1 .. bit 2 Y4, bit 1 Cb,
// bit 0 Cr.
#pragma once

#include <cstdint>

#include "codec/bit_reader.h"
#include "codec/bit_writer.h"
#include "codec/h263_vlc.h"

namespace halv::codec {

struct KernelTable;

// ---- Writing ---------------------------------------------------------------------------------
// An intra macroblock's header: in a P picture COD 0 first, then MCBPC of type INTRA and CBPY in
// its intra sense.
void WriteIntraMacroblockHeader(BitWriter& w, bool inter_picture, int cbp);
// A coded inter macroblock's header: COD 0, MCBPC of type INTER, CBPY of 15 - luma pattern, then
// the vector differences (half-pels, -32..32) for x and y.
void WriteInterMacroblockHeader(BitWriter& w, int cbp, int mvd_x, int mvd_y);
// A not-coded macroblock of a P picture: COD 1.
inline void WriteNotCodedMacroblock(BitWriter& w) { w.PutBits(1, 1); }

// A whole coded macroblock, header and blocks (levels: 6 x 64 in raster order, each block as
// WriteBlockCoefficients takes it), with the same bits as the header writers above followed by, for
// each block, its INTRADC (intra) and, where cbp marks it, its TCOEF events.
// The forms without a table use the active level's (kernels.h).
void WriteIntraMacroblock(const KernelTable& k, BitWriter& w, bool inter_picture, int cbp,
                          const int16_t* levels);
void WriteInterMacroblock(const KernelTable& k, BitWriter& w, int cbp, int mvd_x, int mvd_y,
                          const int16_t* levels);
void WriteIntraMacroblock(BitWriter& w, bool inter_picture, int cbp, const int16_t* levels);
void WriteInterMacroblock(BitWriter& w, int cbp, int mvd_x, int mvd_y, const int16_t* levels);

// TCOEF events of a block of levels in raster order, scanned in zigzag order from first_position
// (1 for intra blocks, 0 for inter blocks). Levels must lie in -127..127; the block must hold at
// least one nonzero level from first_position on (else nothing is written and false returned).
bool WriteBlockCoefficients(const KernelTable& k, BitWriter& w, const int16_t* levels,
                            int first_position);
bool WriteBlockCoefficients(BitWriter& w, const int16_t* levels, int first_position);

// ---- Reading ---------------------------------------------------------------------------------
enum MacroblockStatus : int {
  kMacroblockOk = 0,
  kMacroblockNotCoded = 1,     // COD 1 in a P picture
  kMacroblockUnsupported = 2,  // stuffing, INTER4V or INTER4V+Q: not decoded
  kMacroblockInvalid = -1,     // no code of the tables (damaged data)
};

struct MacroblockHeader {
  int type = kMbInvalid;  // MacroblockType
  bool intra = false;     // INTRA or INTRA+Q
  int cbp = 0;            // six bits, luma already in its plain sense
  int mvd_x = 0;          // vector differences (inter types), half-pels -32..32
  int mvd_y = 0;
};

// Reads a macroblock's header up to and including MVD. For the +Q types the DQUANT is applied to
// *quantizer (clamped 1..31), which then holds for the rest of the picture.
int ReadMacroblockHeader(BitReader& r, bool inter_picture, int* quantizer, MacroblockHeader* out);

enum BlockStatus : int {
  kBlockOk = 0,           // ended by an event with LAST 1
  kBlockInvalidCode = 1,  // a pattern that is no TCOEF code ended the block
  kBlockOverrun = 2,  // a run passed scan position 63; the event was dropped and the block ended
};

// Reads TCOEF events from first_position and stores each level at its zigzag position in levels[64]
// (raster order). Never writes outside the 64 entries.
int ReadBlockCoefficients(BitReader& r, int16_t* levels, int first_position);

}  // namespace halv::codec
