/*
 * Reads the processor's CPUID data once into a cached record and answers the numbered queries and
 * texts from it. Separately, it decides which kernel level may run: a level needs compiled-in
 * support, the processor's features where these are tested at run time, and a process-wide ceiling
 * that is at least as high. The ceiling can change at any time, whereas the detected features are
 * fixed after their first read.
 */
#include "codec/cpu_info.h"

#include <cpuid.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "codec/cpu_tables.h"

namespace halv::codec {
namespace {

// Fields that the processor does not supply stay zero, which the queries then report as absent.
// The text arrays are one byte longer than the 12 and 48 characters copied in, so they always end
// in a zero.
struct CpuInfo {
  unsigned max_basic = 0;
  char vendor[13] = {};
  unsigned signature = 0;
  unsigned ecx1 = 0;
  unsigned edx1 = 0;
  unsigned max_extended = 0;
  unsigned ext_edx1 = 0;
  char brand[49] = {};
  uint32_t cache_words[8] = {};  // EAX, EBX, ECX, EDX of extended leaves 5 and 6
};

CpuInfo ReadCpuInfo() {
  CpuInfo info;
  unsigned a = 0, b = 0, c = 0, d = 0;
  // Returns 0 when CPUID cannot answer leaf 0. The vendor then stays empty, which is what
  // CpuInfoQuery tests before anything else.
  if (__get_cpuid(0, &a, &b, &c, &d) == 0) return info;
  info.max_basic = a;
  // The vendor text comes in the order EBX, EDX, ECX: "Genu", "ineI", "ntel".
  std::memcpy(info.vendor, &b, 4);
  std::memcpy(info.vendor + 4, &d, 4);
  std::memcpy(info.vendor + 8, &c, 4);
  if (info.max_basic == 0) return info;
  __cpuid(1, a, b, c, d);
  info.signature = a;
  info.ecx1 = c;
  info.edx1 = d;
  __cpuid(0x80000000u, a, b, c, d);
  info.max_extended = a;
  // A maximum outside this range means there are no usable extended leaves, so the brand, the
  // cache words and ext_edx1 all stay zero.
  if (info.max_extended < 0x80000001u || info.max_extended > 0x8000FFFFu) return info;
  if (info.max_extended >= 0x80000004u) {
    // A leaf past the largest one answers with another leaf's data: only those present are read.
    if (info.max_extended >= 0x80000006u) {
      __cpuid(0x80000006u, a, b, c, d);
      const uint32_t words[4] = {a, b, c, d};
      std::memcpy(info.cache_words + 4, words, sizeof words);
    }
    if (info.max_extended >= 0x80000005u) {
      __cpuid(0x80000005u, a, b, c, d);
      const uint32_t words[4] = {a, b, c, d};
      std::memcpy(info.cache_words, words, sizeof words);
    }
    // Each leaf gives 16 characters, at offsets 0, 16 and 32; brand[48] is never written and ends
    // the text.
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
      __cpuid(0x80000002u + leaf, a, b, c, d);
      const uint32_t words[4] = {a, b, c, d};
      std::memcpy(info.brand + 16 * leaf, words, sizeof words);
    }
  }
  __cpuid(0x80000001u, a, b, c, d);
  info.ext_edx1 = d;
  return info;
}

const CpuInfo& Info() {
  static const CpuInfo info = ReadCpuInfo();  // thread-safe one-time read
  return info;
}

unsigned Bit(unsigned word, int bit) { return (word >> bit) & 1u; }

// Starts at the top level, so by default only the processor and the build limit the choice.
// Relaxed access is enough because no other data is published through this value.
std::atomic<int> g_ceiling{static_cast<int>(KernelLevel::kAvx512)};

}  // namespace

unsigned CpuInfoQuery(int query) {
  const CpuInfo& info = Info();
  if (info.vendor[0] == '\0') return 0;
  static constexpr std::string_view kVendors[] = {"AuthenticAMD", "GenuineIntel", "CyrixInstead",
                                                  "CentaurHauls", "NexGenDriven", "UMC UMC UMC ",
                                                  "RiseRiseRise", "GenuineTMx86"};
  // Leaf 1 EDX bits answered by queries 5..21 and 24.
  static constexpr int kEdxBits[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17};
  // The table skips bit 10, so query 14 reads bit 9 while query 15 reads bit 11. Its 17 entries
  // match queries 5..21 exactly.
  if (query >= 5 && query <= 21) return Bit(info.edx1, kEdxBits[query - 5]);
  switch (query) {
    case 0:
      for (unsigned i = 0; i < std::size(kVendors); ++i) {
        // Compares all 12 characters, trailing space included. Codes start at 1 so that 0 can mean
        // an unlisted vendor.
        if (std::string_view(info.vendor, 12) == kVendors[i]) return i + 1;
      }
      return 0;
    case 1:
      return CpuModelCode(CpuInfoQuery(0), SignatureFamily(info.signature),
                          SignatureModel(info.signature));
    case 2:
      return info.vendor[0] != '\0' ? 1 : 0;
    case 3:
      return info.brand[0] != '\0' ? 1 : 0;
    case 4:
      return 1;
    case 22:
      // Either bit is enough: leaf 1 EDX bit 25 is SSE, and extended EDX bit 22 is AMD's MMX
      // extensions.
      return Bit(info.edx1, 25) | Bit(info.ext_edx1, 22);
    case 23:
      return Bit(info.edx1, 23);
    case 24:
      return Bit(info.edx1, 24);
    case 25:
      return Bit(info.ext_edx1, 30);
    case 26:
      return Bit(info.ext_edx1, 31);
    case 27:
      return Bit(info.ext_edx1, 22);
    case 28:
    case 29:
      return Bit(info.edx1, 25);
    case 30:
      return Bit(info.edx1, 26);
    case 31:
      return Bit(info.ecx1, 0);
    case 32:
      return Bit(info.edx1, 28);
    case 33:
      return Bit(info.ecx1, 3);
    default:
      // The nested call for query 0 returns from its own case and never gets here, so the
      // recursion stops after one step.
      if (query >= kFirstCacheQuery && query <= kLastCacheQuery && CpuInfoQuery(0) == kVendorAmd)
        return CacheTlbField(query, info.cache_words);
      return 0;
  }
}

std::string CpuInfoText(int query) {
  if (query == 2) return CpuVendorString();
  // Copies up to the first zero byte, so a missing brand gives an empty string.
  if (query == 3) return std::string(Info().brand);
  return {};
}

std::string CpuVendorString() { return std::string(Info().vendor); }

bool ProcessorHasAvx2() {
  // Read once; the builtin also checks that the system saves the wide registers.
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return has;
}

// All four subsets are required together; a processor with only some of them counts as not having
// this level.
bool ProcessorHasAvx512() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
  return has;
}

bool ProcessorHasVbmi2() {
  static const bool has = __builtin_cpu_supports("avx512vbmi2");
  return has;
}

bool ProcessorHasBmi2() {
  static const bool has = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  return has;
}

// Ignores the ceiling, so a caller can find out whether a level would run before selecting it.
// SSE2 is settled when the program is built, the two higher levels at run time.
bool ProcessorRunsLevel(KernelLevel level) {
  switch (level) {
    case KernelLevel::kPlain:
      return true;
    case KernelLevel::kSse2:
#ifdef __SSE2__
      return true;
#else
      return false;
#endif
    case KernelLevel::kAvx2:
#if defined(__x86_64__) || defined(__i386__)
      return ProcessorHasAvx2();
#else
      return false;
#endif
    case KernelLevel::kAvx512:
#if defined(__x86_64__) || defined(__i386__)
      return ProcessorHasAvx2() && ProcessorHasAvx512();
#else
      return false;
#endif
  }
  // Reached only by a value outside the enumeration, which counts as not runnable.
  return false;
}

bool UseSse2Kernels() {
#ifdef __SSE2__
  return g_ceiling.load(std::memory_order_relaxed) >= static_cast<int>(KernelLevel::kSse2);
#else
  return false;
#endif
}

bool UseAvx2Kernels() {
#if defined(__x86_64__) || defined(__i386__)
  return g_ceiling.load(std::memory_order_relaxed) >= static_cast<int>(KernelLevel::kAvx2) &&
         ProcessorHasAvx2();
#else
  return false;
#endif
}

// Builds on the AVX2 test, so this level is never on while AVX2 with FMA is missing.
bool UseAvx512Kernels() {
#if defined(__x86_64__) || defined(__i386__)
  return UseAvx2Kernels() &&
         g_ceiling.load(std::memory_order_relaxed) >= static_cast<int>(KernelLevel::kAvx512) &&
         ProcessorHasAvx512();
#else
  return false;
#endif
}

// Must test from the highest level down: a higher level's ceiling also satisfies the lower tests,
// so asking for SSE2 first would hide the others.
KernelLevel ActiveKernelLevel() {
  if (UseAvx512Kernels()) return KernelLevel::kAvx512;
  if (UseAvx2Kernels()) return KernelLevel::kAvx2;
  if (UseSse2Kernels()) return KernelLevel::kSse2;
  return KernelLevel::kPlain;
}

// Takes effect at the next Use...Kernels call. A ceiling above what the processor has turns
// nothing extra on, because the AVX2 and AVX-512 tests also check the processor.
void SetKernelCeiling(KernelLevel ceiling) {
  g_ceiling.store(static_cast<int>(ceiling), std::memory_order_relaxed);
}

// Passing false restores the top level, not the previous ceiling: after SetKernelCeiling(kSse2), a
// true and false pair leaves kAvx512.
void ForcePlainKernels(bool force) {
  SetKernelCeiling(force ? KernelLevel::kPlain : KernelLevel::kAvx512);
}

const char* KernelLevelName(KernelLevel level) {
  switch (level) {
    case KernelLevel::kPlain:
      return "Plain";
    case KernelLevel::kSse2:
      return "Sse2";
    case KernelLevel::kAvx2:
      return "Avx2";
    case KernelLevel::kAvx512:
      return "Avx512";
  }
  return "Unknown";
}

}  // namespace halv::codec
