// The QV01 picture header: written as an H.263 header with the extended picture type (PLUSPTYPE,
// UFEP 001, no options, custom format with pixel aspect 12:11 for sizes outside the five standard
// ones), and read in that form and in the plain picture type of H.263's first version.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/bit_reader.h"
#include "codec/bit_writer.h"

namespace halv::codec {

inline constexpr int kPictureIntra = 0;  // picture coding type I
inline constexpr int kPictureInter = 1;  // picture coding type P

// Source format codes: 1 sub-QCIF, 2 QCIF, 3 CIF, 4 4CIF, 5 16CIF, 6 custom, 7 extended type.
inline constexpr int kFormatCustom = 6;
inline constexpr int kFormatExtended = 7;

// Largest sizes the custom format carries (9-bit PWI and PHI in units of 4 pixels).
inline constexpr int kMaxHeaderWidth = 2048;
inline constexpr int kMaxHeaderHeight = 2044;

// Bits of the header the encoder writes: 75 for a standard size, 98 with CPFMT.
inline constexpr int kStandardHeaderBits = 75;
inline constexpr int kCustomHeaderBits = 98;

struct PictureHeader {
  int temporal_reference = 0;  // TR, 0..255
  int picture_type = kPictureIntra;
  int width = 0;
  int height = 0;
  int quantizer = 0;           // PQUANT, 1..31 when read
  int source_format = 0;       // 1..5 standard, 6 custom (as read or as written)
  bool extended_type = false;  // read: PLUSPTYPE was used
  int rounding_type = 0;       // read: MPPTYPE RTYPE (0 in a plain-PTYPE header)
  bool custom_pcf = false;     // read: custom picture clock frequency in use (UFEP 001 sets it)
};

// 1..5 for 128x96, 176x144, 352x288, 704x576, 1408x1152; 7 for any other size.
int SourceFormatCode(int width, int height);

// True when the encoder can code this size: positive multiples of 16 that the header carries
// (up to 2048 x 2032).
bool IsCodablePictureSize(int width, int height);

// Writes the encoder's header: PSC, TR (low 8 bits), PTYPE 10 000 111, UFEP 001, OPPTYPE, MPPTYPE,
// CPM 0, CPFMT for a custom size, PQUANT (1..31), PEI 0. Returns false and writes nothing when the
// size is not a multiple of 4 within 4..2048 x 4..2044, or the type or quantiser is out of range.
bool WritePictureHeader(BitWriter& w, const PictureHeader& header);

// ReadPictureHeader's result for a well-formed header of a picture this decoder does not decode:
// an option that changes the syntax or the reconstruction (UMV, SAC, AP, PB-frames, AIC, DF, SS,
// RPS, ISD, AIV, MQ, RPR, RRU), continuous presence (CPM), or an improved PB, B, EI or EP picture.
// The pictures that follow may depend on it, so the caller waits for the next key picture.
inline constexpr int kHeaderUnsupported = -2;

// Reads a header. `previous` is the header of the picture before (width 0 when there is none); it
// supplies the size and clock for a header with UFEP 000. Returns 0 with *out filled,
// kHeaderUnsupported (above), or -1 when the header is damaged (bad PSC or PTYPE, an unknown format
// or picture type, a size that is not a positive multiple of 16, or data ending inside the header).
int ReadPictureHeader(BitReader& r, const PictureHeader& previous, PictureHeader* out);

// A GOB header (group of blocks): its number GN (1..30) and GQUANT (1..31).
struct GobHeader {
  int group_number = 0;
  int quantizer = 0;
};

// Rows of macroblocks in a GOB for a picture of this height: 1 up to 400 lines, 2 up to 800,
// else 4.
int MacroblockRowsPerGob(int height);

// Called where a GOB begins (every GOB after a picture's first). When a GBSC follows, directly or
// after the zero bits that pad to the next byte boundary, reads GBSC, GN, GFID and GQUANT and
// returns 1 with *out filled; returns 0 with nothing consumed when no GBSC follows, and -1 when the
// header is cut off or carries GN 0 or 31 (a picture start or end of sequence) or GQUANT 0.
int ReadGobHeader(BitReader& r, GobHeader* out);

// Upper bound of a coded picture's size in bytes for this size (header, the largest possible
// macroblock everywhere, padding), so callers can size output buffers once.
size_t MaxPictureBytes(int width, int height);

}  // namespace halv::codec
