// Processor detection and the process-wide kernel choice. On x86-64 SSE2 is always present; AVX2
// (with FMA) and AVX-512 are used where the processor has them. Tests lower the ceiling to compare
// every level with the plain kernels bit for bit.
#pragma once

#include <string>

namespace halv::codec {

// Numbered processor questions: 0 vendor code (1 AMD, 2 Intel, 3 Cyrix, 4 Centaur, 5 NexGen,
// 6 UMC, 7 Rise, 8 Transmeta, 0 other), 1 model code (CpuModelCode, cpu_tables.h), 2 and 3 whether
// the vendor and the brand string are there (the texts: CpuInfoText), 4 CPUID available, 5-21
// and 24 basic feature bits (FPU ... PSE-36, FXSR), 22 SSE or AMD MMX extensions, 23 MMX, 25-27
// AMD extended bits 30, 31, 22, 28/29 SSE, 30 SSE2, 31 SSE3, 32 HTT, 33 MONITOR, 34-61 the cache
// and TLB fields of AMD processors (CacheTlbField; 0 on others). Unknown queries answer 0.
unsigned CpuInfoQuery(int query);
// The texts of queries 2 (the 12-character vendor string) and 3 (the brand string, up to 48
// characters as the processor gives it, leading spaces included); empty for any other query or
// when the processor has none.
std::string CpuInfoText(int query);
std::string CpuVendorString();  // 12 characters, e.g. "GenuineIntel"

// The kernel levels, lowest first. Every level gives exactly the plain kernels' results.
enum class KernelLevel { kPlain = 0, kSse2 = 1, kAvx2 = 2, kAvx512 = 3 };

// The level's name as tests and benchmarks show it: Plain, Sse2, Avx2, Avx512.
const char* KernelLevelName(KernelLevel level);

// What the processor has, whatever the ceiling: AVX2 with FMA; AVX-512 F, BW, DQ and VL; AVX-512
// VBMI2; BMI1 with BMI2. False where the program is built for another processor.
bool ProcessorHasAvx2();
bool ProcessorHasAvx512();
bool ProcessorHasVbmi2();
bool ProcessorHasBmi2();

// True when the processor runs the level's kernels (and they are compiled in), whatever the
// ceiling.
bool ProcessorRunsLevel(KernelLevel level);

// True when the SSE2 kernels are compiled in and the ceiling allows them.
bool UseSse2Kernels();
// True when the processor has AVX2 and FMA and the ceiling allows them.
bool UseAvx2Kernels();
// True when UseAvx2Kernels() is, the ceiling allows kAvx512 and the processor has AVX-512 F, BW,
// DQ and VL (the AVX-512 forms work on two blocks at once).
bool UseAvx512Kernels();
// The highest level the three above allow: the one the kernel tables take now.
KernelLevel ActiveKernelLevel();
// The highest level used from now on, process-wide (kAvx512 by default). Thread-safe.
void SetKernelCeiling(KernelLevel ceiling);
// Forces the plain kernels process-wide (true) or allows every level again (false). Thread-safe.
void ForcePlainKernels(bool force);

}  // namespace halv::codec
