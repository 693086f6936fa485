// Decodes arbitrary bytes as a sequence of pictures on one context: each call starts where the
// previous picture ended (or one byte later after a refusal), so P pictures meet a reference.
#include <cstddef>
#include <cstdint>

#include "codec/qv01.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecoderParams params;
  if (DecoderInit(&params) != 0) return 0;
  size_t offset = 0;
  for (int n = 0; n < 8 && offset < size; ++n) {
    PlanarFrame* frame = nullptr;
    const size_t left = size - offset;
    const int length = left > (1u << 20) ? (1 << 20) : static_cast<int>(left);
    const int used = DecodePicture(&params, &frame, data + offset, length);
    if (used > length) __builtin_trap();  // a byte count beyond the data is a fault
    if (used > 0) {
      // Touch the whole frame so that a wrong size in the parameter block shows up under ASan.
      volatile uint8_t sink = 0;
      const size_t bytes =
          static_cast<size_t>(params.width) * static_cast<size_t>(params.height) * 3 / 2;
      for (size_t i = 0; i < bytes; i += 61) sink = static_cast<uint8_t>(sink ^ frame->y[i]);
      offset += static_cast<size_t>(used);
    } else {
      offset += 1;
    }
  }
  DecoderRelease(&params);
  return 0;
}
