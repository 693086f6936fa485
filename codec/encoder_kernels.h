#pragma once
// The table of block and macroblock routines through which the encoder does all its pixel and
// coefficient arithmetic. Three sets exist: the plain C++ one, one using SSE2 where it pays, and
// that one with AVX2 forms where the processor has AVX2; all give exactly the same results, so the
// bitstream never depends on the processor.
//
// Conventions shared by every slot:
// - a coefficient/level/residual/prediction block is 64 int16 in row order, 64-byte aligned;
// - pixel areas are given by the top-left pixel and the plane's row step in bytes;
// - quantiser tables are 64 int16 each (built by the encoder, only read here);
// - SAD results: the sum, or kSadOverLimit as soon as the running sum (tested after every row)
//   exceeds the limit; a sum equal to the limit is returned exactly.

#include <cstdint>

namespace halv::codec {

inline constexpr std::int32_t kSadOverLimit = 2147483647;

// 8 x 8 pixels widened to int16.
using FetchBlockFn = void (*)(std::int16_t* block, const std::uint8_t* src, int stride);
// Block clamped to 0..255 and stored.
using StoreBlockFn = void (*)(std::uint8_t* dst, const std::int16_t* block, int stride);
// Intra levels: DC = (c0 + 4) >> 3 limited to 1..254; AC |l| = min((|c| * recip) >> 16, 127).
using QuantizeIntraFn = void (*)(std::int16_t* levels, const std::int16_t* coeffs,
                                 const std::int16_t* intraRecip);
// Inter levels: |l| = min(((|c| - dz) * recip) >> 16, 127) when |c| > dz, else 0.
using QuantizeInterFn = void (*)(std::int16_t* levels, const std::int16_t* coeffs,
                                 const std::int16_t* interRecip, const std::int16_t* deadZone);
// Coefficients from levels with the picture's quantiser, clipped to -2048..2047 like the decoder's
// (the intra form sets the DC to 8 * level).
using DequantizeFn = void (*)(std::int16_t* coeffs, const std::int16_t* levels, int quantizer);
// Sum over 16 x 16 pixels of |pixel - truncated mean|.
using MacroblockDeviationFn = std::int32_t (*)(const std::uint8_t* pixels, int stride);
// 16 x 16 SAD against the reference at full-pel position.
using SadFullFn = std::int32_t (*)(const std::uint8_t* cur, const std::uint8_t* ref, int curStride,
                                   int refStride, std::int32_t limit);
// 16 x 16 SAD against the half-pel interpolated reference (reads one more column/row), rounding 0/1.
using SadHalfFn = std::int32_t (*)(const std::uint8_t* cur, const std::uint8_t* ref, int curStride,
                                   int refStride, int rounding, std::int32_t limit);
// 8 x 8 prediction from the reference at full-pel position: prediction block gets p, residual
// block gets current - p.
using PredictBlockFn = void (*)(std::int16_t* residual, std::int16_t* prediction,
                                const std::uint8_t* cur, const std::uint8_t* ref, int curStride,
                                int refStride);
// The same with half-pel interpolation in x, y or both, rounding value 0 or 1.
using PredictBlockHalfFn = void (*)(std::int16_t* residual, std::int16_t* prediction,
                                    const std::uint8_t* cur, const std::uint8_t* ref, int curStride,
                                    int refStride, int rounding);
// Pixel = clamp(prediction + residual, 0, 255).
using AddResidualFn = void (*)(std::uint8_t* dst, const std::int16_t* residual,
                               const std::int16_t* prediction, int stride);
// Six level blocks laid out one after another (Y0, Y1, Y2, Y3, U, V; 6 x 64 int16). Bit 5 - k set
// when block k has a non-zero level (intra: positions 1..63, inter: all 64).
using CodedBlockPatternFn = int (*)(const std::int16_t* sixBlocks);
// In-place 8 x 8 transforms; the inverse is the one the decoder uses, so reconstructions match.
using InverseDctFn = void (*)(std::int16_t* block);
using ForwardDctFn = void (*)(std::int16_t* block);
// ForwardDct then QuantizeIntra / QuantizeInter in one step (the block is scratch afterwards), so
// a form may take a faster transform wherever it provably yields the same levels.
using DctQuantizeIntraFn = void (*)(std::int16_t* levels, std::int16_t* block, const std::int16_t* intraRecip);
// The inter step also takes absSum, the sum of |block[i]|, which the encoder has already, and
// zeroBelow, the smallest rounded coefficient magnitude that gives a level (0: not known); a form
// may use them to save work.
using DctQuantizeInterFn = void (*)(std::int16_t* levels, std::int16_t* block, const std::int16_t* interRecip,
                                    const std::int16_t* deadZone, int absSum, int zeroBelow);

// Two blocks at once: each gets exactly the levels the one-block step gives it (the inter form
// with its own absSum, the shared zeroBelow). Both blocks are scratch afterwards.
using DctQuantizeInterPairFn = void (*)(std::int16_t* levelsA, std::int16_t* blockA, int absSumA,
                                        std::int16_t* levelsB, std::int16_t* blockB, int absSumB,
                                        const std::int16_t* interRecip, const std::int16_t* deadZone, int zeroBelow);
using DctQuantizeIntraPairFn = void (*)(std::int16_t* levelsA, std::int16_t* blockA, std::int16_t* levelsB,
                                        std::int16_t* blockB, const std::int16_t* intraRecip);

struct EncoderKernels {
    FetchBlockFn FetchBlock;
    StoreBlockFn StoreBlock;
    QuantizeIntraFn QuantizeIntra;
    QuantizeInterFn QuantizeInter;
    DequantizeFn DequantizeIntra;
    DequantizeFn DequantizeInter;
    MacroblockDeviationFn MacroblockDeviation;
    SadFullFn SadFull;
    SadHalfFn SadHalfX;
    SadHalfFn SadHalfY;
    SadHalfFn SadHalfXY;
    PredictBlockFn PredictBlock;
    PredictBlockHalfFn PredictBlockHalfX;
    PredictBlockHalfFn PredictBlockHalfY;
    PredictBlockHalfFn PredictBlockHalfXY;
    AddResidualFn AddResidual;
    CodedBlockPatternFn CodedBlockPatternIntra;
    CodedBlockPatternFn CodedBlockPatternInter;
    InverseDctFn InverseDct;
    ForwardDctFn ForwardDct;
    // Beyond the twenty: the combined steps the encoder core calls on its hot path.
    DctQuantizeIntraFn DctQuantizeIntra;
    DctQuantizeInterFn DctQuantizeInter;
    // The pair forms; null in a set without them (the encoder then takes the blocks one by one).
    DctQuantizeInterPairFn DctQuantizeInterPair;
    DctQuantizeIntraPairFn DctQuantizeIntraPair;
};

// The plain set (always present).
const EncoderKernels& PlainEncoderKernels();
// The SSE2 set where built (slots without an SSE2 form hold the plain kernel); the plain set when
// the program was built without SSE2.
const EncoderKernels& SimdEncoderKernels();
// The SSE2 set with the AVX2 forms where they exist; use only when UseAvx2Kernels() is true.
const EncoderKernels& Avx2EncoderKernels();
// The AVX2 set with the AVX-512 pair forms; use only when UseAvx512Kernels() is true.
const EncoderKernels& Avx512EncoderKernels();
// The set an encoder instance uses: the highest level the processor and the ceiling allow.
// Read by every EncoderInit, so a test can switch before setting up an instance; the tables
// themselves are constant, so this is safe from any thread.
const EncoderKernels& SelectEncoderKernels();

}  // namespace halv::codec
