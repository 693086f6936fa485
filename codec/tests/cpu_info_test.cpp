// The processor questions: the model-code and cache tables on given processors, and what this
// machine's processor answers against the kernel's own reading in /proc/cpuinfo.
#include "codec/cpu_info.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>

#include "codec/cpu_tables.h"

namespace halv::codec {
namespace {

TEST(CpuTables, ModelCodesFromVendorFamilyAndModel) {
  struct Case {
    const char* what;
    unsigned vendor, family, model;
    unsigned code;
  };
  const Case cases[] = {
      {"AMD 486", kVendorAmd, 4, 9, 1},
      {"AMD K5", kVendorAmd, 5, 1, 2},
      {"AMD K6-2", kVendorAmd, 5, 8, 4},
      {"AMD Athlon XP Barton", kVendorAmd, 6, 10, 14},
      {"AMD family 5 model 4: not listed", kVendorAmd, 5, 4, 0},
      {"AMD family 15 (later processors)", kVendorAmd, 15, 2, 0},
      {"Intel 486", kVendorIntel, 4, 3, 15},
      {"Intel Pentium MMX", kVendorIntel, 5, 4, 17},
      {"Intel Pentium III Coppermine", kVendorIntel, 6, 8, 23},
      {"Intel family 6 model 12: not listed", kVendorIntel, 6, 12, 0},
      {"Intel Pentium 4 Prescott", kVendorIntel, 15, 4, 30},
      {"Intel family 15 model 6: not listed", kVendorIntel, 15, 6, 0},
      {"Cyrix 6x86", kVendorCyrix, 5, 2, 32},
      {"Centaur WinChip 3", kVendorCentaur, 5, 9, 36},
      {"Centaur family 6", kVendorCentaur, 6, 9, 0},
      {"other vendor", 7, 5, 8, 0},
      {"no vendor", 0, 6, 8, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CpuModelCode(c.vendor, c.family, c.model), c.code) << c.what;

  // Every code from 1 to 36 names some processor.
  std::map<unsigned, int> seen;
  for (unsigned vendor = 0; vendor <= 8; ++vendor)
    for (unsigned family = 0; family < 16; ++family)
      for (unsigned model = 0; model < 16; ++model) {
        const unsigned code = CpuModelCode(vendor, family, model);
        if (code != 0) ++seen[code];
      }
  ASSERT_EQ(seen.size(), 36u);
  EXPECT_EQ(seen.begin()->first, 1u);
  EXPECT_EQ(seen.rbegin()->first, 36u);
}

// Family and model as the kernel shows them, and the model code, for the leaf 1 EAX of known
// processors. Before the extended fields counted, a Cascade Lake read as a Pentium II and Zen
// processors as family 15.
TEST(CpuInfo, SignaturesOfKnownProcessors) {
  struct Case {
    const char* what;
    uint32_t eax;
    unsigned vendor;
    unsigned family, model;
    unsigned code;
  };
  const Case cases[] = {
      {"Core i7-8700 (Coffee Lake)", 0x000906EA, kVendorIntel, 6, 0x9E, 0},
      {"Xeon (Cascade Lake)", 0x00050657, kVendorIntel, 6, 0x55, 0},
      {"Core i7-1165G7 (Tiger Lake)", 0x000806C1, kVendorIntel, 6, 0x8C, 0},
      {"Core 2 Duo (Merom)", 0x000006F6, kVendorIntel, 6, 0x0F, 0},
      {"Pentium III (Coppermine)", 0x00000686, kVendorIntel, 6, 8, 23},
      {"Pentium M (Dothan)", 0x000006D8, kVendorIntel, 6, 13, 27},
      {"Pentium 4 (Northwood)", 0x00000F29, kVendorIntel, 15, 2, 29},
      {"Pentium 4 (Prescott)", 0x00000F34, kVendorIntel, 15, 3, 30},
      {"Pentium 4 (Cedar Mill)", 0x00000F65, kVendorIntel, 15, 6, 0},
      {"Pentium MMX", 0x00000543, kVendorIntel, 5, 4, 17},
      {"Ryzen 5000 (Zen 3)", 0x00A20F12, kVendorAmd, 0x19, 0x21, 0},
      {"EPYC (Zen 5)", 0x00B40F40, kVendorAmd, 0x1A, 0x44, 0},
      {"Athlon 64 (K8)", 0x00020F32, kVendorAmd, 15, 0x23, 0},
      {"Athlon XP (Barton)", 0x000006A0, kVendorAmd, 6, 10, 14},
      {"K6-2: extended model bits ignored below family 6", 0x00010580, kVendorAmd, 5, 8, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SignatureFamily(c.eax), c.family) << c.what;
    EXPECT_EQ(SignatureModel(c.eax), c.model) << c.what;
    EXPECT_EQ(CpuModelCode(c.vendor, SignatureFamily(c.eax), SignatureModel(c.eax)), c.code)
        << c.what;
  }
}

TEST(CpuTables, CacheAndTlbFieldsComeFromTheirBits) {
  // Leaf 5: every byte distinct; leaf 6: fields of distinct values.
  const std::array<uint32_t, 8> words = {
      0xFF20FF10u,  // L1 2M/4M TLB: data assoc. 255, 32 entries; code assoc. 255, 16
      0x40204010u,  // L1 4K TLB
      0x20020140u,  // L1 data: 32 KB, 2-way, 1 line per tag, 64-byte lines
      0x40040140u,  // L1 code: 64 KB, 4-way
      0x420C8200u,  // L2 2M/4M TLB: 4, 0x20C; 8, 0x200
      0x62001400u,  // L2 4K TLB: 6, 0x200; 1, 0x400
      0x04006140u,  // L2: 1024 KB, 6 (16-way), 1 line per tag, 64-byte lines
      0xDEADBEEFu,  // leaf 6 EDX: not asked
  };
  const std::map<int, unsigned> expected = {
      {34, 0xFF}, {35, 0x20},  {36, 0xFF}, {37, 0x10},  {38, 0x40}, {41, 0x10},
      {42, 32},   {43, 2},     {44, 1},    {45, 64},    {46, 64},   {47, 4},
      {50, 4},    {51, 0x20C}, {52, 8},    {53, 0x200}, {54, 6},    {55, 0x200},
      {56, 1},    {57, 0x400}, {58, 1024}, {59, 6},     {60, 1},    {61, 64},
  };
  for (const auto& [query, value] : expected)
    EXPECT_EQ(CacheTlbField(query, words), value) << "query " << query;
  EXPECT_EQ(CacheTlbField(33, words), 0u);
  EXPECT_EQ(CacheTlbField(62, words), 0u);
}

#if defined(__x86_64__) || defined(__i386__)
// The first processor's fields in /proc/cpuinfo ("vendor_id" -> "GenuineIntel").
std::map<std::string, std::string> FirstProcessor() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::map<std::string, std::string> fields;
  std::string line;
  while (std::getline(cpuinfo, line) && !line.empty()) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    fields[key] = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
  }
  return fields;
}

TEST(CpuInfo, AnswersAgreeWithProcCpuinfo) {
  const auto fields = FirstProcessor();
  if (!fields.contains("vendor_id") || !fields.contains("cpu family") || !fields.contains("model"))
    GTEST_SKIP() << "/proc/cpuinfo lacks the fields";
  const std::string vendor = fields.at("vendor_id");
  EXPECT_EQ(CpuInfoText(2), vendor);
  EXPECT_EQ(CpuInfoQuery(2), 1u);
  // The brand string: 48 characters at most, printable. The kernel's own "model name" is not
  // compared: under a paravirtualised kernel it comes from the hypervisor's emulated CPUID, while
  // a program's CPUID reaches the processor (both differ on the machines this suite is built on).
  const std::string brand = CpuInfoText(3);
  EXPECT_EQ(CpuInfoQuery(3), brand.empty() ? 0u : 1u);
  EXPECT_LE(brand.size(), 48u);
  for (const char c : brand) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "brand " << brand;
  EXPECT_EQ(CpuInfoText(4), "");

  // The kernel shows family and model with the extended fields added in, as the model code
  // reads them.
  const unsigned family = static_cast<unsigned>(std::stoul(fields.at("cpu family")));
  const unsigned model = static_cast<unsigned>(std::stoul(fields.at("model")));
  EXPECT_EQ(CpuInfoQuery(1), CpuModelCode(CpuInfoQuery(0), family, model))
      << "cpu family " << family << ", model " << model;

  if (vendor == "AuthenticAMD") {
    // The kernel reports AMD's L2 size as "cache size".
    if (fields.contains("cache size")) {
      const unsigned kb = static_cast<unsigned>(std::stoul(fields.at("cache size")));
      EXPECT_EQ(CpuInfoQuery(58), kb);
    }
    if (fields.contains("clflush size")) {
      const unsigned line = static_cast<unsigned>(std::stoul(fields.at("clflush size")));
      EXPECT_EQ(CpuInfoQuery(45), line);  // L1 data line size
      EXPECT_EQ(CpuInfoQuery(61), line);  // L2 line size
    }
    EXPECT_GT(CpuInfoQuery(42), 0u);  // L1 data size
    // On x86-64 the kernel counts the L2 4K TLB's data and code entries as "TLB size".
    if (fields.contains("TLB size") && sizeof(void*) == 8) {
      const unsigned entries = static_cast<unsigned>(std::stoul(fields.at("TLB size")));
      EXPECT_EQ(CpuInfoQuery(55) + CpuInfoQuery(57), entries);
    }
  } else {
    for (int query = kFirstCacheQuery; query <= kLastCacheQuery; ++query)
      EXPECT_EQ(CpuInfoQuery(query), 0u) << "query " << query << " on " << vendor;
  }
}
#endif

}  // namespace
}  // namespace halv::codec
