// AVX2 forms of the encoder's block kernels: fetch and full-pel prediction two rows per step, and
// the zero-vector read of a whole macroblock.
#include "codec/encoder_simd.h"

#include <immintrin.h>

#define HALV_AVX2 __attribute__((target("avx2")))

namespace halv::codec {

namespace {

// Two 8-pixel rows, widened to sixteen int16 (the first row in the low lane).
HALV_AVX2 __m256i LoadTwoRows(const std::uint8_t* p, int stride) {
  // Each load takes exactly 8 bytes, so nothing to the right of the block is read.
  const __m128i rows =
      _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride)));
  // Zero extension leaves each pixel in 0..255, so a later difference of two lies in -255..255 and
  // fits int16.
  return _mm256_cvtepu8_epi16(rows);
}

// Writes sixteen values, which is two rows of an 8x8 block stored without gaps. The store is
// unaligned, so p may be any int16 address.
HALV_AVX2 void Store16x16(std::int16_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// The sum of the eight int32 lanes.
HALV_AVX2 int SumLanes(__m256i v) {
  // Folds eight lanes to four, then four to two and two to one; the byte shifts of 8 and 4 bring
  // the upper half of what remains down onto the lower.
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  s = _mm_add_epi32(s, _mm_srli_si128(s, 8));
  s = _mm_add_epi32(s, _mm_srli_si128(s, 4));
  return _mm_cvtsi128_si32(s);
}

}  // namespace

HALV_AVX2 void FetchBlockAvx2(std::int16_t* block, const std::uint8_t* src, int stride) {
  // r counts single rows but advances by two, so the stores land at offsets 0, 16, 32 and 48.
  for (int r = 0; r < 8; r += 2, src += 2 * stride)
    Store16x16(block + r * 8, LoadTwoRows(src, stride));
}

HALV_AVX2 void PredictBlockAvx2(std::int16_t* residual, std::int16_t* prediction,
                                const std::uint8_t* cur, const std::uint8_t* ref, int cur_stride,
                                int ref_stride) {
  // Both sources move two of their own strides per step, while the outputs are packed with eight
  // values to a row.
  for (int r = 0; r < 8; r += 2, cur += 2 * cur_stride, ref += 2 * ref_stride) {
    const __m256i p = LoadTwoRows(ref, ref_stride);
    Store16x16(prediction + r * 8, p);
    // The residual is current minus reference, so adding the prediction back gives the source
    // pixels.
    Store16x16(residual + r * 8, _mm256_sub_epi16(LoadTwoRows(cur, cur_stride), p));
  }
}

HALV_AVX2 int PredictBlockSquaresAvx2(std::int16_t* residual, std::int16_t* prediction,
                                      const std::uint8_t* cur, const std::uint8_t* ref,
                                      int cur_stride, int ref_stride) {
  __m256i sum = _mm256_setzero_si256();
  for (int r = 0; r < 8; r += 2, cur += 2 * cur_stride, ref += 2 * ref_stride) {
    const __m256i p = LoadTwoRows(ref, ref_stride);
    const __m256i d = _mm256_sub_epi16(LoadTwoRows(cur, cur_stride), p);
    Store16x16(prediction + r * 8, p);
    Store16x16(residual + r * 8, d);
    // The multiply-add squares sixteen differences and adds neighbours, giving eight int32 sums. A
    // whole block reaches at most 64 * 255 * 255 = 4161600, so no lane can overflow.
    sum = _mm256_add_epi32(sum, _mm256_madd_epi16(d, d));
  }
  return SumLanes(sum);
}

// Handles a 16x16 area as four 8x8 blocks in the order top left, top right, bottom left, bottom
// right. cur and ref are not reset between the halves: the inner loop leaves them eight rows down,
// where the second half begins.
HALV_AVX2 std::int32_t ZeroVectorResidualsAvx2(const std::uint8_t* cur, const std::uint8_t* ref,
                                               int cur_stride, int ref_stride,
                                               ZeroVectorBlocks& out) {
  const __m256i zero = _mm256_setzero_si256();
  for (int half = 0; half < 2; ++half) {
    // Per 128-bit lane one 16-pixel row: the low 8 bytes the left block's, the high the right's.
    // Widened by unpacking, the low halves of a row pair are the left block's two rows in order.
    std::int16_t* left_residual = out.residuals + 2 * half * 64;
    // Blocks are 64 values apart, so half 1 starts at 128 (block 2), and the right-hand block of
    // either half lies 64 further on.
    std::int16_t* left_prediction = out.predictions + 2 * half * 64;
    __m256i sad = zero;
    __m256i pixels = zero;
    __m256i left_squares = zero;
    __m256i right_squares = zero;
    for (int r = 0; r < 8; r += 2, cur += 2 * cur_stride, ref += 2 * ref_stride) {
      const __m256i a = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cur))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + cur_stride)), 1);
      const __m256i b = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ref))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(ref + ref_stride)), 1);
      // The SAD instruction yields one sum per 8 bytes in a 64-bit lane, so left and right blocks
      // stay apart without any shuffling.
      sad = _mm256_add_epi64(sad, _mm256_sad_epu8(a, b));
      // Absolute differences against zero are the pixels themselves, so this adds up the source
      // block.
      pixels = _mm256_add_epi64(pixels, _mm256_sad_epu8(a, zero));
      const __m256i p_left = _mm256_unpacklo_epi8(b, zero);
      const __m256i p_right = _mm256_unpackhi_epi8(b, zero);
      const __m256i d_left = _mm256_sub_epi16(_mm256_unpacklo_epi8(a, zero), p_left);
      const __m256i d_right = _mm256_sub_epi16(_mm256_unpackhi_epi8(a, zero), p_right);
      Store16x16(left_prediction + r * 8, p_left);
      Store16x16(left_prediction + 64 + r * 8, p_right);
      Store16x16(left_residual + r * 8, d_left);
      Store16x16(left_residual + 64 + r * 8, d_right);
      left_squares = _mm256_add_epi32(left_squares, _mm256_madd_epi16(d_left, d_left));
      right_squares = _mm256_add_epi32(right_squares, _mm256_madd_epi16(d_right, d_right));
    }
    // Adding the two 128-bit lanes joins the even rows with the odd ones, leaving the left block's
    // sum in the low 64 bits and the right's in the high. A sum is at most 64 * 255 = 16320, so
    // reading 32 bits loses nothing.
    const __m128i both =
        _mm_add_epi64(_mm256_castsi256_si128(sad), _mm256_extracti128_si256(sad, 1));
    out.abs_sums[2 * half] = _mm_cvtsi128_si32(both);
    out.abs_sums[2 * half + 1] = _mm_cvtsi128_si32(_mm_srli_si128(both, 8));
    const __m128i sums =
        _mm_add_epi64(_mm256_castsi256_si128(pixels), _mm256_extracti128_si256(pixels, 1));
    out.pixel_sums[2 * half] = _mm_cvtsi128_si32(sums);
    out.pixel_sums[2 * half + 1] = _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    // Both square sums folded at once: [left, right] after the two horizontal adds.
    __m256i sq = _mm256_hadd_epi32(left_squares, right_squares);
    // The first add leaves two left and two right partial sums in each 128-bit lane; this one
    // makes them [left, right, left, right], and the lane sum below completes both.
    sq = _mm256_hadd_epi32(sq, sq);
    const __m128i sq2 = _mm_add_epi32(_mm256_castsi256_si128(sq), _mm256_extracti128_si256(sq, 1));
    out.squares[2 * half] = _mm_cvtsi128_si32(sq2);
    out.squares[2 * half + 1] = _mm_cvtsi128_si32(_mm_srli_si128(sq2, 4));
  }
  // The total of all 256 source pixels, at most 65280; the reference does not enter it.
  return out.pixel_sums[0] + out.pixel_sums[1] + out.pixel_sums[2] + out.pixel_sums[3];
}

// Returns the block's sum of absolute differences in either case. When it is below limit,
// residual, prediction and *squares are left unwritten, so the caller must compare the result with
// limit before using them.
HALV_AVX2 int PredictBlockFromLimitAvx2(std::int16_t* residual, std::int16_t* prediction,
                                        const std::uint8_t* cur, const std::uint8_t* ref,
                                        int cur_stride, int ref_stride, int limit, int* squares) {
  // All eight rows are read once into registers: the sum decides whether they are widened at all.
  __m128i a[4], b[4];
  __m128i sum = _mm_setzero_si128();
  for (int i = 0; i < 4; ++i, cur += 2 * cur_stride, ref += 2 * ref_stride) {
    a[i] = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cur)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cur + cur_stride)));
    b[i] = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ref)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ref + ref_stride)));
    sum = _mm_add_epi64(sum, _mm_sad_epu8(a[i], b[i]));
  }
  const int abs_sum = _mm_cvtsi128_si32(_mm_add_epi64(sum, _mm_srli_si128(sum, 8)));
  // The test is strict: with limit 100 a sum of 99 stops here and 100 goes on. A limit of 0 or
  // less never stops early, since the sum cannot be negative.
  if (abs_sum < limit) return abs_sum;
  __m256i sq = _mm256_setzero_si256();
  for (int i = 0; i < 4; ++i) {
    const __m256i p = _mm256_cvtepu8_epi16(b[i]);
    const __m256i d = _mm256_sub_epi16(_mm256_cvtepu8_epi16(a[i]), p);
    // Each register holds a pair of rows, hence sixteen values per index.
    Store16x16(prediction + i * 16, p);
    Store16x16(residual + i * 16, d);
    sq = _mm256_add_epi32(sq, _mm256_madd_epi16(d, d));
  }
  *squares = SumLanes(sq);
  return abs_sum;
}

}  // namespace halv::codec
