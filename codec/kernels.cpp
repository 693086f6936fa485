/*
 * Builds one table of routine pointers per kernel level and hands out the one asked for. The
 * builders form a chain: each calls the one below, restamps the level and overwrites some slots,
 * so a slot a builder does not mention keeps the nearest lower form. Filling a table only stores
 * addresses, so all four can be built on a processor that could not run the higher ones. After
 * that the tables are constant and shared by every caller.
 */
#include "codec/kernels.h"

#include "codec/block_kernels.h"
#include "codec/dct_quantize.h"
#include "codec/dequantize.h"
#include "codec/encoder_simd.h"
#include "codec/fdct.h"
#include "codec/idct.h"
#include "codec/inter_block_kernels.h"
#include "codec/motion_comp.h"
#include "codec/quantize.h"
#include "codec/sad.h"
#include "codec/scan_order.h"
#include "codec/wht_tile_bound.h"
#include "codec/x86/dequantize_avx2.h"

namespace halv::codec {
namespace {

// Every slot with its portable form.
constexpr KernelTable PlainKernels() {
  // Designated initialisers have to follow the member order of KernelTable. A slot left out would
  // silently become null, so the null ones are spelled out; they are those whose callers have
  // another route.
  return KernelTable{
      .level = KernelLevel::kPlain,
      .fetch_block = FetchBlockPlain,
      .store_block = StoreBlockClampedPlain,
      .add_block = AddBlockClampedPlain,
      .add_residual = AddResidualPlain,
      .add_offset_clamped = AddOffsetClampedPlain,
      .quantize_intra = QuantizeIntra,
      .quantize_inter = QuantizeInter,
      .dequantize_intra = DequantizeIntraBlock,
      .dequantize_inter = DequantizeInterBlock,
      .inverse_dct = InverseDctC,
      .forward_dct = ForwardDctPlain,
      .dct_quantize_intra = DctQuantizeIntraPlain,
      .dct_quantize_inter = DctQuantizeInterWithSumPlain,
      .coded_block_pattern_intra = CodedBlockPatternIntraPlain,
      .coded_block_pattern_inter = CodedBlockPatternInterPlain,
      .sad_full = SadFullPlain,
      .sad_half_x = SadHalfXPlain,
      .sad_half_y = SadHalfYPlain,
      .sad_half_xy = SadHalfXYPlain,
      .macroblock_deviation = MacroblockDeviationPlain,
      .deviation_from_mean = DeviationFromMeanPlain,
      .zero_vector_sads = ZeroVectorSadsPlain,
      .predict_block = PredictBlockPlain,
      .predict_block_half_x = PredictBlockHalfXPlain,
      .predict_block_half_y = PredictBlockHalfYPlain,
      .predict_block_half_xy = PredictBlockHalfXYPlain,
      .predict_block_squares = PredictBlockSquaresPlain,
      .residual_abs_sum = ResidualAbsSumPlain,
      .residual_square_sum = ResidualSquareSumPlain,
      .pixel_abs_difference = PixelAbsDifference8x8Plain,
      .predict_block_from_limit = nullptr,
      .zero_vector_residuals = nullptr,
      .max_wht_tile_energy = MaxWhtTileEnergyPlain,
      .reconstruct_intra = nullptr,
      .reconstruct_inter = nullptr,
      .paired_blocks = false,
      .dct_quantize_intra_pair = nullptr,
      .dct_quantize_inter_pair = nullptr,
      .reconstruct_intra_pair = nullptr,
      .reconstruct_inter_pair = nullptr,
      .write_block_coefficients = nullptr,
      .put_macroblock_blocks = nullptr,
      .average_block_half_x = AverageBlockHalfXPlain,
      .average_block_half_y = AverageBlockHalfYPlain,
      .average_block_half_xy = AverageBlockHalfXYPlain,
      .predict_block_16 = nullptr,
  };
}

// The plain table with the SSE2 forms.
KernelTable Sse2Kernels() {
  KernelTable k = PlainKernels();
  // The copy still carries kPlain, so the level is set again. This stands outside the #ifdef:
  // without HALV_CODEC_X86 the table reports kSse2 but keeps the portable routines.
  k.level = KernelLevel::kSse2;
#ifdef HALV_CODEC_X86
  k.fetch_block = FetchBlockSse2;
  k.store_block = StoreBlockClampedSse2;
  k.add_block = AddBlockClampedSse2;
  k.add_residual = AddResidualSse2;
  k.add_offset_clamped = AddOffsetClampedSse2;
  k.quantize_intra = QuantizeIntraSse2;
  k.quantize_inter = QuantizeInterSse2;
  k.dequantize_intra = DequantizeIntraSse2;
  k.dequantize_inter = DequantizeInterSse2;
  k.inverse_dct = InverseDctSse2;
  k.forward_dct = ForwardDctSse2;
  k.dct_quantize_intra = DctQuantizeIntraSse2;
  k.dct_quantize_inter = DctQuantizeInterWithSumSse2;
  k.coded_block_pattern_intra = CodedBlockPatternIntraSse2;
  k.coded_block_pattern_inter = CodedBlockPatternInterSse2;
  k.sad_full = SadFullSse2;
  k.sad_half_x = SadHalfXSse2;
  k.sad_half_y = SadHalfYSse2;
  k.sad_half_xy = SadHalfXYSse2;
  k.macroblock_deviation = MacroblockDeviationSse2;
  k.deviation_from_mean = DeviationFromMeanSse2;
  k.zero_vector_sads = ZeroVectorSadsSse2;
  k.predict_block = PredictBlockSse2;
  k.predict_block_half_x = PredictBlockHalfXSse2;
  k.predict_block_half_y = PredictBlockHalfYSse2;
  k.predict_block_half_xy = PredictBlockHalfXYSse2;
  k.predict_block_squares = PredictBlockSquaresSse2;
  k.residual_abs_sum = ResidualAbsSumSse2;
  k.residual_square_sum = ResidualSquareSumSse2;
  k.pixel_abs_difference = PixelAbsDifference8x8Sse2;
  k.max_wht_tile_energy = MaxWhtTileEnergySse2;
  k.average_block_half_x = AverageBlockHalfXSse2;
  k.average_block_half_y = AverageBlockHalfYSse2;
  k.average_block_half_xy = AverageBlockHalfXYSse2;
  // Null in the plain table, set from here upwards. The signature has no rounding argument, so it
  // serves rounding type 0 only.
  k.predict_block_16 = PredictBlock16Sse2;
#endif
  return k;
}

// The SSE2 table with the AVX2 forms: the transforms, the fused reconstruction, the zero-vector
// read of a whole macroblock and the coefficient writers (with BMI2 where the processor has it).
KernelTable Avx2Kernels() {
  KernelTable k = Sse2Kernels();
  k.level = KernelLevel::kAvx2;
#ifdef HALV_CODEC_X86
  // What is not listed here stays SSE2, among others the block stores, the SADs, the half-pel
  // predictions and the separate quantisers.
  k.fetch_block = FetchBlockAvx2;
  k.add_offset_clamped = AddOffsetClampedAvx2;
  k.dequantize_intra = DequantizeIntraAvx2;
  k.dequantize_inter = DequantizeInterAvx2;
  k.inverse_dct = InverseDctAvx2;
  k.dct_quantize_intra = DctQuantizeIntraAvx2;
  k.dct_quantize_inter = DctQuantizeInterWithSumAvx2;
  k.deviation_from_mean = DeviationFromMeanAvx2;
  k.zero_vector_sads = ZeroVectorSadsAvx2;
  k.predict_block = PredictBlockAvx2;
  k.predict_block_squares = PredictBlockSquaresAvx2;
  // Callers may use the blocks and *squares only when the returned sum reaches the limit: with
  // limit 100, a sum of 99 comes back alone, a sum of 100 with all outputs filled.
  k.predict_block_from_limit = PredictBlockFromLimitAvx2;
  k.zero_vector_residuals = ZeroVectorResidualsAvx2;
  // Clears the pointer inherited from the SSE2 table; without this line callers would run the tile
  // test again before a transform that settles the block itself. The AVX-512 table inherits the
  // null, so callers have to test this slot at every level.
  k.max_wht_tile_energy = nullptr;
  k.reconstruct_intra = ReconstructIntraAvx2;
  k.reconstruct_inter = ReconstructInterAvx2;
  k.write_block_coefficients = WriteBlockCoefficientsAvx2;
  // Chosen once, when the table is built. FinishMacroblock resumes at the count the writer
  // returns: after 4, blocks 4 and 5 (U and V) go code by code.
  k.put_macroblock_blocks = ProcessorHasBmi2() ? PutMacroblockBlocksBmi2 : PutMacroblockBlocksAvx2;
#endif
  return k;
}

// The AVX2 table with the forms that take two blocks at once, and the AVX-512 coefficient writer
// where the processor has VBMI2 and BMI2.
KernelTable Avx512Kernels() {
  KernelTable k = Avx2Kernels();
  k.level = KernelLevel::kAvx512;
#ifdef HALV_CODEC_X86
  // The flag and the four pair slots belong together, as the encoder tests only the flag before
  // calling them.
  k.paired_blocks = true;
  k.dct_quantize_intra_pair = DctQuantizeIntraPairAvx512;
  k.dct_quantize_inter_pair = DctQuantizeInterPairAvx512;
  k.reconstruct_intra_pair = ReconstructIntraPairAvx512;
  k.reconstruct_inter_pair = ReconstructInterPairAvx512;
  // If either feature is absent, the writer chosen in Avx2Kernels() stays in place.
  if (ProcessorHasVbmi2() && ProcessorHasBmi2())
    k.put_macroblock_blocks = PutMacroblockBlocksAvx512;
#endif
  return k;
}

}  // namespace

const KernelTable& KernelsFor(KernelLevel level) {
  // Built once, thread-safely, on first use.
  static const KernelTable kTables[] = {PlainKernels(), Sse2Kernels(), Avx2Kernels(),
                                        Avx512Kernels()};
  // The array order has to match the numeric values of KernelLevel, counted from 0: value 2 gives
  // the Avx2Kernels() entry. The index is not checked.
  return kTables[static_cast<int>(level)];
}

// The level is asked for on each call, so two calls can give different tables; code that needs one
// consistent set keeps the reference, which stays valid.
const KernelTable& ActiveKernels() { return KernelsFor(ActiveKernelLevel()); }

}  // namespace halv::codec
