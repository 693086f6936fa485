// MSB-first bit writer into a caller's buffer of fixed capacity. Codes collect in an accumulator
// and leave it as whole big-endian 32-bit words, so the output is a plain bit stream in byte order.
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
    for (; count > 32; count -= 32) PutBits(0, 32);
    if (count > 0) PutBits(0, count);
  }
  // Pads with zero bits to the next byte boundary.
  void AlignToByte() {
    const int rest = static_cast<int>(bit_count_ % 8);
    if (rest != 0) PutBits(0, 8 - rest);
  }

  // Pads to a byte boundary and stores the bytes still held in the accumulator. Returns the number
  // of bytes written, or -1 when anything did not fit the capacity.
  int64_t Finish();

  // ---- Bursts: many codes with one capacity test ----
  // Pending bits travel in a 64-bit group that leaves as big-endian 8-byte stores. Only the low
  // `used` bits of group are pending; bits above them are stale and are shifted out before a store.
  struct Burst {
    uint64_t group;
    uint64_t used;  // 0..64
    uint8_t* out;   // where the next store goes
  };
  // Bursts may store up to this many bits past the last code put, within the room they were begun
  // with (their stores are whole 8-byte groups).
  static constexpr uint64_t kBurstSlackBits = 64;
  // True when `bits` more bits fit the capacity: a burst of at most bits - kBurstSlackBits bits
  // needs no other test (an overflowed writer never has room).
  bool HasRoom(uint64_t bits) const { return bit_count_ + bits <= capacity_bits_; }
  Burst BeginBurst() const { return Burst{acc_, static_cast<uint64_t>(acc_bits_), out_ + pos_}; }
  // code: `length` bits (1..32), none set above them; any burst state.
  static void BurstPut(Burst& b, uint32_t code, int length) {
    const uint64_t total = b.used + static_cast<uint64_t>(length);
    if (total <= 64) [[likely]] {
      b.group = (b.group << length) | code;  // length < 64: codes are at most 32 bits
      b.used = total;
      return;
    }
    const uint64_t spill = total - 64;  // bits of the code for the next group; used > 32 here
    const uint64_t full = (b.group << (64 - b.used)) | (uint64_t{code} >> spill);
    const uint64_t bytes = __builtin_bswap64(full);
    std::memcpy(b.out, &bytes, sizeof bytes);
    b.out += 8;
    b.group = code;  // its bits above `spill` are stale
    b.used = spill;
  }
  // The branch-free pair used by the coefficient loop. BurstAppend needs used + length <= 64
  // (length 1..63, code with no bits above it); BurstFlush works from any state and leaves used at
  // most 7, storing whole bytes and, past them, bytes that a later flush overwrites (end with
  // BurstFlushClean).
  [[gnu::always_inline]] static void BurstAppend(Burst& b, uint64_t code, uint64_t length) {
    b.group = (b.group << length) | code;
    b.used += length;
  }
  [[gnu::always_inline]] static void BurstFlush(Burst& b) {
    // With used 0 the shift is 0 and stale bits go out, but the pointer stays: they are
    // overwritten.
    const uint64_t bytes = __builtin_bswap64(b.group << ((0 - b.used) & 63));
    std::memcpy(b.out, &bytes, sizeof bytes);
    b.out += b.used >> 3;
    b.used &= 7;
  }
  // BurstFlush that stores zeros rather than stale bits past the pending ones, ending a run of
  // BurstFlush calls so that nothing stale stays in the buffer past the last code.
  static void BurstFlushClean(Burst& b) {
    const uint64_t top = b.used == 0 ? 0 : b.group << ((0 - b.used) & 63);
    const uint64_t bytes = __builtin_bswap64(top);
    std::memcpy(b.out, &bytes, sizeof bytes);
    b.out += b.used >> 3;
    b.used &= 7;
  }
  // Takes the burst's bits back into the writer.
  void EndBurst(const Burst& b) {
    const auto stored = static_cast<size_t>(b.out - (out_ + pos_));
    const auto pending = static_cast<int>(b.used);
    bit_count_ += static_cast<uint64_t>(static_cast<int64_t>(stored * 8) + pending - acc_bits_);
    pos_ += stored;
    acc_ = b.group;
    acc_bits_ = pending;
    while (acc_bits_ >= 32) FlushWord();
  }

  uint64_t bit_count() const { return bit_count_; }  // bits put so far, overflowed ones included
  bool overflow() const { return overflow_; }

 private:
  // count 1..32, the capacity already checked.
  void Append(uint32_t value, int count) {
    const uint64_t mask = (uint64_t{1} << count) - 1;
    acc_ = (acc_ << count) | (value & mask);
    acc_bits_ += count;
    if (acc_bits_ >= 32) FlushWord();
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
  size_t pos_ = 0;    // bytes stored so far
  uint64_t acc_ = 0;  // the low acc_bits_ bits are pending
  int acc_bits_ = 0;  // 0..31 between calls
  uint64_t bit_count_ = 0;
  bool overflow_ = false;
};

}  // namespace halv::codec
