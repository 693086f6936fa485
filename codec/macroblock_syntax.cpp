#include "codec/macroblock_syntax.h"

namespace halv::codec {

void WriteIntraMacroblockHeader(BitWriter& w, bool inter_picture, int cbp) {
  if (inter_picture) {
    w.PutBits(0, 1);  // COD: coded
    WriteMcbpcInter(w, kMbIntra, cbp & 3);
  } else {
    WriteMcbpcIntra(w, kMbIntra, cbp & 3);
  }
  WriteCbpy(w, (cbp >> 2) & 15);
}

void WriteInterMacroblockHeader(BitWriter& w, int cbp, int mvd_x, int mvd_y) {
  w.PutBits(0, 1);  // COD: coded
  WriteMcbpcInter(w, kMbInter, cbp & 3);
  WriteCbpy(w, ((cbp >> 2) & 15) ^ 15);  // inter macroblocks carry the inverted luma pattern
  WriteMvd(w, mvd_x);
  WriteMvd(w, mvd_y);
}

bool WriteBlockCoefficients(BitWriter& w, const int16_t* levels, int first_position) {
  if (first_position < 0 || first_position > 63)
    return false;
  int last_position = -1;
  for (int pos = first_position; pos < 64; ++pos) {
    const int v = levels[kZigzag[pos]];
    if (v < -kTcoefMaxLevel || v > kTcoefMaxLevel)
      return false;
    if (v != 0)
      last_position = pos;
  }
  if (last_position < 0)
    return false;
  int run = 0;
  for (int pos = first_position; pos <= last_position; ++pos) {
    const int v = levels[kZigzag[pos]];
    if (v == 0) {
      ++run;
      continue;
    }
    const VlcCode code = CoefficientCode(pos == last_position ? 1 : 0, run, v);
    w.PutBits(code.code, code.length);
    run = 0;
  }
  return true;
}

int ReadMacroblockHeader(BitReader& r, bool inter_picture, int* quantizer, MacroblockHeader* out) {
  *out = MacroblockHeader{};
  if (inter_picture && r.ReadBit()) {
    out->type = kMbInter;  // COD 1: the co-located macroblock with vector (0, 0)
    return r.error() ? kMacroblockInvalid : kMacroblockNotCoded;
  }
  const Mcbpc mcbpc = inter_picture ? ReadMcbpcInter(r) : ReadMcbpcIntra(r);
  out->type = mcbpc.type;
  if (mcbpc.type == kMbInvalid)
    return kMacroblockInvalid;
  if (mcbpc.type == kMbStuffing || mcbpc.type == kMbInter4V || mcbpc.type == kMbInter4VQ)
    return kMacroblockUnsupported;
  const int cbpy = ReadCbpy(r);
  if (cbpy < 0)
    return kMacroblockInvalid;
  out->intra = mcbpc.type == kMbIntra || mcbpc.type == kMbIntraQ;
  const int luma = out->intra ? cbpy : 15 - cbpy;
  out->cbp = (luma << 2) | mcbpc.cbpc;
  if (mcbpc.type == kMbIntraQ || mcbpc.type == kMbInterQ)
    *quantizer = ApplyDquant(*quantizer, static_cast<int>(r.ReadBits(2)));
  if (!out->intra) {
    out->mvd_x = ReadMvd(r);
    if (out->mvd_x == kMvdInvalid)
      return kMacroblockInvalid;
    out->mvd_y = ReadMvd(r);
    if (out->mvd_y == kMvdInvalid)
      return kMacroblockInvalid;
  }
  return r.error() ? kMacroblockInvalid : kMacroblockOk;
}

int ReadBlockCoefficients(BitReader& r, int16_t* levels, int first_position) {
  int pos = first_position < 0 ? 0 : first_position;
  for (;;) {
    if (pos > 63)
      return kBlockOverrun;  // the previous event was not the last, yet the block is full
    TcoefEvent e;
    if (!ReadTcoef(r, &e))
      return kBlockInvalidCode;
    pos += e.run;
    if (pos > 63)
      return kBlockOverrun;
    levels[kZigzag[pos]] = static_cast<int16_t>(e.level);
    ++pos;
    if (e.last)
      return kBlockOk;
  }
}

}  // namespace halv::codec
