#pragma once
// A cheap proof that an inter residual block quantises to nothing, for blocks whose residual is
// spread out (sensor noise of a still scene), where the sum-of-magnitudes and sum-of-squares tests
// are too coarse and the transform would have to run just to find zero levels.
//
// Why it holds. Write the 8-point transform as C = A H, with H the orthonormal Walsh-Hadamard
// matrix in natural order (row p is (-1)^popcount(p & n) / sqrt 8). A = C H^T is orthogonal and
// block diagonal: transform index 0 takes only Hadamard index 0, index 4 only 3, indices 2 and 6
// only 5 and 6, the odd indices only 1, 2, 4 and 7. In two dimensions every transform coefficient
// is therefore a unit-length combination of the Hadamard coefficients of one tile (a product of
// two of those groups), and by Cauchy-Schwarz no larger than the root of that tile's energy. The
// tile energies come exactly from an integer Hadamard transform.

#include <cstdint>

namespace halv::codec {

struct QuantizerTables;

// Group of each natural-order Hadamard index: 0 {0}, 1 {3}, 2 {5, 6}, 3 {1, 2, 4, 7}.
inline constexpr int kWhtTileGroup[8] = {0, 3, 3, 1, 3, 2, 2, 3};

// The largest of the 16 tile energies of the unnormalised 2-D Hadamard transform of a block of
// 64 residuals (row order), i.e. 64 times the orthonormal tile energy. The plain form takes any
// int16 input (the result saturates at UINT32_MAX); the SSE2 form requires |v| <= 255, which every
// residual of two pixels meets, and then gives the same value.
std::uint32_t MaxWhtTileEnergyPlain(const std::int16_t* block);
std::uint32_t MaxWhtTileEnergySse2(const std::int16_t* block);

// A residual block whose largest tile energy (as above) is below this gives only zero inter levels
// after the double-precision transform and inter quantisation with these tables (0: no such
// guarantee). Since the 16 tiles share 64 times the sum of squares Q, the largest is at least 4 Q:
// the test can only succeed when 4 Q is below the limit.
std::uint32_t InterZeroLevelTileLimit(const QuantizerTables& tables);

}  // namespace halv::codec
