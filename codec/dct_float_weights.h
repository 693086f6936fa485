#pragma once
// The single-precision forward transform's constants, shared by its AVX2 and AVX-512 forms so that
// both compute exactly the same floats (the error proof in dct_quantize_avx2.cpp covers both).

namespace halv::codec::dct_float {

// The transform's distinct weights, c(m) = cos(m pi / 16) / 2 (c(4) = sqrt(1/8) for the even
// half), as the floats nearest to them: each within u |c| of the exact value, as the proof asks.
// Constants, not a table filled at run time: no guard to check and no loads through a pointer.
constexpr float kC1 = 0.490392640201615224563091118067f;
constexpr float kC2 = 0.461939766255643378064091594698f;
constexpr float kC3 = 0.415734806151272618539394188809f;
constexpr float kC4 = 0.353553390593273762200422181052f;
constexpr float kC5 = 0.277785116509801112371415406974f;
constexpr float kC6 = 0.191341716182544885864229992015f;
constexpr float kC7 = 0.0975451610080641339241424342385f;

constexpr double kRoundingBias = 0.499999;  // the double transform's, see fdct.cpp
constexpr int kCentre = 128;                // taken off intra pixels before the transform
constexpr int kCodesBeyond = 24;            // see TryFast in dct_quantize_avx2.cpp

}  // namespace halv::codec::dct_float
