/*
 * Runs the transform and the quantiser as two passes, with the caller's block carrying the
 * coefficients between them.
 */
#include "codec/dct_quantize.h"

#include "codec/fdct.h"
#include "codec/quantize.h"

namespace halv::codec {

void DctQuantizeIntraPlain(std::int16_t* levels, std::int16_t* block,
                           const std::int16_t* intra_recip) {
  // Replaces the pixels in place, so it must run before the quantiser reads block.
  ForwardDctPlain(block);
  QuantizeIntra(levels, block, intra_recip);
}

void DctQuantizeInterPlain(std::int16_t* levels, std::int16_t* block,
                           const std::int16_t* inter_recip, const std::int16_t* dead_zone) {
  ForwardDctPlain(block);
  QuantizeInter(levels, block, inter_recip, dead_zone);
}

void DctQuantizeInterWithSumPlain(std::int16_t* levels, std::int16_t* block,
                                  const std::int16_t* inter_recip, const std::int16_t* dead_zone,
                                  int /*absSum*/, int /*zeroBelow*/) {
  // The full transform runs whatever the two hints say, so a wrong sum cannot alter the levels
  // here.
  DctQuantizeInterPlain(levels, block, inter_recip, dead_zone);
}

}  // namespace halv::codec
