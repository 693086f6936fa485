#include "codec/scan_order.h"

#include <array>

#include "codec/coefficient_events.h"
#include "codec/h263_vlc.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HALV_AVX2 __attribute__((target("avx2")))
#endif

namespace halv::codec {

#ifdef HALV_AVX2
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
HALV_AVX2 [[gnu::always_inline]] inline bool GatherScanOrder(const GatherMasks& masks, const std::int16_t* levels,
                                                             bool skip_dc, std::int8_t* scan, std::uint64_t* nonzero) {
    __m256i v[4];
    __m256i outOfRange = _mm256_setzero_si256();
    const __m256i high = _mm256_set1_epi16(kTcoefMaxLevel);
    const __m256i low = _mm256_set1_epi16(-kTcoefMaxLevel);
    for (int i = 0; i < 4; ++i) {
        v[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(levels + 16 * i));
        __m256i out = _mm256_or_si256(_mm256_cmpgt_epi16(v[i], high), _mm256_cmpgt_epi16(low, v[i]));
        if (i == 0 && skip_dc)
            out = _mm256_andnot_si256(_mm256_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), out);
        outOfRange = _mm256_or_si256(outOfRange, out);
    }
    if (!_mm256_testz_si256(outOfRange, outOfRange))
        return false;
    // Bytes in raster order (packs works per 128-bit half; the permute restores the order).
    const __m256i bytes0 = _mm256_permute4x64_epi64(_mm256_packs_epi16(v[0], v[1]), 0xD8);
    const __m256i bytes1 = _mm256_permute4x64_epi64(_mm256_packs_epi16(v[2], v[3]), 0xD8);
    // Each group of 16 raster bytes in both halves, since the byte shuffle stays within a half.
    const __m256i source[4] = {
        _mm256_permute2x128_si256(bytes0, bytes0, 0x00), _mm256_permute2x128_si256(bytes0, bytes0, 0x11),
        _mm256_permute2x128_si256(bytes1, bytes1, 0x00), _mm256_permute2x128_si256(bytes1, bytes1, 0x11)};
    std::uint64_t zeros = 0;
    for (int half = 0; half < 2; ++half) {
        __m256i out = _mm256_setzero_si256();
        for (int i = 0; i < 4; ++i)
            out = _mm256_or_si256(out, _mm256_shuffle_epi8(source[i], _mm256_load_si256(reinterpret_cast<const __m256i*>(masks[i][half].data()))));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(scan + 32 * half), out);
        const auto z = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(out, _mm256_setzero_si256())));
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

HALV_AVX2 int WriteBlockCoefficientsAvx2(BitWriter& w, const std::int16_t* levels, int first_position) {
    // The levels in scan order first, so that each event takes one byte load.
    alignas(32) std::int8_t scan[64];
    std::uint64_t nonzero = 0;
    if (!GatherScanOrder(Masks(), levels, first_position > 0, scan, &nonzero))
        return -1;
    const std::uint64_t pending = nonzero & (~std::uint64_t{0} << first_position);
    if (pending == 0)
        return 0;
    WriteCoefficientEvents(w, pending, first_position, [&scan](std::uint64_t pos) { return std::int64_t{scan[pos]}; });
    return 1;
}

HALV_AVX2 int PutMacroblockBlocksAvx2(BitWriter::Burst& burst, const std::int16_t* levels, int cbp, bool intra) {
    // Both tables once per macroblock: their first-use guards are calls that would spill the vectors.
    const std::uint32_t* codes = PackedCoefficientCodes();
    const GatherMasks& masks = Masks();
    const int first_position = intra ? 1 : 0;
    const std::uint64_t from_first = ~std::uint64_t{0} << first_position;
    BitWriter::Burst b = burst;  // kept in registers across the blocks
    alignas(32) std::int8_t scan[64];
    int block = 0;
    for (; block < 6; ++block) {
        const std::int16_t* block_levels = levels + 64 * block;
        const bool coded = (cbp & (32 >> block)) != 0;
        std::uint64_t pending = 0;
        if (coded) {
            std::uint64_t nonzero = 0;
            if (!GatherScanOrder(masks, block_levels, intra, scan, &nonzero))
                break;
            pending = nonzero & from_first;
        }
        if (intra) {
            // INTRADC: 1..254 as itself, 128 as 255; other values have no code and put nothing.
            const int dc = block_levels[0];
            if (dc >= 1 && dc <= 254)
                BitWriter::BurstPut(b, dc == 128 ? 255u : static_cast<std::uint32_t>(dc), 8);
        }
        if (pending != 0)
            PutCoefficientEvents(b, codes, pending, first_position,
                                 [&scan](std::uint64_t pos) { return std::int64_t{scan[pos]}; });
    }
    burst = b;
    return block;
}

#else

int PutMacroblockBlocksAvx2(BitWriter::Burst&, const std::int16_t*, int, bool) { return 0; }
bool ScanOrderBytesAvx2(const std::int16_t*, bool, std::int8_t*, std::uint64_t*) { return false; }
int WriteBlockCoefficientsAvx2(BitWriter&, const std::int16_t*, int) { return -1; }

#endif

}  // namespace halv::codec
