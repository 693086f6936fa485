// The H.263 variable-length codes a QV01 picture uses, with table-driven writers and readers:
// MCBPC for I and P pictures, CBPY, MVD, INTRADC, TCOEF with its 22-bit escape, and the zigzag
// scan. Readers decode by one table look-up on a fixed number of look-ahead bits; a bit pattern
// that is no code of the table gives an "invalid" answer and consumes nothing.
#pragma once

#include <array>
#include <cstdint>

#include "codec/bit_reader.h"
#include "codec/bit_writer.h"

namespace halv::codec {

// One code: its bits right-aligned in `code`, `length` bits long (0 = no code).
struct VlcCode {
  uint32_t code = 0;
  int32_t length = 0;
};

// Zigzag scan: kZigzag[scan position] = raster index (row * 8 + column) in the 8 x 8 block.
extern const uint8_t kZigzag[64];

// ---- MCBPC -----------------------------------------------------------------------------------
// Macroblock types as H.263 numbers them.
enum MacroblockType : int {
  kMbInter = 0,
  kMbInterQ = 1,
  kMbInter4V = 2,
  kMbIntra = 3,
  kMbIntraQ = 4,
  kMbInter4VQ = 5,
  kMbStuffing = 6,  // the MCBPC stuffing code: no macroblock follows it
  kMbInvalid = -1,  // not a code of the table
};

struct Mcbpc {
  int type = kMbInvalid;  // a MacroblockType
  int cbpc = 0;           // 0..3: bit 1 Cb coded, bit 0 Cr coded
};

// I pictures: types kMbIntra and kMbIntraQ. P pictures: types kMbInter..kMbInter4VQ.
// Writing a type the table lacks writes nothing and returns false.
bool WriteMcbpcIntra(BitWriter& w, int type, int cbpc);
bool WriteMcbpcInter(BitWriter& w, int type, int cbpc);
Mcbpc ReadMcbpcIntra(BitReader& r);
Mcbpc ReadMcbpcInter(BitReader& r);

// ---- CBPY ------------------------------------------------------------------------------------
// `pattern` is the table index, the luma pattern in its intra sense (bit 3 Y1 .. bit 0 Y4). Inter
// macroblocks (INTER, INTER+Q) carry 15 - pattern; the caller inverts.
void WriteCbpy(BitWriter& w, int pattern);
int ReadCbpy(BitReader& r);  // 0..15, or -1 for no code

// ---- MVD -------------------------------------------------------------------------------------
// A vector difference in half-pels, -32..32, written as the code whose first value it is (0 is the
// single bit 1, +32 and -32 the two 13-bit codes). Out-of-range values write nothing, return false.
bool WriteMvd(BitWriter& w, int difference);
inline constexpr int kMvdInvalid = 1000;
int ReadMvd(BitReader& r);  // -32..32, or kMvdInvalid for no code

// Adds a difference to a predictor and folds the result into -32..31 half-pels, the vector range of
// baseline H.263 (each MVD code stands for two values 64 half-pels apart). Vectors that already lie
// in the range are unchanged, so the fold never alters a picture of our own encoder.
inline int AddMotionVectorDifference(int predictor, int difference) {
  int v = predictor + difference;
  if (v < -32)
    v += 64;
  else if (v > 31)
    v -= 64;
  return v;
}

// ---- INTRADC ---------------------------------------------------------------------------------
// Level 1..254 written as itself, 128 as 255; 0, 255 and values out of 1..254 write nothing and
// return false.
bool WriteIntraDc(BitWriter& w, int level);
// 0..254 taken as they are, 255 as 128.
int ReadIntraDc(BitReader& r);

// ---- Packed header codes for the macroblock writer: code << 5 | length, at most 15 bits ----
// COD 0, MCBPC and CBPY together, indexed by the six-bit coded-block pattern: a coded INTER
// macroblock (luma pattern inverted), an INTRA macroblock of a P picture, one of an I picture (no
// COD there).
extern const std::array<uint32_t, 64> kPackedInterHeaderCodes;
extern const std::array<uint32_t, 64> kPackedIntraInPHeaderCodes;
extern const std::array<uint32_t, 64> kPackedIntraHeaderCodes;
// MVD codes indexed by difference + 32 (-32..32).
extern const std::array<uint32_t, 65> kPackedMvdCodes;

// ---- DQUANT ----------------------------------------------------------------------------------
// The quantiser after a 2-bit DQUANT code (00 -1, 01 -2, 10 +1, 11 +2), clamped to 1..31.
int ApplyDquant(int quantizer, int code);

// ---- TCOEF -----------------------------------------------------------------------------------
struct TcoefEvent {
  int last = 0;   // 1 on the block's final coefficient
  int run = 0;    // zeros before the coefficient in scan order
  int level = 0;  // signed
};

inline constexpr int kTcoefMaxLevel = 127;  // levels the writer codes: -127..127 without 0

// The complete code of an event, sign bit included, or the 22-bit escape form when the table lacks
// it. last 0/1, run 0..63, level -127..127 and not 0 (else the empty code).
VlcCode CoefficientCode(int last, int run, int level);
// The same codes for the block writer's one load per event: code << 6 | length (length 0 for level
// 0), indexed [(last * kTcoefLevelSpan + level + kTcoefMaxLevel) * 64 + run]. Six length bits, so
// that a 64-bit shift by the whole entry (the count taken modulo 64) shifts by the length.
inline constexpr int kTcoefLevelSpan = 2 * kTcoefMaxLevel + 1;
inline constexpr int kPackedTcoefLengthBits = 6;
inline constexpr uint32_t kPackedTcoefLengthMask = (1u << kPackedTcoefLengthBits) - 1;
// After the TCOEF entries the INTRADC codes in the same form, so that a writer may put both from
// one table: entry kPackedIntraDcIndex + level for levels 1..254 (128 coded as 255), an empty entry
// at kPackedIntraDcIndex + 0 for the levels that have no code.
inline constexpr int kPackedIntraDcIndex = 2 * kTcoefLevelSpan * 64;
const uint32_t* PackedCoefficientCodes();
// Writes the event's code; false (nothing written) for arguments out of range.
bool WriteTcoef(BitWriter& w, int last, int run, int level);
// Reads one event (table code + sign, or escape with any 8-bit two's-complement level). Returns
// false for a pattern that is no code; nothing is consumed then.
bool ReadTcoef(BitReader& r, TcoefEvent* event);

// Largest |level| the table codes for (last, run); 0 when it codes none.
int TcoefTableMaxLevel(int last, int run);

}  // namespace halv::codec
