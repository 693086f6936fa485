// MSB-first bit reader over a bounded byte span, starting at any byte address. While at least eight
// bytes remain it tops up its 64-bit window with one unaligned 8-byte load; near the end it loads
// byte by byte and never touches memory past the span: bits past the end read as zeros, and
// consuming any of them sets a sticky error, so a parser can check error() once after a group of
// reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace halv::codec {

class BitReader {
 public:
  BitReader() = default;
  explicit BitReader(std::span<const uint8_t> data)
      : data_(data.data()),
        size_(data.size()),
        total_bits_(static_cast<uint64_t>(data.size()) * 8) {}

  // The next `count` bits (0..32; more is taken as 32) without consuming them; zeros past the end.
  uint32_t PeekBits(int count) {
    if (count <= 0) return 0;
    if (count > 32) count = 32;
    if (window_bits_ < count) Refill();
    return static_cast<uint32_t>(window_ >> (64 - count));
  }
  // Consumes `count` bits (any count >= 0).
  void SkipBits(int count) {
    if (count > 32) [[unlikely]] {
      for (; count > 32; count -= 32) SkipChunk(32);
    }
    if (count > 0) SkipChunk(count);
  }
  // Consumes `count` bits (1..32) of those a PeekBits of at least `count` bits has just shown, so
  // the window needs no refill: the decoders' hot path.
  void SkipPeekedBits(int count) {
    window_ <<= count;
    window_bits_ -= count;
    if (window_bits_ < 0) [[unlikely]] {
      overrun_ += static_cast<uint64_t>(-window_bits_);
      window_bits_ = 0;
    }
  }
  // Reads `count` bits (0..32), most significant first.
  uint32_t ReadBits(int count) {
    const uint32_t value = PeekBits(count);
    SkipBits(count);
    return value;
  }
  bool ReadBit() { return ReadBits(1) != 0; }

  // True once a read went past the end of the data (sticky: the position only grows).
  bool error() const { return overrun_ != 0; }
  // Bits consumed since the start (may pass the end after an error): the bytes loaded minus the
  // bits still waiting in the window, plus any taken past the end.
  uint64_t position() const {
    return static_cast<uint64_t>(next_) * 8 - static_cast<uint64_t>(window_bits_) + overrun_;
  }
  // Bits left before the end (0 after an error).
  uint64_t bits_left() const {
    const uint64_t at = position();
    return at < total_bits_ ? total_bits_ - at : 0;
  }
  // The bytes taken so far: the position rounded up to a whole byte, at most the data's size.
  size_t ByteCount() const {
    const uint64_t bytes = (position() + 7) / 8;
    return bytes < size_ ? static_cast<size_t>(bytes) : size_;
  }

 private:
  // Consumes 1..32 bits.
  void SkipChunk(int count) {
    if (window_bits_ < count) Refill();
    SkipPeekedBits(count);
  }

  // Tops the window up to at least 57 valid bits while data remains. Bits below the valid ones are
  // either zero or the true bits of the next byte (a later load ORs the same bits in again), so
  // past the end of the data they are always zero.
  void Refill() {
    if (window_bits_ <= 56 && size_ - next_ >= 8) [[likely]] {
      uint64_t bytes;
      std::memcpy(&bytes, data_ + next_, 8);
      window_ |= __builtin_bswap64(bytes) >> window_bits_;
      const int whole = (64 - window_bits_) >> 3;
      next_ += static_cast<size_t>(whole);
      window_bits_ += 8 * whole;
      return;
    }
    while (window_bits_ <= 56 && next_ < size_) {
      window_ |= static_cast<uint64_t>(data_[next_]) << (56 - window_bits_);
      window_bits_ += 8;
      ++next_;
    }
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  uint64_t total_bits_ = 0;
  size_t next_ = 0;       // next byte to load into the window
  uint64_t window_ = 0;   // the next bits, left-aligned
  int window_bits_ = 0;   // valid bits in the window
  uint64_t overrun_ = 0;  // bits consumed past the end of the data
};

}  // namespace halv::codec
