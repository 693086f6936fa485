#include "codec/fdct.h"

#include <array>
#include <cmath>
#include <numbers>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace halv::codec {
namespace {

// c[k][n] in row order, and its transpose ct[n][k] for the row pass of the SSE2 form.
struct DctMatrices {
    alignas(16) std::array<double, 64> c;
    alignas(16) std::array<double, 64> ct;
};

const DctMatrices& Matrices() {
    // Function-local static: built once, safely, on the first call from any thread.
    static const DctMatrices m = [] {
        DctMatrices out{};
        for (int k = 0; k < 8; ++k) {
            const double s = k == 0 ? std::sqrt(1.0 / 8.0) : 0.5;
            for (int n = 0; n < 8; ++n) {
                const double v = s * std::cos((n + 0.5) * k * std::numbers::pi / 8.0);
                out.c[k * 8 + n] = v;
                out.ct[n * 8 + k] = v;
            }
        }
        return out;
    }();
    return m;
}

constexpr double kRoundingBias = 0.499999;
constexpr double kLowest = -32768.0;
constexpr double kHighest = 32767.0;

std::int16_t RoundToLevel(double sum) {
    double v = sum + kRoundingBias;
    v = v < kLowest ? kLowest : v;
    v = v > kHighest ? kHighest : v;
    return static_cast<std::int16_t>(std::floor(v));
}

}  // namespace

const double* ForwardDctMatrix() { return Matrices().c.data(); }

void ForwardDctPlain(std::int16_t* block) {
    const auto& c = Matrices().c;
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

#ifdef __SSE2__

void ForwardDctSse2(std::int16_t* block) {
    const DctMatrices& m = Matrices();
    alignas(16) double x[64];
    for (int i = 0; i < 64; ++i)
        x[i] = static_cast<double>(block[i]);

    // Rows: t[r][k..k+1] += (c[k][n], c[k+1][n]) * x[r][n], n ascending, as the plain loop does.
    alignas(16) double t[64];
    for (int r = 0; r < 8; ++r) {
        for (int k = 0; k < 8; k += 2) {
            __m128d sum = _mm_setzero_pd();
            for (int n = 0; n < 8; ++n) {
                const __m128d coef = _mm_load_pd(&m.ct[n * 8 + k]);
                sum = _mm_add_pd(sum, _mm_mul_pd(coef, _mm_set1_pd(x[r * 8 + n])));
            }
            _mm_store_pd(&t[r * 8 + k], sum);
        }
    }

    // Columns: X[k][j..j+1] += c[k][n] * (t[n][j], t[n][j+1]), n ascending.
    const __m128d bias = _mm_set1_pd(kRoundingBias);
    const __m128d lowest = _mm_set1_pd(kLowest);
    const __m128d highest = _mm_set1_pd(kHighest);
    const __m128d one = _mm_set1_pd(1.0);
    for (int k = 0; k < 8; ++k) {
        for (int j = 0; j < 8; j += 2) {
            __m128d sum = _mm_setzero_pd();
            for (int n = 0; n < 8; ++n) {
                const __m128d coef = _mm_set1_pd(m.c[k * 8 + n]);
                sum = _mm_add_pd(sum, _mm_mul_pd(coef, _mm_load_pd(&t[n * 8 + j])));
            }
            __m128d v = _mm_add_pd(sum, bias);
            v = _mm_min_pd(_mm_max_pd(v, lowest), highest);
            // floor without SSE4.1: truncate, then step down where truncation went up.
            const __m128d truncated = _mm_cvtepi32_pd(_mm_cvttpd_epi32(v));
            const __m128d floored = _mm_sub_pd(truncated, _mm_and_pd(_mm_cmpgt_pd(truncated, v), one));
            const __m128i ints = _mm_cvttpd_epi32(floored);
            block[k * 8 + j] = static_cast<std::int16_t>(_mm_cvtsi128_si32(ints));
            block[k * 8 + j + 1] =
                static_cast<std::int16_t>(_mm_cvtsi128_si32(_mm_srli_si128(ints, 4)));
        }
    }
}

#else

void ForwardDctSse2(std::int16_t* block) { ForwardDctPlain(block); }

#endif

}  // namespace halv::codec
