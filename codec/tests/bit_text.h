// Bit strings written as text ("0101 1", blanks ignored) for the bitstream tests: what the
// standard's tables print is what the tests compare against.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/bit_writer.h"

namespace halv::codec::testing {

inline std::string StripBlanks(std::string_view bits) {
  std::string s;
  for (char c : bits)
    if (c != ' ') s += c;
  return s;
}

// Bytes of a bit text, zero-padded to a whole byte; the vector is exactly that long.
inline std::vector<uint8_t> BytesOf(std::string_view text) {
  const std::string bits = StripBlanks(text);
  std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  return out;
}

// The bits a writer call produces, as text ("0101").
inline std::string BitsOf(const std::function<void(BitWriter&)>& write) {
  std::vector<uint8_t> out(64, 0);
  BitWriter w(out);
  write(w);
  const uint64_t n = w.bit_count();
  EXPECT_GE(w.Finish(), 0);
  std::string s;
  for (uint64_t i = 0; i < n; ++i) s += ((out[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
  return s;
}

}  // namespace halv::codec::testing
