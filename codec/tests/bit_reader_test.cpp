// The reader's two ways of filling its window (eight bytes at once while far from the end, byte
// by byte near it) must give the same bits, positions and errors as reading the data one bit at a
// time.
#include "codec/bit_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace halv::codec {
namespace {

// Bit `index` of the data, most significant first; zero past the end.
uint32_t BitAt(const std::vector<uint8_t>& data, uint64_t index) {
  if (index >= data.size() * 8) return 0;
  return (data[index / 8] >> (7 - index % 8)) & 1u;
}

uint32_t ModelBits(const std::vector<uint8_t>& data, uint64_t at, int count) {
  uint32_t v = 0;
  for (int i = 0; i < count; ++i) v = (v << 1) | BitAt(data, at + static_cast<uint64_t>(i));
  return v;
}

TEST(BitReaderWindow, MixedReadsMatchABitByBitModelUpToAndPastTheEnd) {
  std::mt19937 rng(20261217);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> width(0, 32);
  std::uniform_int_distribution<int> op(0, 3);
  // Sizes around the eight-byte load; the span starts at odd addresses inside a larger buffer so
  // that no read may lean on alignment or on bytes beyond the span.
  for (int size : {0, 1, 7, 8, 9, 15, 16, 17, 33, 200}) {
    for (int start = 0; start < 24; ++start) {  // also a fresh stream and read pattern each
      std::vector<uint8_t> buffer(static_cast<std::size_t>(size + start));
      for (auto& b : buffer) b = static_cast<uint8_t>(byte(rng));
      const std::vector<uint8_t> data(buffer.begin() + start, buffer.end());
      BitReader r(std::span<const uint8_t>(buffer.data() + start, static_cast<std::size_t>(size)));
      uint64_t at = 0;
      const uint64_t total = static_cast<uint64_t>(size) * 8;
      while (at < total + 80) {
        SCOPED_TRACE("size " + std::to_string(size) + " start " + std::to_string(start) + " at " +
                     std::to_string(at));
        const int n = width(rng);
        switch (op(rng)) {
          case 0:
            ASSERT_EQ(r.PeekBits(n), ModelBits(data, at, n));
            break;
          case 1:
            ASSERT_EQ(r.ReadBits(n), ModelBits(data, at, n));
            at += static_cast<uint64_t>(n);
            break;
          case 2:
            // The decoders' pattern: look ahead, then take part of what was seen.
            ASSERT_EQ(r.PeekBits(n), ModelBits(data, at, n));
            if (n > 0) {
              const int taken = 1 + n / 2;
              r.SkipPeekedBits(taken);
              at += static_cast<uint64_t>(taken);
            }
            break;
          default:
            r.SkipBits(n + 40);  // more than one window at once
            at += static_cast<uint64_t>(n + 40);
            break;
        }
        ASSERT_EQ(r.position(), at);
        ASSERT_EQ(r.error(), at > total);
        ASSERT_EQ(r.bits_left(), at < total ? total - at : 0);
        ASSERT_EQ(r.ByteCount(), std::min<uint64_t>((at + 7) / 8, static_cast<uint64_t>(size)));
      }
    }
  }
}

}  // namespace
}  // namespace halv::codec
