// Test helpers: byte vectors written as hex text ("52 04 00 00 00"), and printing them back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace halv::protocol::testing {

using Bytes = std::vector<uint8_t>;

// Characters that are not hex digits are skipped, even between the two digits of a byte, so
// "01001000" and "01 00 10 00" give the same four bytes. A single digit left at the end is
// dropped.
inline Bytes Hex(std::string_view text) {
  Bytes out;
  int high = -1;
  for (char c : text) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

inline std::string ToHex(const Bytes& bytes) {
  std::string out;
  // Two digits, a space and the terminating zero.
  char cell[4];
  for (uint8_t b : bytes) {
    std::snprintf(cell, sizeof cell, "%02X ", b);
    out += cell;
  }
  // Removes the last space; pop_back on an empty string would be undefined.
  if (!out.empty()) out.pop_back();
  return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace halv::protocol::testing
