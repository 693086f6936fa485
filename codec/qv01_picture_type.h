// Whether a QV01 picture decodes alone (an I picture), told from the picture layer at its start:
// the start code, the temporal reference and the picture type, in the plain H.263 form and in
// the extended one (PLUSPTYPE). Header-only on purpose: the clip recovery of programs that do not
// link the codec reads it from the first bytes of each recorded picture.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "codec/bit_reader.h"

namespace halv::codec {

// true for an I picture, false for any other picture type; none when the bytes do not start with
// a picture header (wrong start code or fixed bits, an unknown format or update code, or too few
// bytes to hold the picture type).
inline std::optional<bool> Qv01PictureIsIntra(std::span<const uint8_t> head) {
  constexpr uint32_t kPsc = 0x20;  // 0000 0000 0000 0000 1 00000
  BitReader r(head);
  if (r.ReadBits(22) != kPsc) return std::nullopt;
  r.SkipBits(8);                                // temporal reference
  if (r.ReadBits(2) != 2) return std::nullopt;  // PTYPE bits 1 and 2: 1, 0
  r.SkipBits(3);                                // split screen, document camera, freeze release
  const uint32_t format = r.ReadBits(3);
  if (format == 0) return std::nullopt;
  uint32_t type = 0;
  if (format <= 5) {
    type = r.ReadBits(1);  // 0 INTRA, 1 INTER
  } else {
    const uint32_t ufep = r.ReadBits(3);
    if (ufep == 1) {
      const uint32_t source = r.ReadBits(3);
      if (source == 0 || source == 7) return std::nullopt;
      r.SkipBits(15);  // clock, ten options, the fixed 1000
    } else if (ufep != 0) {
      return std::nullopt;
    }
    type = r.ReadBits(3);  // 000 I, 001 P, 010 improved PB, 011 B, 100 EI, 101 EP
    if (type > 5) return std::nullopt;
  }
  if (r.error()) return std::nullopt;
  return type == 0;
}

// An I picture: a recovered clip's index marks it as a key picture.
inline bool IsQv01KeyPicture(std::span<const uint8_t> head) {
  return Qv01PictureIsIntra(head).value_or(false);
}

}  // namespace halv::codec
