// Feeds arbitrary bytes to the picture-type check: it must never read outside the data, and
// wherever the full header reader accepts a header, both must agree on the picture type.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "codec/bit_reader.h"
#include "codec/picture_header.h"
#include "codec/qv01_picture_type.h"

using namespace halv::codec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const std::optional<bool> intra = Qv01PictureIsIntra(bytes);
  PictureHeader cif;
  cif.width = 352;
  cif.height = 288;
  cif.source_format = 3;
  BitReader r(bytes);
  PictureHeader h;
  if (ReadPictureHeader(r, cif, &h) == 0 && intra != (h.picture_type == kPictureIntra))
    std::abort();
  if (IsQv01KeyPicture(bytes) != intra.value_or(false)) std::abort();
  return 0;
}
