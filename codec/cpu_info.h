// Processor detection and the process-wide kernel choice. On x86-64 SSE2 is always present; the
// only choice left is to force the plain kernels (tests compare both forms bit for bit).
#pragma once

#include <string>

namespace halv::codec {

// Numbered processor questions: 0 vendor code (1 AMD, 2 Intel, 3 Cyrix, 4 Centaur, 5 NexGen,
// 6 UMC, 7 Rise, 8 Transmeta, 0 other), 4 CPUID available, 5-21 and 24 basic feature bits
// (FPU ... PSE-36, FXSR), 22 SSE or AMD MMX extensions, 23 MMX, 25-27 AMD extended bits 30, 31, 22,
// 28/29 SSE, 30 SSE2, 31 SSE3, 32 HTT, 33 MONITOR. Unknown queries answer 0.
unsigned CpuInfoQuery(int query);
std::string CpuVendorString();  // 12 characters, e.g. "GenuineIntel"
std::string CpuBrandString();   // up to 48 characters, trailing blanks removed

// True when the SSE2 kernels are compiled in and not forced off.
bool UseSse2Kernels();
// Forces the plain kernels process-wide (true) or allows SIMD again (false). Thread-safe.
void ForcePlainKernels(bool force);

}  // namespace halv::codec
