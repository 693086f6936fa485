// Feeds arbitrary bytes to the picture header and macroblock syntax readers: they must never read
// outside the data, write outside a block, or loop without end. A header that parses and that the
// encoder could code must also survive a write and a second read unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "codec/bit_reader.h"
#include "codec/bit_writer.h"
#include "codec/macroblock_syntax.h"
#include "codec/picture_header.h"

using namespace halv::codec;

namespace {

void CheckRewrite(const PictureHeader& h) {
  if (!IsCodablePictureSize(h.width, h.height) || h.quantizer < 1) return;
  uint8_t out[16];
  BitWriter w(out);
  if (!WritePictureHeader(w, h) || w.Finish() < 0) std::abort();
  BitReader r(std::span<const uint8_t>(out, sizeof out));
  PictureHeader again;
  if (ReadPictureHeader(r, PictureHeader{}, &again) != 0 || again.width != h.width ||
      again.height != h.height || again.picture_type != h.picture_type ||
      again.quantizer != h.quantizer || again.temporal_reference != h.temporal_reference)
    std::abort();
}

void WalkMacroblocks(BitReader& r, const PictureHeader& h) {
  const int count = (h.width / 16) * (h.height / 16);
  const bool inter = h.picture_type == kPictureInter;
  int quantizer = h.quantizer;
  for (int mb = 0; mb < count && !r.error(); ++mb) {
    MacroblockHeader m;
    const int status = ReadMacroblockHeader(r, inter, &quantizer, &m);
    if ((m.type == kMbInterQ || m.type == kMbIntraQ) && status == kMacroblockOk &&
        (quantizer < 1 || quantizer > 31))
      std::abort();  // DQUANT results are clamped
    if (status == kMacroblockNotCoded) continue;
    if (status != kMacroblockOk) return;
    for (int b = 0; b < 6; ++b) {
      int16_t levels[64] = {};
      int first = 0;
      if (m.intra) {
        levels[0] = static_cast<int16_t>(ReadIntraDc(r));
        first = 1;
      }
      if ((m.cbp >> (5 - b)) & 1) {
        if (ReadBlockCoefficients(r, levels, first) != kBlockOk) return;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  // Once without an earlier picture, once after a CIF picture (so UFEP 000 headers get through).
  PictureHeader cif;
  cif.width = 352;
  cif.height = 288;
  cif.source_format = 3;
  for (const PictureHeader& previous : {PictureHeader{}, cif}) {
    BitReader r(bytes);
    PictureHeader h;
    if (ReadPictureHeader(r, previous, &h) != 0) continue;
    if (h.width <= 0 || h.height <= 0 || h.width % 16 != 0 || h.height % 16 != 0 ||
        r.ByteCount() > size)
      std::abort();
    CheckRewrite(h);
    WalkMacroblocks(r, h);
    if (r.ByteCount() > size) std::abort();
  }
  return 0;
}
