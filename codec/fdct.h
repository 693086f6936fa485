#pragma once
// The encoder's 8 x 8 forward transform: the orthonormal DCT-II in double precision, rows first,
// then columns, each output rounded by floor(x + 0.499999). The SSE2 form sums in exactly the same
// order (one multiply, then one add, per term; never fused), so both give the same coefficients
// bit for bit and the bitstream does not depend on the processor.

#include <cstdint>

namespace halv::codec {

// In place; block is 64 int16 in row order. Results are limited to the int16 range (a block of
// pixels or residuals gives -2040..2040; the limit only guards against nonsense input).
void ForwardDctPlain(std::int16_t* block);

// Same result as ForwardDctPlain.
void ForwardDctSse2(std::int16_t* block);

// The transform matrix c[k][n] = s(k) * cos((n + 0.5) * k * pi / 8), s(0) = sqrt(1/8), else 1/2,
// indexed [k * 8 + n]. Built once per process, thread-safe.
const double* ForwardDctMatrix();

}  // namespace halv::codec
