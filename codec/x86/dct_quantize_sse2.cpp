// The SSE2 forms of the forward transform and quantisation in one step.
#include "codec/dct_quantize.h"
#include "codec/encoder_simd.h"
#include "codec/fdct.h"

namespace halv::codec {


void DctQuantizeIntraSse2(std::int16_t* levels, std::int16_t* block, const std::int16_t* intraRecip) {
    ForwardDctSse2(block);
    QuantizeIntraSse2(levels, block, intraRecip);
}

void DctQuantizeInterSse2(std::int16_t* levels, std::int16_t* block, const std::int16_t* interRecip,
                          const std::int16_t* deadZone) {
    ForwardDctSse2(block);
    QuantizeInterSse2(levels, block, interRecip, deadZone);
}

void DctQuantizeInterWithSumSse2(std::int16_t* levels, std::int16_t* block, const std::int16_t* interRecip,
                                 const std::int16_t* deadZone, int /*absSum*/, int /*zeroBelow*/) {
    DctQuantizeInterSse2(levels, block, interRecip, deadZone);
}

}  // namespace halv::codec
