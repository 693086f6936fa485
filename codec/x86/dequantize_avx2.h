#pragma once
// AVX2 forms of the encoder's dequantisers (kernels.h: DequantizeFn), sixteen coefficients
// at a time; each gives exactly the plain form's result for any levels and quantiser.

#include <cstdint>

namespace halv::codec {

void DequantizeIntraAvx2(std::int16_t* coeffs, const std::int16_t* levels, int quantizer);
void DequantizeInterAvx2(std::int16_t* coeffs, const std::int16_t* levels, int quantizer);

}  // namespace halv::codec
