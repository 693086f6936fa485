// A 16-byte GUID as the media subtypes of the suite use it, stored in its Windows byte order
// (Data1 to Data3 little-endian, then eight bytes as they stand).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace halv {

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};

  friend bool operator==(const Guid&, const Guid&) = default;

  static constexpr size_t kSize = 16;
  std::array<uint8_t, kSize> ToBytes() const;
  static Guid FromBytes(std::span<const uint8_t, kSize> bytes);
};

inline std::array<uint8_t, Guid::kSize> Guid::ToBytes() const {
  std::array<uint8_t, kSize> b{};
  for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(data1 >> (8 * i));
  b[4] = static_cast<uint8_t>(data2);
  b[5] = static_cast<uint8_t>(data2 >> 8);
  b[6] = static_cast<uint8_t>(data3);
  b[7] = static_cast<uint8_t>(data3 >> 8);
  for (size_t i = 0; i < 8; ++i) b[8 + i] = data4[i];
  return b;
}

inline Guid Guid::FromBytes(std::span<const uint8_t, kSize> b) {
  Guid g;
  g.data1 = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
            (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  g.data2 = static_cast<uint16_t>(b[4] | (b[5] << 8));
  g.data3 = static_cast<uint16_t>(b[6] | (b[7] << 8));
  for (size_t i = 0; i < 8; ++i) g.data4[i] = b[8 + i];
  return g;
}

// The FOURCC code of four characters, first character in the low byte.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

// The media subtype GUID of a FOURCC format: {FOURCC-0000-0010-8000-00AA00389B71}.
constexpr Guid FourCCGuid(uint32_t fourcc) {
  return Guid{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

}  // namespace halv
