// MSB-first bit reader over a bounded byte span, starting at any byte address. It loads bytes one at
// a time into a 64-bit window and never touches memory past the span: bits past the end read as
// zeros, and consuming any of them sets a sticky error, so a parser can check error() once after a
// group of reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace halv::codec {

class BitReader {
 public:
  BitReader() = default;
  explicit BitReader(std::span<const uint8_t> data)
      : data_(data.data()), size_(data.size()), total_bits_(static_cast<uint64_t>(data.size()) * 8) {}

  // The next `count` bits (0..32; more is taken as 32) without consuming them; zeros past the end.
  uint32_t PeekBits(int count) {
    if (count <= 0)
      return 0;
    if (count > 32)
      count = 32;
    if (window_bits_ < count)
      Refill();
    return static_cast<uint32_t>(window_ >> (64 - count));
  }
  // Consumes `count` bits (any count >= 0).
  void SkipBits(int count) {
    for (; count > 32; count -= 32)
      SkipBits(32);
    if (count <= 0)
      return;
    if (window_bits_ < count)
      Refill();
    window_ <<= count;
    window_bits_ -= count;
    if (window_bits_ < 0)
      window_bits_ = 0;  // past the end: the window holds only zeros now
    position_ += static_cast<uint64_t>(count);
    if (position_ > total_bits_)
      error_ = true;
  }
  // Reads `count` bits (0..32), most significant first.
  uint32_t ReadBits(int count) {
    const uint32_t value = PeekBits(count);
    SkipBits(count);
    return value;
  }
  bool ReadBit() { return ReadBits(1) != 0; }

  // True once a read went past the end of the data.
  bool error() const { return error_; }
  // Bits consumed since the start (may pass the end after an error).
  uint64_t position() const { return position_; }
  // Bits left before the end (0 after an error).
  uint64_t bits_left() const { return position_ < total_bits_ ? total_bits_ - position_ : 0; }
  // The bytes taken so far: the position rounded up to a whole byte, at most the data's size.
  size_t ByteCount() const {
    const uint64_t bytes = (position_ + 7) / 8;
    return bytes < size_ ? static_cast<size_t>(bytes) : size_;
  }

 private:
  // Tops the window up to at least 57 valid bits while data remains; the bits below stay zero.
  void Refill() {
    while (window_bits_ <= 56 && next_ < size_) {
      window_ |= static_cast<uint64_t>(data_[next_]) << (56 - window_bits_);
      window_bits_ += 8;
      ++next_;
    }
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  uint64_t total_bits_ = 0;
  size_t next_ = 0;          // next byte to load into the window
  uint64_t window_ = 0;      // the next bits, left-aligned
  int window_bits_ = 0;      // valid bits in the window
  uint64_t position_ = 0;
  bool error_ = false;
};

}  // namespace halv::codec
