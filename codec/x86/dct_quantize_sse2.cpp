// The SSE2 forms of the forward transform and quantisation in one step.
#include "codec/dct_quantize.h"
#include "codec/encoder_simd.h"
#include "codec/fdct.h"

namespace halv::codec {

// The transform works in place, so after the first call block holds coefficients rather than
// samples, and the quantiser reads them from there. The order of the two calls is therefore fixed,
// and block's former contents are gone on return.
void DctQuantizeIntraSse2(std::int16_t* levels, std::int16_t* block,
                          const std::int16_t* intra_recip) {
  ForwardDctSse2(block);
  QuantizeIntraSse2(levels, block, intra_recip);
}

void DctQuantizeInterSse2(std::int16_t* levels, std::int16_t* block,
                          const std::int16_t* inter_recip, const std::int16_t* dead_zone) {
  ForwardDctSse2(block);
  QuantizeInterSse2(levels, block, inter_recip, dead_zone);
}

// Neither int argument affects the result: levels match DctQuantizeInterSse2 for any sum the
// caller passes.
void DctQuantizeInterWithSumSse2(std::int16_t* levels, std::int16_t* block,
                                 const std::int16_t* inter_recip, const std::int16_t* dead_zone,
                                 int /*absSum*/, int /*zeroBelow*/) {
  DctQuantizeInterSse2(levels, block, inter_recip, dead_zone);
}

}  // namespace halv::codec
