// MSB-first bit writer into a caller's buffer of fixed capacity. Codes collect in an accumulator and
// leave it as whole big-endian 32-bit words, so the output is a plain bit stream in byte order.
// It never writes past the capacity: a code that would not fit sets a sticky overflow flag instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace halv::codec {

class BitWriter {
 public:
  BitWriter() = default;
  explicit BitWriter(std::span<uint8_t> out) { Reset(out); }

  // Starts again at the beginning of out, forgetting any overflow.
  void Reset(std::span<uint8_t> out) {
    out_ = out.data();
    capacity_bits_ = static_cast<uint64_t>(out.size()) * 8;
    pos_ = 0;
    acc_ = 0;
    acc_bits_ = 0;
    bit_count_ = 0;
    overflow_ = false;
  }

  // Appends the low `count` bits of value (count 1..32), most significant first.
  void PutBits(uint32_t value, int count) {
    bit_count_ += static_cast<uint64_t>(count);
    if (bit_count_ > capacity_bits_) {
      overflow_ = true;
      return;
    }
    Append(value, count);
  }
  // Appends `count` zero bits (any count >= 0).
  void PutZeroBits(int count) {
    for (; count > 32; count -= 32)
      PutBits(0, 32);
    if (count > 0)
      PutBits(0, count);
  }
  // Pads with zero bits to the next byte boundary.
  void AlignToByte() {
    const int rest = static_cast<int>(bit_count_ % 8);
    if (rest != 0)
      PutBits(0, 8 - rest);
  }

  // Pads to a byte boundary and stores the bytes still held in the accumulator. Returns the number
  // of bytes written, or -1 when anything did not fit the capacity.
  int64_t Finish();

  // ---- Bursts: many codes with one capacity test ----
  // Pending bits travel in a 64-bit group that leaves as one big-endian 8-byte store each time it
  // fills. Only the low 64 - free bits of group are pending; bits above them are stale and are
  // shifted out before the group is stored.
  struct Burst {
    uint64_t group;
    int free;      // 0..64
    uint8_t* out;  // where the next group goes
  };
  // True when `bits` more bits fit the capacity: a burst of at most that many bits needs no other
  // test (an overflowed writer never has room).
  bool HasRoom(uint64_t bits) const { return bit_count_ + bits <= capacity_bits_; }
  Burst BeginBurst() const { return Burst{acc_, 64 - acc_bits_, out_ + pos_}; }
  // code: `length` bits (1..32), none set above them.
  static void BurstPut(Burst& b, uint32_t code, int length) {
    if (length <= b.free) [[likely]] {
      b.group = (b.group << length) | code;  // length < 64: codes are at most 32 bits
      b.free -= length;
      return;
    }
    const int spill = length - b.free;  // bits of the code for the next group
    const uint64_t full = (b.group << b.free) | (uint64_t{code} >> spill);
    const uint64_t bytes = __builtin_bswap64(full);
    std::memcpy(b.out, &bytes, sizeof bytes);
    b.out += 8;
    b.group = code;  // its bits above `spill` are stale
    b.free = 64 - spill;
  }
  // Takes the burst's bits back into the writer.
  void EndBurst(const Burst& b) {
    const auto stored = static_cast<size_t>(b.out - (out_ + pos_));
    const int pending = 64 - b.free;
    bit_count_ += static_cast<uint64_t>(static_cast<int64_t>(stored * 8) + pending - acc_bits_);
    pos_ += stored;
    acc_ = b.group;
    acc_bits_ = pending;
    while (acc_bits_ >= 32)
      FlushWord();
  }

  uint64_t bit_count() const { return bit_count_; }  // bits put so far, overflowed ones included
  bool overflow() const { return overflow_; }

 private:
  // count 1..32, the capacity already checked.
  void Append(uint32_t value, int count) {
    const uint64_t mask = (uint64_t{1} << count) - 1;
    acc_ = (acc_ << count) | (value & mask);
    acc_bits_ += count;
    if (acc_bits_ >= 32)
      FlushWord();
  }
  void FlushWord() {
    acc_bits_ -= 32;
    const auto word = static_cast<uint32_t>(acc_ >> acc_bits_);
    // Big-endian store of the word in one go.
    const uint32_t bytes = __builtin_bswap32(word);
    std::memcpy(out_ + pos_, &bytes, sizeof bytes);
    pos_ += 4;
    // The bits above acc_bits_ are left in place: a later word is cut to 32 bits, so they drop
    // out before ever being stored (acc_bits_ + count stays within 64).
  }

  uint8_t* out_ = nullptr;
  uint64_t capacity_bits_ = 0;
  size_t pos_ = 0;       // bytes stored so far
  uint64_t acc_ = 0;     // the low acc_bits_ bits are pending
  int acc_bits_ = 0;     // 0..31 between calls
  uint64_t bit_count_ = 0;
  bool overflow_ = false;
};

}  // namespace halv::codec
