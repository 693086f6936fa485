#include "codec/macroblock_syntax.h"

#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "codec/coefficient_events.h"
#include "codec/kernels.h"
#include "codec/scan_order.h"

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

namespace {

struct ScanMasks {
  uint64_t nonzero = 0;       // bit p: the level at raster position p is not 0
  uint64_t out_of_range = 0;  // bit p: the level lies outside -127..127
};

// The masks in raster order, straight from the block (no gathering into scan order first).
ScanMasks MaskRaster(const int16_t* levels) {
  ScanMasks m;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  const __m128i high = _mm_set1_epi16(kTcoefMaxLevel);
  const __m128i low = _mm_set1_epi16(-kTcoefMaxLevel);
  for (int i = 0; i < 64; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + i + 8));
    const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    const __m128i out_a = _mm_or_si128(_mm_cmpgt_epi16(a, high), _mm_cmplt_epi16(a, low));
    const __m128i out_b = _mm_or_si128(_mm_cmpgt_epi16(b, high), _mm_cmplt_epi16(b, low));
    const auto zero_bits = static_cast<uint64_t>(_mm_movemask_epi8(zeros));
    const auto out_bits = static_cast<uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(out_a, out_b)));
    m.nonzero |= (~zero_bits & 0xFFFFu) << i;
    m.out_of_range |= out_bits << i;
  }
#else
  for (int p = 0; p < 64; ++p) {
    const int v = levels[p];
    if (v != 0) m.nonzero |= uint64_t{1} << p;
    if (v < -kTcoefMaxLevel || v > kTcoefMaxLevel) m.outOfRange |= uint64_t{1} << p;
  }
#endif
  return m;
}

// Moves each bit of a raster-order mask to its zigzag scan position, one table per mask byte.
uint64_t RasterToScanMask(uint64_t raster) {
  static const auto tables = [] {
    std::vector<uint64_t> t(8 * 256, 0);
    int scan_of[64] = {};
    for (int p = 0; p < 64; ++p) scan_of[kZigzag[p]] = p;
    for (int byte = 0; byte < 8; ++byte)
      for (int v = 0; v < 256; ++v)
        for (int bit = 0; bit < 8; ++bit)
          if ((v >> bit) & 1)
            t[static_cast<size_t>(byte * 256 + v)] |= uint64_t{1} << scan_of[byte * 8 + bit];
    return t;
  }();
  uint64_t scan = 0;
  for (int byte = 0; byte < 8; ++byte)
    scan |= tables[static_cast<size_t>(byte * 256) + ((raster >> (8 * byte)) & 0xFF)];
  return scan;
}

// The general path, out of line so that the common AVX2 call needs no saved registers.
[[gnu::noinline]] bool WriteBlockCoefficientsPlain(BitWriter& w, const int16_t* levels,
                                                   int first_position) {
  const uint64_t from_first = ~uint64_t{0} << first_position;
  const ScanMasks raster = MaskRaster(levels);
  // Scan positions 0 and 1 are raster positions 0 and 1, so the usual first positions need no
  // mapping for this test.
  const uint64_t out_of_range =
      first_position <= 1 ? raster.out_of_range : RasterToScanMask(raster.out_of_range);
  if ((out_of_range & from_first) != 0) return false;
  const uint64_t pending = RasterToScanMask(raster.nonzero) & from_first;
  if (pending == 0) return false;
  WriteCoefficientEvents(w, pending, first_position, [levels](int64_t pos) {
    return int64_t{levels[kZigzag[pos]]} * 64 + pos - 1;
  });
  return true;
}

}  // namespace

bool WriteBlockCoefficients(const KernelTable& k, BitWriter& w, const int16_t* levels,
                            int first_position) {
  if (first_position < 0 || first_position > 63) return false;
  if (k.write_block_coefficients != nullptr) {
    const int written = k.write_block_coefficients(w, levels, first_position);
    if (written >= 0) return written == 1;
    // A level out of range somewhere: the general path tells whether it matters.
  }
  return WriteBlockCoefficientsPlain(w, levels, first_position);
}

bool WriteBlockCoefficients(BitWriter& w, const int16_t* levels, int first_position) {
  return WriteBlockCoefficients(ActiveKernels(), w, levels, first_position);
}

namespace {

// Header, six INTRADCs and six blocks of escapes at most.
constexpr uint64_t kMaxMacroblockBits = 1 + 9 + 6 + 2 * 13 + 6 * (8 + kMaxBlockCoefficientBits);
// What a macroblock burst may touch: its bits and the slack of its last store.
constexpr uint64_t kMacroblockRoomBits = kMaxMacroblockBits + BitWriter::kBurstSlackBits;

// The MVD entry of a difference; the empty code (length 0) out of range, as WriteMvd writes
// nothing.
uint32_t MvdEntry(int difference) {
  return difference >= -32 && difference <= 32
             ? kPackedMvdCodes[static_cast<size_t>(difference + 32)]
             : 0;
}

// Header codes go in without a flush test: a burst starts flushed to at most 7 bits, and COD,
// MCBPC and CBPY (at most 1 + 9 + 6 bits) with two MVDs (at most 13 bits each) add at most 42.
void PutPacked(BitWriter::Burst& b, uint32_t entry) {
  BitWriter::BurstAppend(b, entry >> 5, entry & 31u);
}

BitWriter::Burst BeginMacroblockBurst(const BitWriter& w) {
  BitWriter::Burst b = w.BeginBurst();
  BitWriter::BurstFlushClean(b);  // clean: without AVX2 the burst ends with no other flush
  return b;
}

// The blocks from first_block on, code by code.
void WriteBlocksFrom(const KernelTable& k, BitWriter& w, const int16_t* levels, int cbp, bool intra,
                     int first_block) {
  for (int b = first_block; b < 6; ++b) {
    const int16_t* block = levels + 64 * b;
    if (intra) WriteIntraDc(w, block[0]);
    if (cbp & (32 >> b)) WriteBlockCoefficients(k, w, block, intra ? 1 : 0);
  }
}

// After a header put into an open burst: the blocks in the same burst where the table has a
// macroblock writer, the rest code by code.
void FinishMacroblock(const KernelTable& k, BitWriter& w, BitWriter::Burst& b, int cbp, bool intra,
                      const int16_t* levels) {
  const int done =
      k.put_macroblock_blocks != nullptr ? k.put_macroblock_blocks(b, levels, cbp, intra) : 0;
  w.EndBurst(b);
  if (done < 6) WriteBlocksFrom(k, w, levels, cbp, intra, done);
}

}  // namespace

void WriteIntraMacroblock(const KernelTable& k, BitWriter& w, bool inter_picture, int cbp,
                          const int16_t* levels) {
  if (!w.HasRoom(kMacroblockRoomBits)) [[unlikely]] {
    // Near the end of the buffer: the writer must see each code to stop exactly where it overflows.
    WriteIntraMacroblockHeader(w, inter_picture, cbp);
    WriteBlocksFrom(k, w, levels, cbp, true, 0);
    return;
  }
  BitWriter::Burst b = BeginMacroblockBurst(w);
  const auto index = static_cast<size_t>(cbp & 63);
  PutPacked(b, inter_picture ? kPackedIntraInPHeaderCodes[index] : kPackedIntraHeaderCodes[index]);
  FinishMacroblock(k, w, b, cbp, true, levels);
}

void WriteInterMacroblock(const KernelTable& k, BitWriter& w, int cbp, int mvd_x, int mvd_y,
                          const int16_t* levels) {
  if (!w.HasRoom(kMacroblockRoomBits)) [[unlikely]] {
    WriteInterMacroblockHeader(w, cbp, mvd_x, mvd_y);
    WriteBlocksFrom(k, w, levels, cbp, false, 0);
    return;
  }
  BitWriter::Burst b = BeginMacroblockBurst(w);
  PutPacked(b, kPackedInterHeaderCodes[static_cast<size_t>(cbp & 63)]);
  PutPacked(b, MvdEntry(mvd_x));
  PutPacked(b, MvdEntry(mvd_y));
  FinishMacroblock(k, w, b, cbp, false, levels);
}

void WriteIntraMacroblock(BitWriter& w, bool inter_picture, int cbp, const int16_t* levels) {
  WriteIntraMacroblock(ActiveKernels(), w, inter_picture, cbp, levels);
}

void WriteInterMacroblock(BitWriter& w, int cbp, int mvd_x, int mvd_y, const int16_t* levels) {
  WriteInterMacroblock(ActiveKernels(), w, cbp, mvd_x, mvd_y, levels);
}

int ReadMacroblockHeader(BitReader& r, bool inter_picture, int* quantizer, MacroblockHeader* out) {
  *out = MacroblockHeader{};
  if (inter_picture && r.ReadBit()) {
    out->type = kMbInter;  // COD 1: the co-located macroblock with vector (0, 0)
    return r.error() ? kMacroblockInvalid : kMacroblockNotCoded;
  }
  const Mcbpc mcbpc = inter_picture ? ReadMcbpcInter(r) : ReadMcbpcIntra(r);
  out->type = mcbpc.type;
  if (mcbpc.type == kMbInvalid) return kMacroblockInvalid;
  if (mcbpc.type == kMbStuffing || mcbpc.type == kMbInter4V || mcbpc.type == kMbInter4VQ)
    return kMacroblockUnsupported;
  const int cbpy = ReadCbpy(r);
  if (cbpy < 0) return kMacroblockInvalid;
  out->intra = mcbpc.type == kMbIntra || mcbpc.type == kMbIntraQ;
  const int luma = out->intra ? cbpy : 15 - cbpy;
  out->cbp = (luma << 2) | mcbpc.cbpc;
  if (mcbpc.type == kMbIntraQ || mcbpc.type == kMbInterQ)
    *quantizer = ApplyDquant(*quantizer, static_cast<int>(r.ReadBits(2)));
  if (!out->intra) {
    out->mvd_x = ReadMvd(r);
    if (out->mvd_x == kMvdInvalid) return kMacroblockInvalid;
    out->mvd_y = ReadMvd(r);
    if (out->mvd_y == kMvdInvalid) return kMacroblockInvalid;
  }
  return r.error() ? kMacroblockInvalid : kMacroblockOk;
}

int ReadBlockCoefficients(BitReader& r, int16_t* levels, int first_position) {
  int pos = first_position < 0 ? 0 : first_position;
  for (;;) {
    if (pos > 63)
      return kBlockOverrun;  // the previous event was not the last, yet the block is full
    TcoefEvent e;
    if (!ReadTcoef(r, &e)) return kBlockInvalidCode;
    pos += e.run;
    if (pos > 63) return kBlockOverrun;
    levels[kZigzag[pos]] = static_cast<int16_t>(e.level);
    ++pos;
    if (e.last) return kBlockOk;
  }
}

}  // namespace halv::codec
