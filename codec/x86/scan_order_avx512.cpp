// The macroblock coefficient writer with AVX-512: a block's events are found, ordered and turned
// into table indices in vector registers, so that only the appends stay serial.
#include "codec/scan_order.h"

#include <bit>
#include <cstring>

#include "codec/coefficient_events.h"
#include "codec/h263_vlc.h"

// GCC 12's AVX-512 intrinsics start from a self-initialised "undefined" register, which its own
// uninitialised-value warnings flag at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define HALV_AVX512_VBMI2 \
  __attribute__((target("avx2,bmi,bmi2,popcnt,avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi2")))

namespace halv::codec {

namespace {

// Word constants of the block writer, built once.
struct Avx512Constants {
  alignas(64) std::int16_t zigzag[64];    // raster index of each scan position
  alignas(64) std::int16_t position[64];  // scan position
  alignas(64) std::int16_t previous[32];  // 31 + lane: each lane takes the word one lane below
};

const Avx512Constants& Constants() {
  static const Avx512Constants constants = [] {
    Avx512Constants c{};
    for (int p = 0; p < 64; ++p) {
      c.zigzag[p] = static_cast<std::int16_t>(kZigzag[p]);
      c.position[p] = static_cast<std::int16_t>(p);
    }
    for (int i = 0; i < 32; ++i) c.previous[i] = static_cast<std::int16_t>(31 + i);
    return c;
  }();
  return constants;
}

// The i-th 32 words of the concatenation of the first n0 words of low and the words of high.
[[gnu::always_inline]] HALV_AVX512_VBMI2 inline void Concatenate(__m512i low, __m512i high,
                                                                 unsigned n0, __m512i lane,
                                                                 __m512i* out0, __m512i* out1) {
  const __m512i shift = _mm512_set1_epi16(static_cast<std::int16_t>(n0));
  const auto upper = static_cast<__mmask32>(~((std::uint64_t{1} << n0) - 1));
  *out0 = _mm512_mask_permutexvar_epi16(low, upper, _mm512_sub_epi16(lane, shift), high);
  *out1 = _mm512_permutexvar_epi16(
      _mm512_sub_epi16(_mm512_add_epi16(lane, _mm512_set1_epi16(32)), shift), high);
}

// Appends the entries of indices[0 .. 2 pairs) two at a time, flushing after each pair; the burst
// holds at most 7 bits at the start and holds so after.
[[gnu::always_inline]] HALV_AVX512_VBMI2 inline BitWriter::Burst AppendPairs(
    BitWriter::Burst b, const std::uint32_t* codes, const std::uint16_t* indices, unsigned pairs) {
  // The held count plus whole entries: the code bits above the six length bits add multiples of
  // 64, so the low six bits stay the count (below 64 before each flush).
  std::uint64_t group = b.group;
  std::uint64_t held = b.used;
  std::uint8_t* out = b.out;
  for (unsigned i = 0; i < pairs; ++i) {
    const std::uint64_t e0 = codes[indices[2 * i]];
    const std::uint64_t e1 = codes[indices[2 * i + 1]];
    group = (group << (e0 & 63)) | (e0 >> 6);
    held += e0;
    group = (group << (e1 & 63)) | (e1 >> 6);
    held += e1;
    const std::uint64_t bytes = __builtin_bswap64(group << ((0 - held) & 63));
    std::memcpy(out, &bytes, sizeof bytes);
    out += (held >> 3) & 7;
    held &= 7;
  }
  return BitWriter::Burst{group, held, out};
}

// The table entry of an INTRADC: 1..254 have a code, the other values put nothing.
inline std::uint16_t IntraDcIndex(int dc) {
  return static_cast<std::uint16_t>(kPackedIntraDcIndex + (dc >= 1 && dc <= 254 ? dc : 0));
}

template <bool intra>
[[gnu::always_inline]] HALV_AVX512_VBMI2 inline int PutBlocks512(BitWriter::Burst& burst,
                                                                 const std::int16_t* levels,
                                                                 int cbp) {
  static_assert(kTcoefMaxLevel == 127,
                "the range test looks for magnitude bits above the low seven");
  // The word arithmetic on table indices needs them below 32768: (255 + 255) * 64 - 1 at most.
  static_assert((2 * kTcoefLevelSpan) * 64 <= 32768 && kPackedIntraDcIndex + 254 <= 65535);
  const std::uint32_t* codes = PackedCoefficientCodes();
  const Avx512Constants& k = Constants();
  const __m512i zigzag0 = _mm512_load_si512(k.zigzag);
  const __m512i zigzag1 = _mm512_load_si512(k.zigzag + 32);
  const __m512i position0 = _mm512_load_si512(k.position);
  const __m512i position1 = _mm512_load_si512(k.position + 32);
  const __m512i previous = _mm512_load_si512(k.previous);
  const __m512i out_of_range = _mm512_set1_epi16(static_cast<std::int16_t>(0xFF80));
  // Before the first event: first_position - 1, in the top lane where `previous` takes it from.
  const __m512i before_first = _mm512_set1_epi16(intra ? 0 : -1);
  const auto from_first = static_cast<__mmask32>(intra ? ~1u : ~0u);
  // First the table indices of all blocks (words, INTRADCs included), one after another, then the
  // appends in one loop: the vector work of all blocks overlaps, the stores have left before the
  // loads come, and no branch depends on where a block ends. Room for the last vector store and
  // a padding entry.
  std::uint16_t stream[6 * 65 + 64];
  unsigned streamed = 0;
  int blocks = 0;
  for (; blocks < 6; ++blocks) {
    const int block = blocks;
    const std::int16_t* block_levels = levels + 64 * block;
    if ((cbp & (32 >> block)) == 0) {
      if constexpr (intra) stream[streamed++] = IntraDcIndex(block_levels[0]);
    } else {
      const __m512i v0 = _mm512_loadu_si512(block_levels);
      const __m512i v1 = _mm512_loadu_si512(block_levels + 32);
      // A level lies outside -127..127 exactly when its magnitude has a bit above the low seven
      // (the magnitude of -32768 reads as 0x8000); an intra block's DC is coded on its own.
      if ((_mm512_mask_test_epi16_mask(from_first, _mm512_abs_epi16(v0), out_of_range) |
           _mm512_test_epi16_mask(_mm512_abs_epi16(v1), out_of_range)) != 0)
        break;
      if constexpr (intra) stream[streamed++] = IntraDcIndex(block_levels[0]);
      const __m512i scan0 = _mm512_permutex2var_epi16(v0, zigzag0, v1);
      const __m512i scan1 = _mm512_permutex2var_epi16(v0, zigzag1, v1);
      const __mmask32 nonzero0 = _mm512_mask_test_epi16_mask(from_first, scan0, scan0);
      const __mmask32 nonzero1 = _mm512_test_epi16_mask(scan1, scan1);
      const auto n0 = static_cast<unsigned>(std::popcount(static_cast<std::uint32_t>(nonzero0)));
      const unsigned count =
          n0 + static_cast<unsigned>(std::popcount(static_cast<std::uint32_t>(nonzero1)));
      if (count != 0) {
        // 64 level + p for each event at scan position p, and p, in event order.
        const __m512i key0 = _mm512_maskz_compress_epi16(
            nonzero0, _mm512_add_epi16(_mm512_slli_epi16(scan0, 6), position0));
        const __m512i key1 = _mm512_maskz_compress_epi16(
            nonzero1, _mm512_add_epi16(_mm512_slli_epi16(scan1, 6), position1));
        const __m512i at0 = _mm512_maskz_compress_epi16(nonzero0, position0);
        const __m512i at1 = _mm512_maskz_compress_epi16(nonzero1, position1);
        __m512i keys[2], at[2];
        Concatenate(key0, key1, n0, position0, &keys[0], &keys[1]);
        Concatenate(at0, at1, n0, position0, &at[0], &at[1]);
        // The run is p less the previous event's position less one; the rows of level 0
        // start 127 rows in, the LAST 1 rows kTcoefLevelSpan rows further.
        const __m512i bias = _mm512_set1_epi16(static_cast<std::int16_t>(kTcoefMaxLevel * 64 - 1));
        const __m512i before0 = _mm512_permutex2var_epi16(before_first, previous, at[0]);
        const __m512i before1 = _mm512_permutex2var_epi16(at[0], previous, at[1]);
        const __m512i index0 = _mm512_add_epi16(_mm512_sub_epi16(keys[0], before0), bias);
        const __m512i index1 = _mm512_add_epi16(_mm512_sub_epi16(keys[1], before1), bias);
        const std::uint64_t last = std::uint64_t{1} << (count - 1);
        const __m512i last_rows =
            _mm512_set1_epi16(static_cast<std::int16_t>(kTcoefLevelSpan * 64));
        const __m512i indices[2] = {
            _mm512_mask_add_epi16(index0, static_cast<__mmask32>(last), index0, last_rows),
            _mm512_mask_add_epi16(index1, static_cast<__mmask32>(last >> 32), index1, last_rows)};
        _mm512_storeu_si512(stream + streamed, indices[0]);
        if (count > 32) _mm512_storeu_si512(stream + streamed + 32, indices[1]);
        streamed += count;
      }
    }
  }
  // At most 7 bits held after this, and each pair adds at most 44.
  BitWriter::Burst b = burst;
  BitWriter::BurstFlush(b);
  stream[streamed] =
      static_cast<std::uint16_t>(kTcoefMaxLevel * 64);  // an empty entry, for whole pairs
  b = AppendPairs(b, codes, stream, (streamed + 1) / 2);
  BitWriter::BurstFlushClean(b);
  burst = b;
  return blocks;
}

}  // namespace

HALV_AVX512_VBMI2 int PutMacroblockBlocksAvx512(BitWriter::Burst& burst, const std::int16_t* levels,
                                                int cbp, bool intra) {
  return intra ? PutBlocks512<true>(burst, levels, cbp) : PutBlocks512<false>(burst, levels, cbp);
}

}  // namespace halv::codec
