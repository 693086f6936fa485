#pragma once
// Quantisation of transform coefficients into H.263 levels (codec/dequantize.h goes back). Division
// is replaced by a multiplication with a 16-bit reciprocal and a shift right by 16; because the
// reciprocals are truncated, an exact multiple comes out one lower (q = 10: inter 45 -> 1, 25 ->
// 0).

#include <cstdint>

namespace halv::codec {

// The encoder's tables for one quantiser (64 int16 each, row order).
struct QuantizerTables {
  alignas(64) std::int16_t intra_recip[64];  // [0] = 65536 / 8, others 65536 / (2q)
  alignas(64) std::int16_t inter_recip[64];  // 65536 / (2q)
  alignas(64) std::int16_t dead_zone[64];    // q / 2
};

// Fills the tables for a picture quantiser; q is taken as max(quantizer, 2) and at most 31 (a
// quantiser of 1 would need a reciprocal of 32768, which does not fit int16).
void MakeQuantizerTables(int quantizer, QuantizerTables* tables);

// The smallest |c| that gives a non-zero inter level: dz + ceil(65536 / recip) over the block; 0
// for tables that give no such guarantee (a reciprocal <= 0 or a negative dead zone).
int InterFirstNonZeroMagnitude(const QuantizerTables& tables);

// Intra: DC level = (c0 + 4) >> 3 limited to 1..254 (a negative result becomes 1);
// AC |level| = min((|c| * recip) >> 16, 127) with the sign of c.
void QuantizeIntra(std::int16_t* levels, const std::int16_t* coeffs,
                   const std::int16_t* intra_recip);

// Inter, all 64 positions: |level| = min(((|c| - dz) * recip) >> 16, 127) when |c| > dz, else 0.
void QuantizeInter(std::int16_t* levels, const std::int16_t* coeffs,
                   const std::int16_t* inter_recip, const std::int16_t* dead_zone);

}  // namespace halv::codec
