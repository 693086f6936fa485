#pragma once
// The kernel levels as a test parameter, so that each level shows in the test list by name
// (Plain, Sse2, Avx2, Avx512) and a level the processor cannot run is reported as skipped:
//   class MyTest : public KernelLevelTest {};
//   TEST_P(MyTest, ...) { ... runs with the ceiling at GetParam() ... }
//   INSTANTIATE_KERNEL_LEVELS(MyTest);

#include <gtest/gtest.h>

#include <string>

#include "codec/cpu_info.h"

namespace halv::codec {

// Sets the ceiling to the parameter's level for the test (skipped where the processor cannot run
// it) and restores every level afterwards.
class KernelLevelTest : public ::testing::TestWithParam<KernelLevel> {
 protected:
  void SetUp() override {
    if (!ProcessorRunsLevel(GetParam()))
      GTEST_SKIP() << "the processor cannot run the " << KernelLevelName(GetParam()) << " kernels";
    SetKernelCeiling(GetParam());
  }
  void TearDown() override { ForcePlainKernels(false); }
};

inline std::string KernelLevelTestName(const ::testing::TestParamInfo<KernelLevel>& param) {
  return KernelLevelName(param.param);
}

#define INSTANTIATE_KERNEL_LEVELS(suite)                                                \
  INSTANTIATE_TEST_SUITE_P(Levels, suite,                                               \
                           ::testing::Values(KernelLevel::kPlain, KernelLevel::kSse2,   \
                                             KernelLevel::kAvx2, KernelLevel::kAvx512), \
                           KernelLevelTestName)

}  // namespace halv::codec
