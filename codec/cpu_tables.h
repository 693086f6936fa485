// The pure parts of the processor questions: the model code of a processor signature and the
// cache and TLB fields of AMD's extended leaves 5 and 6. Kept apart from the CPUID reads so tests
// can feed them any processor.
#pragma once

#include <cstdint>
#include <span>

namespace halv::codec {

// Vendor codes of CpuInfoQuery(0).
inline constexpr unsigned kVendorAmd = 1;
inline constexpr unsigned kVendorIntel = 2;
inline constexpr unsigned kVendorCyrix = 3;
inline constexpr unsigned kVendorCentaur = 4;

// Model code 1..36 from the vendor code and the processor's family and model as
// SignatureFamily and SignatureModel give them (extended fields added in); 0 for any processor
// outside the list in cpu_tables.cpp (AMD families 4 to 6, Intel families 4, 5, 6 and 15, Cyrix
// and Centaur models). A later processor (family 6 model 0x55, family 0x19) is outside the list,
// never taken for the old processor its low four model bits happen to name.
unsigned CpuModelCode(unsigned vendor_code, unsigned family, unsigned model);

// The processor's family from the signature (CPUID leaf 1 EAX): the family field (bits 8-11),
// plus the extended family (bits 20-27) when the family field is 0xF. This is the kernel's
// "cpu family".
inline unsigned SignatureFamily(uint32_t signature) {
  const unsigned family = (signature >> 8) & 0xF;
  return family == 0xF ? family + ((signature >> 20) & 0xFF) : family;
}
// The processor's model: the model field (bits 4-7), plus the extended model (bits 16-19) as
// the high four bits when the family field is 6 or 0xF. This is the kernel's "model".
inline unsigned SignatureModel(uint32_t signature) {
  const unsigned family = (signature >> 8) & 0xF;
  const unsigned model = (signature >> 4) & 0xF;
  return family == 6 || family == 0xF ? model | (((signature >> 16) & 0xF) << 4) : model;
}

// The first and last query that reads the cache and TLB words.
inline constexpr int kFirstCacheQuery = 34;
inline constexpr int kLastCacheQuery = 61;

// Answer to queries 34..61 from the eight words EAX, EBX, ECX, EDX of extended leaf 5, then of
// extended leaf 6; 0 for any other query. Fields go from the top bits down, word by word:
//   34-37 leaf 5 EAX  L1 2M/4M TLB: data associativity, data entries, code assoc., code entries
//   38-41 leaf 5 EBX  L1 4K TLB: the same four bytes
//   42-45 leaf 5 ECX  L1 data cache: size (KB), associativity, lines per tag, line size (bytes)
//   46-49 leaf 5 EDX  L1 code cache: the same four bytes
//   50-53 leaf 6 EAX  L2 2M/4M TLB: data assoc. (4 bits), data entries (12), code assoc. (4),
//                     code entries (12)
//   54-57 leaf 6 EBX  L2 4K TLB: the same four fields
//   58-61 leaf 6 ECX  L2 cache: size (KB, 16 bits), associativity (4), lines per tag (4), line
//                     size (bytes, 8)
unsigned CacheTlbField(int query, std::span<const uint32_t, 8> words);

}  // namespace halv::codec
