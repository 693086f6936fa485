/*
 * Masks one byte image in place, and measures the absolute difference of two images byte by byte,
 * counting the bytes above a threshold and keeping the largest. CompareRange is the scalar loop
 * behind both comparisons: the plain entry gives it the whole range, while the SSE2 path takes
 * blocks of 16 bytes and hands it the tail with the totals so far. Nothing is kept between calls.
 * Lengths are cut to the shortest span, so an empty span gives a zero result.
 */
#include "station/capture/motion_kernels.h"

#include <algorithm>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace halv::motion {

namespace {

size_t Shortest(size_t a, size_t b, size_t c) { return std::min(a, std::min(b, c)); }

CompareResult CompareRange(const uint8_t* cur, const uint8_t* ref, uint8_t* diff, size_t n,
                           uint8_t threshold, CompareResult r) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t a = cur[i];
    const uint8_t b = ref[i];
    // The smaller is taken from the larger so the byte cannot wrap: 10 against 250 gives 240, not
    // 16.
    const uint8_t d = static_cast<uint8_t>(a > b ? a - b : b - a);
    diff[i] = d;
    r.changed += d > threshold ? 1u : 0u;
    r.level = std::max(r.level, d);
  }
  return r;
}

}  // namespace

void ApplyKeepMask(std::span<uint8_t> image, std::span<const uint8_t> keep) {
  const size_t n = std::min(image.size(), keep.size());
  // __restrict promises the compiler that the two buffers do not overlap; a caller must keep to
  // that.
  uint8_t* __restrict p = image.data();
  const uint8_t* __restrict k = keep.data();
  for (size_t i = 0; i < n; ++i) p[i] &= k[i];
}

CompareResult CompareImagesPlain(std::span<const uint8_t> current,
                                 std::span<const uint8_t> reference, std::span<uint8_t> difference,
                                 uint8_t value_threshold) {
  const size_t n = Shortest(current.size(), reference.size(), difference.size());
  return CompareRange(current.data(), reference.data(), difference.data(), n, value_threshold, {});
}

CompareResult CompareImages(std::span<const uint8_t> current, std::span<const uint8_t> reference,
                            std::span<uint8_t> difference, uint8_t value_threshold) {
#if defined(__SSE2__)
  const size_t n = Shortest(current.size(), reference.size(), difference.size());
  const uint8_t* cur = current.data();
  const uint8_t* ref = reference.data();
  uint8_t* diff = difference.data();
  const __m128i zero = _mm_setzero_si128();
  const __m128i threshold = _mm_set1_epi8(static_cast<char>(value_threshold));
  __m128i level = zero;
  uint64_t changed = 0;
  size_t i = 0;
  // Per-byte counters may take 255 blocks before they are summed.
  while (n - i >= 16) {
    const size_t blocks = std::min<size_t>((n - i) / 16, 255);
    __m128i counts = zero;
    for (size_t b = 0; b < blocks; ++b, i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + i));
      const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ref + i));
      // Saturating subtraction leaves 0 on the side that would go negative, so the OR is the
      // absolute difference: 10 and 250 give 0 | 240.
      const __m128i d = _mm_or_si128(_mm_subs_epu8(a, r), _mm_subs_epu8(r, a));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(diff + i), d);
      level = _mm_max_epu8(level, d);
      // d > threshold exactly when d - threshold (saturating) is not 0; count such bytes as 1.
      const __m128i not_above = _mm_cmpeq_epi8(_mm_subs_epu8(d, threshold), zero);
      counts = _mm_add_epi8(counts, _mm_andnot_si128(not_above, _mm_set1_epi8(1)));
    }
    // Sums each half's eight counters into a 64-bit lane, at most 8 * 255 = 2040, so reading 32
    // bits of each loses nothing.
    const __m128i sums = _mm_sad_epu8(counts, zero);
    changed += static_cast<uint64_t>(_mm_cvtsi128_si32(sums)) +
               static_cast<uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
  alignas(16) uint8_t lanes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), level);
  CompareResult r;
  r.changed = static_cast<uint32_t>(changed);
  r.level = *std::max_element(std::begin(lanes), std::end(lanes));
  // The 0 to 15 bytes left over continue from the block totals.
  return CompareRange(cur + i, ref + i, diff + i, n - i, value_threshold, r);
#else
  return CompareImagesPlain(current, reference, difference, value_threshold);
#endif
}

}  // namespace halv::motion
