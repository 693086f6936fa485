// Owned, zero-filled blocks aligned to 64 bytes, so SIMD kernels may use aligned loads anywhere in
// the codec's working buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>

namespace halv::codec {

inline constexpr std::size_t kBufferAlignment = 64;

// Raw aligned allocation; nullptr on failure or overflow. Free with AlignedFree.
inline void* AlignedAlloc(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  if (bytes > SIZE_MAX - kBufferAlignment) return nullptr;
  const std::size_t rounded = (bytes + kBufferAlignment - 1) / kBufferAlignment * kBufferAlignment;
  return std::aligned_alloc(kBufferAlignment, rounded);
}

// As AlignedAlloc, zero-filled; count x size is checked for overflow.
inline void* AlignedCalloc(std::size_t count, std::size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  void* p = AlignedAlloc(count * size);
  if (p != nullptr) std::memset(p, 0, count * size);
  return p;
}

inline void AlignedFree(void* p) { std::free(p); }

// A 64-byte aligned array of trivially copyable T, zero-filled when allocated. Allocation failure
// is reported by Allocate's return value (never by an exception).
template <class T>
class AlignedBuffer {
  static_assert(std::is_trivially_copyable_v<T>, "AlignedBuffer holds plain values only");

 public:
  AlignedBuffer() = default;

  // Replaces the contents with `count` zero values; false (and empty) when it cannot allocate.
  bool Allocate(std::size_t count) {
    data_.reset(static_cast<T*>(AlignedCalloc(count, sizeof(T))));
    size_ = data_ ? count : 0;
    return data_ != nullptr;
  }

  void Reset() {
    data_.reset();
    size_ = 0;
  }

  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<T> span() { return {data_.get(), size_}; }
  std::span<const T> span() const { return {data_.get(), size_}; }
  T& operator[](std::size_t i) { return data_.get()[i]; }
  const T& operator[](std::size_t i) const { return data_.get()[i]; }

 private:
  struct Free {
    void operator()(T* p) const { AlignedFree(p); }
  };
  std::unique_ptr<T, Free> data_;
  std::size_t size_ = 0;
};

}  // namespace halv::codec
