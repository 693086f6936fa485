#include "codec/cpu_tables.h"

#include <array>

namespace halv::codec {
namespace {

// One row per model code (its position + 1). A row matches the vendor and family, and the model
// field from model_min to model_max; the first matching row gives the code.
struct ModelRow {
  unsigned vendor;
  unsigned family;
  unsigned model_min;
  unsigned model_max;
};

constexpr std::array<ModelRow, 36> kModels = {{
    // AMD
    {kVendorAmd, 4, 0, 15},   // 1  486 and 5x86
    {kVendorAmd, 5, 0, 3},    // 2  K5
    {kVendorAmd, 5, 6, 7},    // 3  K6
    {kVendorAmd, 5, 8, 8},    // 4  K6-2
    {kVendorAmd, 5, 9, 9},    // 5  K6-III
    {kVendorAmd, 5, 13, 13},  // 6  K6-2+ and K6-III+
    {kVendorAmd, 6, 1, 1},    // 7  Athlon (0.25 um)
    {kVendorAmd, 6, 2, 2},    // 8  Athlon (0.18 um)
    {kVendorAmd, 6, 3, 3},    // 9  Duron
    {kVendorAmd, 6, 4, 4},    // 10 Athlon (Thunderbird)
    {kVendorAmd, 6, 6, 6},    // 11 Athlon MP / XP (Palomino)
    {kVendorAmd, 6, 7, 7},    // 12 Duron (Morgan)
    {kVendorAmd, 6, 8, 8},    // 13 Athlon XP (Thoroughbred)
    {kVendorAmd, 6, 10, 10},  // 14 Athlon XP (Barton)
    // Intel
    {kVendorIntel, 4, 0, 15},   // 15 486
    {kVendorIntel, 5, 0, 2},    // 16 Pentium
    {kVendorIntel, 5, 4, 4},    // 17 Pentium MMX
    {kVendorIntel, 6, 0, 1},    // 18 Pentium Pro
    {kVendorIntel, 6, 3, 3},    // 19 Pentium II (Klamath)
    {kVendorIntel, 6, 5, 5},    // 20 Pentium II (Deschutes)
    {kVendorIntel, 6, 6, 6},    // 21 Celeron (Mendocino)
    {kVendorIntel, 6, 7, 7},    // 22 Pentium III (Katmai)
    {kVendorIntel, 6, 8, 8},    // 23 Pentium III (Coppermine)
    {kVendorIntel, 6, 9, 9},    // 24 Pentium M (Banias)
    {kVendorIntel, 6, 10, 10},  // 25 Pentium III Xeon (Cascades)
    {kVendorIntel, 6, 11, 11},  // 26 Pentium III (Tualatin)
    {kVendorIntel, 6, 13, 13},  // 27 Pentium M (Dothan)
    {kVendorIntel, 15, 0, 1},   // 28 Pentium 4 (Willamette)
    {kVendorIntel, 15, 2, 2},   // 29 Pentium 4 (Northwood)
    {kVendorIntel, 15, 3, 4},   // 30 Pentium 4 (Prescott)
    // Cyrix
    {kVendorCyrix, 4, 0, 15},  // 31 Cx486, 5x86, MediaGX
    {kVendorCyrix, 5, 0, 15},  // 32 6x86
    {kVendorCyrix, 6, 0, 15},  // 33 6x86MX / MII
    // Centaur
    {kVendorCentaur, 5, 4, 4},  // 34 WinChip C6
    {kVendorCentaur, 5, 8, 8},  // 35 WinChip 2
    {kVendorCentaur, 5, 9, 9},  // 36 WinChip 3
}};

}  // namespace

unsigned CpuModelCode(unsigned vendor_code, unsigned family, unsigned model) {
  for (unsigned i = 0; i < kModels.size(); ++i) {
    const ModelRow& row = kModels[i];
    if (row.vendor == vendor_code && row.family == family && model >= row.model_min &&
        model <= row.model_max)
      return i + 1;
  }
  return 0;
}

unsigned CacheTlbField(int query, std::span<const uint32_t, 8> words) {
  if (query < kFirstCacheQuery || query > kLastCacheQuery) return 0;
  const int index = query - kFirstCacheQuery;
  const int word = index / 4;
  const int field = index % 4;
  const uint32_t w = words[static_cast<size_t>(word)];
  if (word < 4) return (w >> (24 - 8 * field)) & 0xFF;  // leaf 5: four bytes, top first
  if (word < 6) {
    // Leaf 6 TLB words: 4-bit associativity and 12-bit entries, data half on top.
    static constexpr int kShift[] = {28, 16, 12, 0};
    static constexpr uint32_t kMask[] = {0xF, 0xFFF, 0xF, 0xFFF};
    return (w >> kShift[field]) & kMask[field];
  }
  // Leaf 6 ECX: the L2 cache.
  static constexpr int kShift[] = {16, 12, 8, 0};
  static constexpr uint32_t kMask[] = {0xFFFF, 0xF, 0xF, 0xFF};
  return (w >> kShift[field]) & kMask[field];
}

}  // namespace halv::codec
