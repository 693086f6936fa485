// The forward transform with SSE2: the plain form's sums, several outputs side by side.
#include <emmintrin.h>

#include "codec/fdct.h"
#include "codec/fdct_matrices.h"

namespace halv::codec {

using namespace fdct_detail;

void ForwardDctSse2(std::int16_t* block) {
  const DctMatrices& m = Matrices();
  // Every output is still its own sum over n ascending, starting from 0.0, of the same
  // products as the plain loops; only several outputs are summed side by side. A term whose
  // input is zero is left out: its product is +-0, and adding +-0 to a running sum that
  // started at +0 never changes it, so the doubles stay identical.
  alignas(16) double t[64];
  for (int r = 0; r < 8; ++r) {
    const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + r * 8));
    __m128d s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd(), s2 = _mm_setzero_pd(),
            s3 = _mm_setzero_pd();
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(row, _mm_setzero_si128())) != 0xFFFF) {
      // Rows: t[r][k..k+1] += (c[k][n], c[k+1][n]) * x[r][n].
      const __m128i sign = _mm_srai_epi16(row, 15);
      const __m128i lo = _mm_unpacklo_epi16(row, sign);
      const __m128i hi = _mm_unpackhi_epi16(row, sign);
      alignas(16) double x[8];
      _mm_store_pd(x + 0, _mm_cvtepi32_pd(lo));
      _mm_store_pd(x + 2, _mm_cvtepi32_pd(_mm_srli_si128(lo, 8)));
      _mm_store_pd(x + 4, _mm_cvtepi32_pd(hi));
      _mm_store_pd(x + 6, _mm_cvtepi32_pd(_mm_srli_si128(hi, 8)));
      for (int n = 0; n < 8; ++n) {
        if (block[r * 8 + n] == 0) continue;
        const __m128d xn = _mm_set1_pd(x[n]);
        const double* ct = &m.ct[n * 8];
        s0 = _mm_add_pd(s0, _mm_mul_pd(_mm_load_pd(ct + 0), xn));
        s1 = _mm_add_pd(s1, _mm_mul_pd(_mm_load_pd(ct + 2), xn));
        s2 = _mm_add_pd(s2, _mm_mul_pd(_mm_load_pd(ct + 4), xn));
        s3 = _mm_add_pd(s3, _mm_mul_pd(_mm_load_pd(ct + 6), xn));
      }
    }
    _mm_store_pd(&t[r * 8 + 0], s0);
    _mm_store_pd(&t[r * 8 + 2], s1);
    _mm_store_pd(&t[r * 8 + 4], s2);
    _mm_store_pd(&t[r * 8 + 6], s3);
  }

  // Columns: X[k][j..j+1] += c[k][n] * (t[n][j], t[n][j+1]), n ascending, skipping input rows
  // that were all zero (their t row is all zero).
  const __m128d bias = _mm_set1_pd(kRoundingBias);
  const __m128d lowest = _mm_set1_pd(kLowest);
  const __m128d highest = _mm_set1_pd(kHighest);
  const __m128d one = _mm_set1_pd(1.0);
  int used[8];
  int count = 0;
  for (int n = 0; n < 8; ++n) {
    const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + n * 8));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(row, _mm_setzero_si128())) != 0xFFFF) used[count++] = n;
  }
  for (int k = 0; k < 8; ++k) {
    __m128d s[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
    for (int i = 0; i < count; ++i) {
      const int n = used[i];
      const __m128d coef = _mm_set1_pd(m.c[k * 8 + n]);
      const double* tn = &t[n * 8];
      s[0] = _mm_add_pd(s[0], _mm_mul_pd(coef, _mm_load_pd(tn + 0)));
      s[1] = _mm_add_pd(s[1], _mm_mul_pd(coef, _mm_load_pd(tn + 2)));
      s[2] = _mm_add_pd(s[2], _mm_mul_pd(coef, _mm_load_pd(tn + 4)));
      s[3] = _mm_add_pd(s[3], _mm_mul_pd(coef, _mm_load_pd(tn + 6)));
    }
    __m128i ints[4];
    for (int j = 0; j < 4; ++j) {
      __m128d v = _mm_add_pd(s[j], bias);
      v = _mm_min_pd(_mm_max_pd(v, lowest), highest);
      // floor without SSE4.1: truncate, then step down where truncation went up.
      const __m128d truncated = _mm_cvtepi32_pd(_mm_cvttpd_epi32(v));
      const __m128d floored = _mm_sub_pd(truncated, _mm_and_pd(_mm_cmpgt_pd(truncated, v), one));
      ints[j] = _mm_cvttpd_epi32(floored);  // two int32 in the low half
    }
    // Four pairs of int32 to eight int16 (all within -32768..32767, so the pack is exact).
    const __m128i lo = _mm_unpacklo_epi64(ints[0], ints[1]);
    const __m128i hi = _mm_unpacklo_epi64(ints[2], ints[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + k * 8), _mm_packs_epi32(lo, hi));
  }
}

}  // namespace halv::codec
