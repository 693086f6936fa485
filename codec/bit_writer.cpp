#include "codec/bit_writer.h"

namespace halv::codec {

int64_t BitWriter::Finish() {
  AlignToByte();
  if (overflow_) return -1;
  // The accumulator holds fewer than 32 bits, now a whole number of bytes; the capacity check in
  // PutBits already guaranteed room for them.
  while (acc_bits_ >= 8) {
    acc_bits_ -= 8;
    out_[pos_++] = static_cast<uint8_t>(acc_ >> acc_bits_);
  }
  acc_ = 0;
  return static_cast<int64_t>(pos_);
}

}  // namespace halv::codec
