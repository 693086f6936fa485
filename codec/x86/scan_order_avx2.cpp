#include "codec/scan_order.h"

#include <array>

#include "codec/coefficient_events.h"
#include "codec/h263_vlc.h"

#include <immintrin.h>
#define HALV_AVX2 __attribute__((target("avx2")))
#define HALV_AVX2_BMI2 __attribute__((target("avx2,bmi,bmi2")))

namespace halv::codec {

namespace {

// Byte shuffles for the gather: entry [i][half] picks, for scan positions 32 half .. 32 half + 31,
// the bytes that raster positions 16 i .. 16 i + 15 supply, and zero (0x80) for the others.
using GatherMasks = std::array<std::array<std::array<std::uint8_t, 32>, 2>, 4>;
const GatherMasks& Masks() {
  alignas(32) static const GatherMasks masks = [] {
    GatherMasks m{};
    for (int i = 0; i < 4; ++i)
      for (int half = 0; half < 2; ++half)
        for (int t = 0; t < 32; ++t) {
          const int raster = kZigzag[32 * half + t];
          m[i][half][t] = raster / 16 == i ? static_cast<std::uint8_t>(raster % 16) : 0x80;
        }
    return m;
  }();
  return masks;
}

// Inlined into both entry points, so that the writer keeps the mask in a register.
[[gnu::always_inline]] HALV_AVX2 inline bool GatherScanOrder(const GatherMasks& masks,
                                                             const std::int16_t* levels,
                                                             bool skip_dc, std::int8_t* scan,
                                                             std::uint64_t* nonzero) {
  static_assert(kTcoefMaxLevel == 127,
                "the range test looks for magnitude bits above the low seven");
  __m256i v[4];
  // A level lies outside -127..127 exactly when its magnitude has a bit above the low seven set
  // (the magnitude of -32768 reads as 0x8000), so one test of all magnitudes ORed serves.
  __m256i magnitudes = _mm256_setzero_si256();
  for (int i = 0; i < 4; ++i) {
    v[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(levels + 16 * i));
    __m256i magnitude = _mm256_abs_epi16(v[i]);
    if (i == 0 && skip_dc)
      magnitude = _mm256_andnot_si256(
          _mm256_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), magnitude);
    magnitudes = _mm256_or_si256(magnitudes, magnitude);
  }
  if (!_mm256_testz_si256(magnitudes, _mm256_set1_epi16(static_cast<std::int16_t>(0xFF80))))
    return false;
  // Bytes in raster order (packs works per 128-bit half; the permute restores the order).
  const __m256i bytes0 = _mm256_permute4x64_epi64(_mm256_packs_epi16(v[0], v[1]), 0xD8);
  const __m256i bytes1 = _mm256_permute4x64_epi64(_mm256_packs_epi16(v[2], v[3]), 0xD8);
  // Each group of 16 raster bytes in both halves, since the byte shuffle stays within a half.
  const __m256i source[4] = {_mm256_permute2x128_si256(bytes0, bytes0, 0x00),
                             _mm256_permute2x128_si256(bytes0, bytes0, 0x11),
                             _mm256_permute2x128_si256(bytes1, bytes1, 0x00),
                             _mm256_permute2x128_si256(bytes1, bytes1, 0x11)};
  std::uint64_t zeros = 0;
  for (int half = 0; half < 2; ++half) {
    __m256i out = _mm256_setzero_si256();
    for (int i = 0; i < 4; ++i)
      out = _mm256_or_si256(
          out, _mm256_shuffle_epi8(source[i], _mm256_load_si256(reinterpret_cast<const __m256i*>(
                                                  masks[i][half].data()))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(scan + 32 * half), out);
    const auto z = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(out, _mm256_setzero_si256())));
    zeros |= static_cast<std::uint64_t>(z) << (32 * half);
  }
  *nonzero = ~zeros;
  return true;
}

}  // namespace

HALV_AVX2 bool ScanOrderBytesAvx2(const std::int16_t* levels, bool skip_dc, std::int8_t* scan,
                                  std::uint64_t* nonzero) {
  return GatherScanOrder(Masks(), levels, skip_dc, scan, nonzero);
}

HALV_AVX2 int WriteBlockCoefficientsAvx2(BitWriter& w, const std::int16_t* levels,
                                         int first_position) {
  // The levels in scan order first, so that each event takes one byte load.
  alignas(32) std::int8_t scan[64];
  std::uint64_t nonzero = 0;
  if (!GatherScanOrder(Masks(), levels, first_position > 0, scan, &nonzero)) return -1;
  const std::uint64_t pending = nonzero & (~std::uint64_t{0} << first_position);
  if (pending == 0) return 0;
  WriteCoefficientEvents(w, pending, first_position, [&scan](std::int64_t pos) {
    return std::int64_t{scan[pos]} * 64 + pos - 1;
  });
  return 1;
}

namespace {

// 64 level + p - 1 for each scan position p (within int16: |level| <= 127), so that an event's
// table index takes one load and one subtraction.
[[gnu::always_inline]] HALV_AVX2 inline void ScanIndices(const std::int8_t* scan,
                                                         std::int16_t* index) {
  __m256i position = _mm256_setr_epi16(-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14);
  for (int q = 0; q < 4; ++q) {
    const __m256i level =
        _mm256_cvtepi8_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(scan + 16 * q)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(index + 16 * q),
                       _mm256_add_epi16(_mm256_slli_epi16(level, 6), position));
    position = _mm256_add_epi16(position, _mm256_set1_epi16(16));
  }
}

// The body of both macroblock writers, compiled once per target (with BMI2 the variable shifts of
// the event loop take one instruction and no count register) and per kind of macroblock.
template <bool intra>
[[gnu::always_inline]] HALV_AVX2 inline int PutBlocks(BitWriter::Burst& burst,
                                                      const std::int16_t* levels, int cbp) {
  // Both tables once per macroblock: their first-use guards are calls that would spill the vectors.
  const std::uint32_t* codes = PackedCoefficientCodes();
  const GatherMasks& masks = Masks();
  const int first_position = intra ? 1 : 0;
  const std::uint64_t from_first = ~std::uint64_t{0} << first_position;
  BitWriter::Burst b = burst;  // kept in registers across the blocks
  alignas(32) std::int8_t scan[64];
  alignas(32) std::int16_t index[64];
  int block = 0;
  for (; block < 6; ++block) {
    const std::int16_t* block_levels = levels + 64 * block;
    const bool coded = (cbp & (32 >> block)) != 0;
    std::uint64_t pending = 0;
    if (coded) {
      std::uint64_t nonzero = 0;
      if (!GatherScanOrder(masks, block_levels, intra, scan, &nonzero)) break;
      pending = nonzero & from_first;
      ScanIndices(scan, index);
    }
    // At most 7 bits held after this, so the events may follow the INTRADC.
    static_assert(7 + 8 <= kEventStartBits);
    BitWriter::BurstFlush(b);
    if constexpr (intra) {
      // INTRADC: 1..254 as itself, 128 as 255; other values have no code and put nothing.
      const int dc = block_levels[0];
      if (dc >= 1 && dc <= 254)
        BitWriter::BurstAppend(b, dc == 128 ? 255u : static_cast<std::uint32_t>(dc), 8);
    }
    if (pending != 0)
      PutCoefficientEvents(b, codes, pending, first_position,
                           [&index](std::int64_t pos) { return std::int64_t{index[pos]}; });
  }
  BitWriter::BurstFlushClean(b);
  burst = b;
  return block;
}

}  // namespace

HALV_AVX2 int PutMacroblockBlocksAvx2(BitWriter::Burst& burst, const std::int16_t* levels, int cbp,
                                      bool intra) {
  return intra ? PutBlocks<true>(burst, levels, cbp) : PutBlocks<false>(burst, levels, cbp);
}

HALV_AVX2_BMI2 int PutMacroblockBlocksBmi2(BitWriter::Burst& burst, const std::int16_t* levels,
                                           int cbp, bool intra) {
  return intra ? PutBlocks<true>(burst, levels, cbp) : PutBlocks<false>(burst, levels, cbp);
}

}  // namespace halv::codec
