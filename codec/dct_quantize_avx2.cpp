// Transform and quantisation in single precision, eight lanes at a time, with a proof that the
// levels equal those of the double-precision transform, and that transform where the proof fails.
//
// Why the levels are certain. Let u = 2^-24 and c the transform matrix (|c| <= 0.4904). The float
// matrix differs from c by at most u|c| per entry. The inputs are integers (exact in float). Each
// output of a pass is a chain of one multiply and seven fused multiply-adds, eight roundings, so
// (with g = 8u / (1 - 8u)):
//   rows:    |t' - t| <= (g(1 + u) + u) * sum_n |c_kn||x_rn|                    <= 9.01u * a_rk
//   columns: |X' - X| <= ((g(1 + u) + u)(1 + 9.01u) + 9.01u) * B_kj           <= 18.1u * B_kj
// where B_kj = sum_n sum_m |c_kn||c_jm||x_nm| <= 0.2405 * S, S = sum |x|. The double transform lies
// within 1e-14 B of X, its rounding bias 0.499999 is added with an error below 1e-15 (|X| + 1),
// and our own float additions of the bias add at most u(|X'| + 1.5). Since |X'| <= B(1 + 18.1u),
// every coefficient the double transform rounds to lies between
//   floor(X' + 0.499999 - E) and floor(X' + 0.499999 + E),  E = 24u (S / 4 + 1) >= 20u(B + 1).
// Clamping to int16 and both quantisers are monotone in the coefficient, so where the levels of
// both ends agree they are the levels of the double transform. Otherwise the block is redone in
// double precision: a few per cent of blocks, mostly those whose DC (a pixel sum over 8) lies
// exactly on a half at a level's edge.
#include "codec/dct_quantize.h"

#include <algorithm>
#include <cstdint>

#include "codec/fdct.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HALV_HAVE_AVX2_FORM 1
#define HALV_AVX2 __attribute__((target("avx2,fma")))
#endif

namespace halv::codec {

#ifdef HALV_HAVE_AVX2_FORM
namespace {

struct FloatMatrices {
    alignas(32) float c[64];   // c[k][n]
    alignas(32) float ct[64];  // ct[n][k]
};

const FloatMatrices& Matrices() {
    static const FloatMatrices m = [] {
        const double* d = ForwardDctMatrix();
        FloatMatrices out{};
        for (int k = 0; k < 8; ++k)
            for (int n = 0; n < 8; ++n) {
                out.c[k * 8 + n] = static_cast<float>(d[k * 8 + n]);
                out.ct[n * 8 + k] = static_cast<float>(d[k * 8 + n]);
            }
        return out;
    }();
    return m;
}

constexpr double kRoundingBias = 0.499999;  // the double transform's, see fdct.cpp

// Coefficients X'[k] (lanes j) and the bound E of the proof above.
[[gnu::always_inline]] HALV_AVX2 inline float Approximate(const std::int16_t* block, __m256 (&out)[8]) {
    const FloatMatrices& m = Matrices();
    alignas(32) float x[64];
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    __m256 absSum = _mm256_setzero_ps();
    for (int r = 0; r < 8; ++r) {
        const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
        const __m256 v = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(row));
        _mm256_store_ps(x + 8 * r, v);
        absSum = _mm256_add_ps(absSum, _mm256_andnot_ps(signBit, v));
    }
    // Rows: t[r][k] = sum_n c[k][n] x[r][n], lanes k.
    __m256 t[8];
    for (int r = 0; r < 8; ++r) {
        __m256 acc = _mm256_mul_ps(_mm256_broadcast_ss(x + 8 * r), _mm256_load_ps(m.ct));
        for (int n = 1; n < 8; ++n)
            acc = _mm256_fmadd_ps(_mm256_broadcast_ss(x + 8 * r + n), _mm256_load_ps(m.ct + 8 * n), acc);
        t[r] = acc;
    }
    // Columns: X[k][j] = sum_n c[k][n] t[n][j], lanes j.
    for (int k = 0; k < 8; ++k) {
        __m256 acc = _mm256_mul_ps(_mm256_broadcast_ss(m.c + 8 * k), t[0]);
        for (int n = 1; n < 8; ++n)
            acc = _mm256_fmadd_ps(_mm256_broadcast_ss(m.c + 8 * k + n), t[n], acc);
        out[k] = acc;
    }
    // S is a sum of 64 integers of at most 2^15 in size: exact in float.
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(absSum), _mm256_extractf128_ps(absSum, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
    const float sum = _mm_cvtss_f32(s);
    return (sum * 0.25f + 1.0f) * (24.0f / 16777216.0f);
}

// floor(X + bias) for rows k and k + 1 as 16 int16, saturated (the double transform's clamp).
[[gnu::always_inline]] HALV_AVX2 inline __m256i RoundPair(__m256 a, __m256 b, __m256 bias) {
    const __m256i ia = _mm256_cvtps_epi32(_mm256_floor_ps(_mm256_add_ps(a, bias)));
    const __m256i ib = _mm256_cvtps_epi32(_mm256_floor_ps(_mm256_add_ps(b, bias)));
    // packs works per 128-bit half; the permute puts row k before row k + 1.
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(ia, ib), 0xD8);
}

// The quantisers of quantize.h on 16 coefficients (dead zone 0 gives the intra AC rule).
[[gnu::always_inline]] HALV_AVX2 inline __m256i QuantizePair(__m256i c, __m256i recip, __m256i deadZone) {
    const __m256i sign = _mm256_srai_epi16(c, 15);
    __m256i a = _mm256_sub_epi16(_mm256_xor_si256(c, sign), sign);  // -32768 gives 32768
    a = _mm256_subs_epu16(a, deadZone);
    // Both factors fit 16 bits unsigned, so the high half is the exact product >> 16.
    const __m256i level = _mm256_min_epi16(_mm256_mulhi_epu16(a, recip), _mm256_set1_epi16(127));
    return _mm256_sub_epi16(_mm256_xor_si256(level, sign), sign);
}

int IntraDcLevel(int c) { return std::clamp((c + 4) >> 3, 1, 254); }

HALV_AVX2 bool TryFast(std::int16_t* levels, const std::int16_t* block, const std::int16_t* recip,
                       const std::int16_t* deadZone) {
    __m256 coeffs[8];
    const float e = Approximate(block, coeffs);
    const __m256 low = _mm256_set1_ps(static_cast<float>(kRoundingBias - e));
    const __m256 high = _mm256_set1_ps(static_cast<float>(kRoundingBias + e));
    const bool intra = deadZone == nullptr;
    __m256i differ = _mm256_setzero_si256();
    __m256i out[4];
    alignas(32) std::int16_t firstLow[16];
    alignas(32) std::int16_t firstHigh[16];
    for (int i = 0; i < 4; ++i) {
        const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(recip + 16 * i));
        const __m256i dz = intra ? _mm256_setzero_si256()
                                 : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(deadZone + 16 * i));
        const __m256i lo = RoundPair(coeffs[2 * i], coeffs[2 * i + 1], low);
        const __m256i hi = RoundPair(coeffs[2 * i], coeffs[2 * i + 1], high);
        if (i == 0 && intra) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(firstLow), lo);
            _mm256_store_si256(reinterpret_cast<__m256i*>(firstHigh), hi);
        }
        out[i] = QuantizePair(lo, r, dz);
        __m256i pairDiffers = _mm256_xor_si256(out[i], QuantizePair(hi, r, dz));
        if (i == 0 && intra) {
            // The DC follows its own rule (below); its AC-rule lane says nothing.
            pairDiffers = _mm256_andnot_si256(
                _mm256_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), pairDiffers);
        }
        differ = _mm256_or_si256(differ, pairDiffers);
    }
    std::int16_t dc = 0;
    if (intra) {
        dc = static_cast<std::int16_t>(IntraDcLevel(firstLow[0]));
        if (dc != IntraDcLevel(firstHigh[0]))
            return false;
    }
    if (!_mm256_testz_si256(differ, differ))
        return false;
    for (int i = 0; i < 4; ++i)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(levels + 16 * i), out[i]);
    if (intra)
        levels[0] = dc;
    return true;
}

HALV_AVX2 void StoreApproximation(const std::int16_t* block, float* approx, float* bound) {
    __m256 coeffs[8];
    *bound = Approximate(block, coeffs);
    for (int k = 0; k < 8; ++k)
        _mm256_storeu_ps(approx + 8 * k, coeffs[k]);
}

}  // namespace

bool TryFastDctQuantizeAvx2(std::int16_t* levels, const std::int16_t* block, const std::int16_t* recip,
                            const std::int16_t* deadZone) {
    return TryFast(levels, block, recip, deadZone);
}

bool ApproximateForwardDctAvx2(const std::int16_t* block, float* approx, float* bound) {
    StoreApproximation(block, approx, bound);
    return true;
}

#else

bool TryFastDctQuantizeAvx2(std::int16_t*, const std::int16_t*, const std::int16_t*, const std::int16_t*) {
    return false;
}

bool ApproximateForwardDctAvx2(const std::int16_t*, float*, float*) { return false; }

#endif

void DctQuantizeIntraAvx2(std::int16_t* levels, std::int16_t* block, const std::int16_t* intraRecip) {
    if (!TryFastDctQuantizeAvx2(levels, block, intraRecip, nullptr))
        DctQuantizeIntraSse2(levels, block, intraRecip);
}

void DctQuantizeInterAvx2(std::int16_t* levels, std::int16_t* block, const std::int16_t* interRecip,
                          const std::int16_t* deadZone) {
    if (!TryFastDctQuantizeAvx2(levels, block, interRecip, deadZone))
        DctQuantizeInterSse2(levels, block, interRecip, deadZone);
}

}  // namespace halv::codec
