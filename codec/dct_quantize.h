#pragma once
// Forward transform and quantisation of one 8 x 8 block in one step. Only the levels leave the
// step, so a fast transform may stand in for the double-precision one wherever it provably gives
// the same levels; every form here returns exactly what ForwardDct followed by QuantizeIntra or
// QuantizeInter returns.

#include <cstdint>

namespace halv::codec {

// block: 64 pixels (intra) or residuals (inter) in row order; it is used as scratch and holds
// nothing meaningful afterwards. levels: 64 int16 in row order.
void DctQuantizeIntraPlain(std::int16_t* levels, std::int16_t* block,
                           const std::int16_t* intra_recip);
void DctQuantizeInterPlain(std::int16_t* levels, std::int16_t* block,
                           const std::int16_t* inter_recip, const std::int16_t* dead_zone);
void DctQuantizeIntraSse2(std::int16_t* levels, std::int16_t* block,
                          const std::int16_t* intra_recip);
void DctQuantizeInterSse2(std::int16_t* levels, std::int16_t* block,
                          const std::int16_t* inter_recip, const std::int16_t* dead_zone);

// The inter forms for a caller that knows abs_sum, the sum of |block[i]| over the 64 values (the
// encoder has it from its zero-block tests), and zero_below, the smallest rounded coefficient
// magnitude that gives a level (InterFirstNonZeroMagnitude of the tables; 0 when not known). The
// AVX2 form takes its error bound from abs_sum instead of summing again, and with zero_below
// settles most blocks that code nothing after half the transform; the others ignore both. The
// levels are exactly those of the forms above.
void DctQuantizeInterWithSumPlain(std::int16_t* levels, std::int16_t* block,
                                  const std::int16_t* inter_recip, const std::int16_t* dead_zone,
                                  int abs_sum, int zero_below);
void DctQuantizeInterWithSumSse2(std::int16_t* levels, std::int16_t* block,
                                 const std::int16_t* inter_recip, const std::int16_t* dead_zone,
                                 int abs_sum, int zero_below);
void DctQuantizeInterWithSumAvx2(std::int16_t* levels, std::int16_t* block,
                                 const std::int16_t* inter_recip, const std::int16_t* dead_zone,
                                 int abs_sum, int zero_below);

// AVX2 + FMA forms: a single-precision transform with a proven error bound, falling back to the
// double-precision transform for a block where the bound leaves any level in doubt.
void DctQuantizeIntraAvx2(std::int16_t* levels, std::int16_t* block,
                          const std::int16_t* intra_recip);
void DctQuantizeInterAvx2(std::int16_t* levels, std::int16_t* block,
                          const std::int16_t* inter_recip, const std::int16_t* dead_zone);

// The single-precision transform alone, for tests: approx[k * 8 + j] is the coefficient before
// rounding and *bound a number no smaller than its distance from the double-precision sum.
bool ApproximateForwardDctAvx2(const std::int16_t* block, float* approx, float* bound);

// The same with S = sum |block[i]| given by the caller (abs_sum, which must be exactly that sum)
// and zero_below as for DctQuantizeInterWithSumAvx2.
bool TryFastDctQuantizeWithSumAvx2(std::int16_t* levels, const std::int16_t* block,
                                   const std::int16_t* recip, const std::int16_t* dead_zone,
                                   int abs_sum, int zero_below);

// The fast path of the AVX2 forms alone, for tests: true with the levels when the bound settles
// every one of them, false (levels unspecified, block untouched) when the block needs the
// double-precision transform. dead_zone null means intra.
bool TryFastDctQuantizeAvx2(std::int16_t* levels, const std::int16_t* block,
                            const std::int16_t* recip, const std::int16_t* dead_zone);

// AVX-512 forms, two blocks at once: each block gets exactly the levels of the one-block forms
// (abs_sum_a/abs_sum_b and zero_below as for DctQuantizeInterWithSumAvx2). Both blocks are scratch
// afterwards; levels_a and levels_b must not overlap the blocks.
void DctQuantizeInterPairAvx512(std::int16_t* levels_a, std::int16_t* block_a, int abs_sum_a,
                                std::int16_t* levels_b, std::int16_t* block_b, int abs_sum_b,
                                const std::int16_t* inter_recip, const std::int16_t* dead_zone,
                                int zero_below);
void DctQuantizeIntraPairAvx512(std::int16_t* levels_a, std::int16_t* block_a,
                                std::int16_t* levels_b, std::int16_t* block_b,
                                const std::int16_t* intra_recip);

// The fast path of the inter pair form alone, for tests: bit 0 set when block A's levels are
// settled (and stored), bit 1 the same for B; the blocks are left untouched.
int TryFastDctQuantizeInterPairAvx512(std::int16_t* levels_a, std::int16_t* levels_b,
                                      const std::int16_t* block_a, const std::int16_t* block_b,
                                      const std::int16_t* inter_recip,
                                      const std::int16_t* dead_zone, int abs_sum_a, int abs_sum_b,
                                      int zero_below);

}  // namespace halv::codec
