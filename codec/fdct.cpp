/*
 * Computes the forward transform as two passes of eight-term dot products against a shared basis,
 * rows into a scratch array, then columns back into the caller's block.
 */
#include "codec/fdct.h"

#include <cmath>

#include "codec/fdct_matrices.h"

namespace halv::codec {

using namespace fdct_detail;

const double* ForwardDctMatrix() { return Matrices().c.data(); }

void ForwardDctPlain(std::int16_t* block) {
  const auto& c = Matrices().c;
  // Row sums stay unrounded here, so rounding happens once, and the block is read in full before
  // the column pass overwrites it.
  double t[64];
  for (int r = 0; r < 8; ++r) {
    for (int k = 0; k < 8; ++k) {
      double sum = 0.0;
      for (int n = 0; n < 8; ++n) {
        const double product = c[k * 8 + n] * static_cast<double>(block[r * 8 + n]);
        sum = sum + product;
      }
      t[r * 8 + k] = sum;
    }
  }
  for (int k = 0; k < 8; ++k) {
    for (int j = 0; j < 8; ++j) {
      double sum = 0.0;
      for (int n = 0; n < 8; ++n) {
        const double product = c[k * 8 + n] * t[n * 8 + j];
        sum = sum + product;
      }
      block[k * 8 + j] = RoundToLevel(sum);
    }
  }
}

}  // namespace halv::codec
