#include "codec/picture_header.h"

namespace halv::codec {

namespace {

constexpr uint32_t kPsc = 0x20;  // 0000 0000 0000 0000 1000 00
constexpr int kPscBits = 22;
constexpr uint32_t kGbsc = 1;  // 0000 0000 0000 0000 1
constexpr int kGbscBits = 17;

struct StandardSize {
  int width;
  int height;
};
// Indexed by source format code 1..5.
constexpr StandardSize kStandardSizes[6] = {
    {0, 0}, {128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152},
};

constexpr int kParCif = 2;        // 12:11, the one the encoder writes
constexpr int kParExtended = 15;  // EPAR follows CPFMT

// Worst case of one macroblock: COD, the longest MCBPC, CBPY, DQUANT, two MVD codes, and six blocks
// of 64 escaped events (an intra block's INTRADC and 63 events are shorter).
constexpr uint64_t kMaxMacroblockBits = 1 + 13 + 6 + 2 + 2 * 13 + 6 * 64 * 22;

}  // namespace

int SourceFormatCode(int width, int height) {
  for (int code = 1; code <= 5; ++code)
    if (kStandardSizes[code].width == width && kStandardSizes[code].height == height) return code;
  return kFormatExtended;
}

bool IsCodablePictureSize(int width, int height) {
  return width >= 16 && height >= 16 && width % 16 == 0 && height % 16 == 0 &&
         width <= kMaxHeaderWidth && height <= kMaxHeaderHeight;
}

bool WritePictureHeader(BitWriter& w, const PictureHeader& h) {
  if (h.width < 4 || h.width > kMaxHeaderWidth || h.width % 4 != 0 || h.height < 4 ||
      h.height > kMaxHeaderHeight || h.height % 4 != 0)
    return false;
  if ((h.picture_type != kPictureIntra && h.picture_type != kPictureInter) || h.quantizer < 1 ||
      h.quantizer > 31)
    return false;
  const int code = SourceFormatCode(h.width, h.height);
  const bool custom = code == kFormatExtended;

  w.PutBits(kPsc, kPscBits);
  w.PutBits(static_cast<uint32_t>(h.temporal_reference) & 0xFF, 8);
  // PTYPE: 1, 0, split screen 0, document camera 0, freeze release 0, format 111 (extended).
  w.PutBits(0x87, 8);
  w.PutBits(1, 3);  // UFEP 001: the full OPPTYPE follows in every picture
  // OPPTYPE: format, PCF 0, ten option bits 0, then 1000.
  const uint32_t format =
      custom ? static_cast<uint32_t>(kFormatCustom) : static_cast<uint32_t>(code);
  w.PutBits((format << 15) | 0x8, 18);
  // MPPTYPE: picture type, RPR 0, RRU 0, RTYPE 0, then 001.
  w.PutBits((static_cast<uint32_t>(h.picture_type) << 6) | 0x1, 9);
  w.PutBits(0, 1);  // CPM
  if (custom) {
    // CPFMT: PAR 12:11, PWI = width / 4 - 1, a 1 bit, PHI = height / 4.
    w.PutBits(kParCif, 4);
    w.PutBits(static_cast<uint32_t>(h.width / 4 - 1), 9);
    w.PutBits(1, 1);
    w.PutBits(static_cast<uint32_t>(h.height / 4), 9);
  }
  w.PutBits(static_cast<uint32_t>(h.quantizer), 5);
  w.PutBits(0, 1);  // PEI
  return true;
}

int ReadPictureHeader(BitReader& r, const PictureHeader& previous, PictureHeader* out) {
  PictureHeader h;
  if (r.ReadBits(kPscBits) != kPsc) return -1;
  h.temporal_reference = static_cast<int>(r.ReadBits(8));
  if (r.ReadBits(2) != 2)  // PTYPE bits 1 and 2 must be 1, 0
    return -1;
  r.SkipBits(3);  // split screen, document camera, freeze picture release
  const int ptype_format = static_cast<int>(r.ReadBits(3));
  if (ptype_format == 0) return -1;

  if (ptype_format <= 5) {
    // Plain picture type of the first version.
    h.source_format = ptype_format;
    h.width = kStandardSizes[ptype_format].width;
    h.height = kStandardSizes[ptype_format].height;
    h.picture_type = static_cast<int>(r.ReadBits(1));
    if (r.ReadBits(4) != 0)  // UMV, SAC, AP, PB-frames
      return r.error() ? -1 : kHeaderUnsupported;
    h.quantizer = static_cast<int>(r.ReadBits(5));
    if (r.ReadBit())  // CPM: sub-bitstreams of a multipoint call
      return r.error() ? -1 : kHeaderUnsupported;
  } else {
    h.extended_type = true;
    const uint32_t ufep = r.ReadBits(3);
    bool pcf = false;
    if (ufep == 1) {
      h.source_format = static_cast<int>(r.ReadBits(3));
      if (h.source_format == 0 || h.source_format == 7) return -1;
      if (h.source_format <= 5) {
        h.width = kStandardSizes[h.source_format].width;
        h.height = kStandardSizes[h.source_format].height;
      }
      pcf = r.ReadBit();
      // UMV, SAC, AP, AIC, DF, SS, RPS, ISD, AIV, MQ: each changes the syntax or the
      // reconstruction, and none is decoded here.
      if (r.ReadBits(10) != 0) return r.error() ? -1 : kHeaderUnsupported;
      r.SkipBits(4);  // the fixed 1000
      h.custom_pcf = pcf;
    } else if (ufep == 0) {
      // Only the picture type is updated: the size and clock of the previous picture stay.
      if (previous.width <= 0 || previous.height <= 0) return -1;
      h.source_format = previous.source_format;
      h.width = previous.width;
      h.height = previous.height;
      h.custom_pcf = previous.custom_pcf;
    } else {
      return -1;
    }
    const uint32_t type = r.ReadBits(3);
    if (type > 5) return -1;
    // Improved PB, B, EI and EP pictures.
    if (type > 1) return r.error() ? -1 : kHeaderUnsupported;
    h.picture_type = static_cast<int>(type);
    if (r.ReadBits(2) != 0)  // RPR, RRU: resampled or reduced-resolution prediction
      return r.error() ? -1 : kHeaderUnsupported;
    h.rounding_type = static_cast<int>(r.ReadBits(1));
    r.SkipBits(3);    // fixed 001
    if (r.ReadBit())  // CPM
      return r.error() ? -1 : kHeaderUnsupported;
    if (ufep == 1 && h.source_format == kFormatCustom) {
      const uint32_t par = r.ReadBits(4);
      const uint32_t pwi = r.ReadBits(9);
      r.SkipBits(1);
      const uint32_t phi = r.ReadBits(9);
      h.width = static_cast<int>((pwi + 1) * 4);
      h.height = static_cast<int>(phi * 4);
      if (par == kParExtended)
        r.SkipBits(16);  // EPAR: width and height of the extended aspect ratio
    }
    if (ufep == 1 && pcf) r.SkipBits(8);  // CPCFC: clock conversion code and divisor
    if (h.custom_pcf) r.SkipBits(2);      // ETR: the temporal reference's two high bits
    h.quantizer = static_cast<int>(r.ReadBits(5));
  }
  // PEI: each 1 is followed by a byte of PSUPP; past the end the reader yields zeros and stops it.
  while (r.ReadBit() && !r.error()) r.SkipBits(8);
  if (r.error()) return -1;
  if (h.width <= 0 || h.height <= 0 || h.width % 16 != 0 || h.height % 16 != 0) return -1;
  *out = h;
  return 0;
}

int MacroblockRowsPerGob(int height) { return height <= 400 ? 1 : height <= 800 ? 2 : 4; }

int ReadGobHeader(BitReader& r, GobHeader* out) {
  BitReader probe = r;
  if (probe.PeekBits(kGbscBits) != kGbsc) {
    const int stuffing = static_cast<int>((8 - probe.position() % 8) % 8);
    if (stuffing == 0 || probe.ReadBits(stuffing) != 0 || probe.PeekBits(kGbscBits) != kGbsc)
      return 0;
  }
  probe.SkipBits(kGbscBits);
  GobHeader h;
  h.group_number = static_cast<int>(probe.ReadBits(5));
  probe.SkipBits(2);  // GFID (no GSBI: pictures with CPM are refused)
  h.quantizer = static_cast<int>(probe.ReadBits(5));
  r = probe;
  if (r.error() || h.group_number == 0 || h.group_number == 31 || h.quantizer == 0) return -1;
  *out = h;
  return 1;
}

size_t MaxPictureBytes(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  const uint64_t macroblocks =
      static_cast<uint64_t>((width + 15) / 16) * static_cast<uint64_t>((height + 15) / 16);
  const uint64_t bits = kCustomHeaderBits + macroblocks * kMaxMacroblockBits;
  return static_cast<size_t>((bits + 7) / 8);
}

}  // namespace halv::codec
