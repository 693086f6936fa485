// Little-endian reading and writing of on-disk and on-wire fields. Every stored structure of the
// suite is serialised field by field through these, never by copying a struct.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halv {

inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutU64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutI32(uint8_t* p, int32_t v) { PutU32(p, static_cast<uint32_t>(v)); }

inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t GetU64(const uint8_t* p) {
  return static_cast<uint64_t>(GetU32(p)) | (static_cast<uint64_t>(GetU32(p + 4)) << 32);
}
inline int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }

// Reads fields from a byte span; every read is bounds-checked, and once a read runs past the end
// the reader stays failed and returns zeros, so a parser checks ok() once after a group of reads.
class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}

  bool ok() const { return ok_; }
  size_t offset() const { return pos_; }
  size_t remaining() const { return ok_ ? data_.size() - pos_ : 0; }

  uint8_t U8() { return Need(1) ? data_[pos_++] : 0; }
  uint16_t U16() { return Take<uint16_t>(2, GetU16); }
  uint32_t U32() { return Take<uint32_t>(4, GetU32); }
  uint64_t U64() { return Take<uint64_t>(8, GetU64); }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  // A view of the next n bytes, or an empty span (and failed) when fewer remain.
  std::span<const uint8_t> Bytes(size_t n) {
    if (!Need(n)) return {};
    auto out = data_.subspan(pos_, n);
    pos_ += n;
    return out;
  }
  void Skip(size_t n) { Bytes(n); }

 private:
  bool Need(size_t n) {
    if (ok_ && n <= data_.size() - pos_) return true;
    ok_ = false;
    return false;
  }
  template <typename T, typename F>
  T Take(size_t n, F get) {
    if (!Need(n)) return 0;
    T v = get(data_.data() + pos_);
    pos_ += n;
    return v;
  }

  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Appends fields to a byte vector.
class ByteWriter {
 public:
  void U8(uint8_t v) { out_.push_back(v); }
  void U16(uint16_t v) {
    Append<2>([v](uint8_t* p) { PutU16(p, v); });
  }
  void U32(uint32_t v) {
    Append<4>([v](uint8_t* p) { PutU32(p, v); });
  }
  void U64(uint64_t v) {
    Append<8>([v](uint8_t* p) { PutU64(p, v); });
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void Bytes(std::span<const uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
  void Zeros(size_t n) { out_.insert(out_.end(), n, 0); }
  // A fixed-size zero-padded text field of `width` bytes; the text must already fit (width - 1).
  void FixedText(std::string_view text, size_t width) {
    size_t n = text.size() < width ? text.size() : width - 1;
    Bytes({reinterpret_cast<const uint8_t*>(text.data()), n});
    Zeros(width - n);
  }

  const std::vector<uint8_t>& bytes() const { return out_; }
  std::vector<uint8_t> take() { return std::move(out_); }

 private:
  // GCC 12's overflow analysis loses track of the vector's size after it grows and reports
  // writes into the new room as overflows in optimised builds (a known false positive).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
  template <size_t N, typename F>
  void Append(F put) {
    uint8_t field[N];
    put(field);
    out_.insert(out_.end(), field, field + N);
  }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  std::vector<uint8_t> out_;
};

}  // namespace halv
