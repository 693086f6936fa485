// Transform and quantisation in single precision, eight lanes at a time, with a proof that the
// levels equal those of the double-precision transform, and that transform where the proof fails.
//
// Why the levels are certain. Let u = 2^-24 and c the transform matrix (|c| <= 0.4904). The float
// matrix differs from c by at most u|c| per entry. The inputs are integers (exact in float). Were
// each output of a pass a chain of one multiply and seven fused multiply-adds, eight roundings,
// then (with g = 8u / (1 - 8u)):
//   rows:    |t' - t| <= (g(1 + u) + u) * sum_n |c_kn||x_rn|                    <= 9.01u * a_rk
//   columns: |X' - X| <= ((g(1 + u) + u)(1 + 9.01u) + 9.01u) * B_kj           <= 18.1u * B_kj
// The passes below fold the transform's symmetry in first and stay well within this (see Approximate).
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
    // c[k][n] for n < 4 (all the folded passes use), each already spread over eight lanes: a
    // multiply or fused multiply-add then takes it straight from memory, with no broadcast per use.
    // Each pass has its own copy: with one shared copy the compiler loads the 32 vectors once for
    // both passes and, short of registers, copies them to the stack on every block.
    alignas(32) float rows[32][8];
    alignas(32) float columns[32][8];
};

const FloatMatrices& Matrices() {
    static const FloatMatrices m = [] {
        const double* d = ForwardDctMatrix();
        FloatMatrices out{};
        for (int k = 0; k < 8; ++k)
            for (int n = 0; n < 4; ++n)
                for (int lane = 0; lane < 8; ++lane) {
                    out.rows[k * 4 + n][lane] = static_cast<float>(d[k * 8 + n]);
                    out.columns[k * 4 + n][lane] = static_cast<float>(d[k * 8 + n]);
                }
        return out;
    }();
    return m;
}

constexpr double kRoundingBias = 0.499999;  // the double transform's, see fdct.cpp
constexpr int kCentre = 128;                 // taken off intra pixels before the transform

// Eight float rows transposed in place.
[[gnu::always_inline]] HALV_AVX2 inline void TransposeFloat8x8(__m256 (&r)[8]) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]);
    const __m256 t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]);
    const __m256 t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]);
    const __m256 t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]);
    const __m256 t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 s0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    r[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
    r[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
    r[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
    r[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
    r[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
    r[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
    r[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
    r[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

// One 8-point pass over eight lines at once (lanes = lines): out[k] = sum_n c[k][n] in[n], with
// the transform's symmetry c[k][7 - n] = (-1)^k c[k][n] folded in first, so that each output is a
// chain of one multiply and three fused multiply-adds over in[n] +- in[7 - n].
[[gnu::always_inline]] HALV_AVX2 inline void Pass(const float (*wide)[8], const __m256 (&in)[8], __m256 (&out)[8]) {
    __m256 sum[4];
    __m256 diff[4];
    for (int n = 0; n < 4; ++n) {
        sum[n] = _mm256_add_ps(in[n], in[7 - n]);
        diff[n] = _mm256_sub_ps(in[n], in[7 - n]);
    }
    for (int k = 0; k < 8; ++k) {
        const __m256* half = (k & 1) ? diff : sum;
        __m256 acc = _mm256_mul_ps(_mm256_load_ps(wide[4 * k]), half[0]);
        for (int n = 1; n < 4; ++n)
            acc = _mm256_fmadd_ps(_mm256_load_ps(wide[4 * k + n]), half[n], acc);
        out[k] = acc;
    }
}

// Coefficients X'[k] (lanes j) and the bound E of the proof above. The folded passes keep within
// that proof's bound. In the row pass the sums and differences of integers are exact, and each
// output is a chain of four roundings over values whose weighted magnitudes add up to at most
// a_rk: |t' - t| <= e1 a_rk with e1 = g4(1 + u) + u <= 5.01u (g4 = 4u / (1 - 4u)). In the column
// pass each sum or difference of two t' adds one rounding: it lies within (e1 + u(1 + e1)) of the
// exact one, relative to the a's it draws on, and the chain adds e1 again, so
// |X' - X| <= (e1 (1 + e1 + 2u) + e1 + u(1 + e1)) B <= 11.1u B, below the 18.1u B above.
// With kKnownSum the caller gives S (knownSum); it is the same integer the loop would add up, and
// exact in float either way, so the bound is the same.
// With kCentred the transform is taken of block - 128 (exact in float): every coefficient but the
// DC stays what it is, and S, with it E, shrinks several times for pixels. The caller puts the DC
// right (SetExactDc).
template <bool kKnownSum, bool kCentred = false>
[[gnu::always_inline]] HALV_AVX2 inline float Approximate(const std::int16_t* block, __m256 (&out)[8],
                                                           int knownSum) {
    const FloatMatrices& m = Matrices();
    // The rows widen straight from memory and turn into columns as floats, all in registers.
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    __m256 absSum = _mm256_setzero_ps();
    __m256 columns[8];
    for (int r = 0; r < 8; ++r) {
        columns[r] = _mm256_cvtepi32_ps(
            _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r))));
        if constexpr (kCentred)
            columns[r] = _mm256_sub_ps(columns[r], _mm256_set1_ps(static_cast<float>(kCentre)));
        if constexpr (!kKnownSum)
            absSum = _mm256_add_ps(absSum, _mm256_andnot_ps(signBit, columns[r]));
    }
    TransposeFloat8x8(columns);  // columns[n] now holds column n, lanes the rows
    // Along the rows: t[j] holds t[r][j] in lane r.
    __m256 t[8];
    Pass(m.rows, columns, t);
    TransposeFloat8x8(t);  // t[n] holds t[n][j] in lane j
    // Down the columns: X[k][j] = sum_n c[k][n] t[n][j], lanes j.
    Pass(m.columns, t, out);
    // S is a sum of 64 integers of at most 2^15 in size: exact in float.
    float sum = static_cast<float>(knownSum);
    if constexpr (!kKnownSum) {
        __m128 s = _mm_add_ps(_mm256_castps256_ps128(absSum), _mm256_extractf128_ps(absSum, 1));
        s = _mm_add_ps(s, _mm_movehl_ps(s, s));
        s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
        sum = _mm_cvtss_f32(s);
    }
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

// The DC coefficient is the block's sum divided by 8, a multiple of 1/8, so its rounding with the
// bias 0.499999 is known exactly: floor(sum / 8 + 0.499999) = (sum + 3) >> 3 (a half rounds down,
// 1e-6 short of the next integer, far beyond the double transform's error). X'[0][0] lies within E
// of (sum - taken) / 8, `taken` being what centring took off; while E < 1/16, 8 X' rounds to that
// sum exactly. Without this a DC right on a half, common in flat areas, would send its block to
// the double transform for nothing. False when E is too large to tell.
[[gnu::always_inline]] HALV_AVX2 inline bool SetExactDc(__m256i& lo, __m256i& hi, __m256 firstRow, float e,
                                                        int taken) {
    if (!(e < 0.0625f))
        return false;
    const int sum = _mm_cvtss_si32(_mm_mul_ss(_mm256_castps256_ps128(firstRow), _mm_set_ss(8.0f))) + taken;
    // The double transform clamps to int16; pixel and residual sums stay far inside.
    const int dc = std::clamp((sum + 3) >> 3, -32768, 32767);
    lo = _mm256_insert_epi16(lo, dc, 0);
    hi = _mm256_insert_epi16(hi, dc, 0);
    return true;
}

// True when every coefficient is certainly below `size` in magnitude: |X'| + E below it.
[[gnu::always_inline]] HALV_AVX2 inline bool CoefficientsCertainlyBelow(const __m256 (&coeffs)[8], float size, float e) {
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    __m256 largest = _mm256_andnot_ps(signBit, coeffs[0]);
    for (int k = 1; k < 8; ++k)
        largest = _mm256_max_ps(largest, _mm256_andnot_ps(signBit, coeffs[k]));
    return _mm256_movemask_ps(_mm256_cmp_ps(largest, _mm256_set1_ps(size - e), _CMP_NLT_UQ)) == 0;
}

// zeroBelow (inter only; 0: not known): the smallest rounded coefficient magnitude that gives a
// level. Most inter blocks that get this far still code nothing (noise); when every coefficient
// is certainly below it the levels are all zero without rounding and quantising.
// kCentred (intra pixels): see Approximate.
template <bool kKnownSum, bool kCentred = false>
HALV_AVX2 bool TryFast(std::int16_t* levels, const std::int16_t* block, const std::int16_t* recip,
                       const std::int16_t* deadZone, int knownSum, int zeroBelow) {
    __m256 coeffs[8];
    const float e = Approximate<kKnownSum, kCentred>(block, coeffs, knownSum);
    // Below zeroBelow - 0.5 (with room for the bias 0.499999 and the double transform's own
    // error) the double transform rounds to at most zeroBelow - 1 in size.
    if (zeroBelow > 0 && CoefficientsCertainlyBelow(coeffs, static_cast<float>(zeroBelow) - 0.5001f, e)) {
        const __m256i zero = _mm256_setzero_si256();
        for (int i = 0; i < 4; ++i)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(levels + 16 * i), zero);
        return true;
    }
    const __m256 low = _mm256_set1_ps(static_cast<float>(kRoundingBias - e));
    const __m256 high = _mm256_set1_ps(static_cast<float>(kRoundingBias + e));
    const bool intra = deadZone == nullptr;
    __m256i lo[4];
    __m256i hi[4];
    __m256i roundingsDiffer = _mm256_setzero_si256();
    for (int i = 0; i < 4; ++i) {
        lo[i] = RoundPair(coeffs[2 * i], coeffs[2 * i + 1], low);
        hi[i] = RoundPair(coeffs[2 * i], coeffs[2 * i + 1], high);
        if (i == 0 && !SetExactDc(lo[0], hi[0], coeffs[0], e, kCentred ? 64 * kCentre : 0) && kCentred)
            return false;
        roundingsDiffer = _mm256_or_si256(roundingsDiffer, _mm256_xor_si256(lo[i], hi[i]));
    }
    // Mostly both ends round alike everywhere, and then so do the levels: one quantisation.
    const bool sameRoundings = _mm256_testz_si256(roundingsDiffer, roundingsDiffer) != 0;
    __m256i differ = _mm256_setzero_si256();
    __m256i out[4];
    for (int i = 0; i < 4; ++i) {
        const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(recip + 16 * i));
        const __m256i dz = intra ? _mm256_setzero_si256()
                                 : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(deadZone + 16 * i));
        out[i] = QuantizePair(lo[i], r, dz);
        if (sameRoundings)
            continue;
        __m256i pairDiffers = _mm256_xor_si256(out[i], QuantizePair(hi[i], r, dz));
        if (i == 0 && intra) {
            // The DC follows its own rule (below); its AC-rule lane says nothing.
            pairDiffers = _mm256_andnot_si256(
                _mm256_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), pairDiffers);
        }
        differ = _mm256_or_si256(differ, pairDiffers);
    }
    std::int16_t dc = 0;
    if (intra) {
        const int dcLow = static_cast<std::int16_t>(_mm256_extract_epi16(lo[0], 0));
        const int dcHigh = static_cast<std::int16_t>(_mm256_extract_epi16(hi[0], 0));
        dc = static_cast<std::int16_t>(IntraDcLevel(dcLow));
        if (dc != IntraDcLevel(dcHigh))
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
    *bound = Approximate<false>(block, coeffs, 0);
    for (int k = 0; k < 8; ++k)
        _mm256_storeu_ps(approx + 8 * k, coeffs[k]);
}

}  // namespace

bool TryFastDctQuantizeAvx2(std::int16_t* levels, const std::int16_t* block, const std::int16_t* recip,
                            const std::int16_t* deadZone) {
    if (deadZone == nullptr)
        return TryFast<false, true>(levels, block, recip, deadZone, 0, 0);
    return TryFast<false>(levels, block, recip, deadZone, 0, 0);
}

bool TryFastDctQuantizeWithSumAvx2(std::int16_t* levels, const std::int16_t* block, const std::int16_t* recip,
                                   const std::int16_t* deadZone, int absSum, int zeroBelow) {
    return TryFast<true>(levels, block, recip, deadZone, absSum, zeroBelow);
}

bool ApproximateForwardDctAvx2(const std::int16_t* block, float* approx, float* bound) {
    StoreApproximation(block, approx, bound);
    return true;
}

#else

bool TryFastDctQuantizeAvx2(std::int16_t*, const std::int16_t*, const std::int16_t*, const std::int16_t*) {
    return false;
}

bool TryFastDctQuantizeWithSumAvx2(std::int16_t*, const std::int16_t*, const std::int16_t*, const std::int16_t*,
                                   int, int) {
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

void DctQuantizeInterWithSumAvx2(std::int16_t* levels, std::int16_t* block, const std::int16_t* interRecip,
                                 const std::int16_t* deadZone, int absSum, int zeroBelow) {
    if (!TryFastDctQuantizeWithSumAvx2(levels, block, interRecip, deadZone, absSum, zeroBelow))
        DctQuantizeInterSse2(levels, block, interRecip, deadZone);
}

}  // namespace halv::codec
