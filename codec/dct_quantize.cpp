#include "codec/dct_quantize.h"

#include "codec/encoder_simd.h"
#include "codec/fdct.h"
#include "codec/quantize.h"

namespace halv::codec {

void DctQuantizeIntraPlain(std::int16_t* levels, std::int16_t* block, const std::int16_t* intraRecip) {
    ForwardDctPlain(block);
    QuantizeIntra(levels, block, intraRecip);
}

void DctQuantizeInterPlain(std::int16_t* levels, std::int16_t* block, const std::int16_t* interRecip,
                           const std::int16_t* deadZone) {
    ForwardDctPlain(block);
    QuantizeInter(levels, block, interRecip, deadZone);
}

void DctQuantizeInterWithSumPlain(std::int16_t* levels, std::int16_t* block, const std::int16_t* interRecip,
                                  const std::int16_t* deadZone, int /*absSum*/, int /*zeroBelow*/) {
    DctQuantizeInterPlain(levels, block, interRecip, deadZone);
}

void DctQuantizeInterWithSumSse2(std::int16_t* levels, std::int16_t* block, const std::int16_t* interRecip,
                                 const std::int16_t* deadZone, int /*absSum*/, int /*zeroBelow*/) {
    DctQuantizeInterSse2(levels, block, interRecip, deadZone);
}

#ifdef __SSE2__

void DctQuantizeIntraSse2(std::int16_t* levels, std::int16_t* block, const std::int16_t* intraRecip) {
    ForwardDctSse2(block);
    QuantizeIntraSse2(levels, block, intraRecip);
}

void DctQuantizeInterSse2(std::int16_t* levels, std::int16_t* block, const std::int16_t* interRecip,
                          const std::int16_t* deadZone) {
    ForwardDctSse2(block);
    QuantizeInterSse2(levels, block, interRecip, deadZone);
}

#else

void DctQuantizeIntraSse2(std::int16_t* levels, std::int16_t* block, const std::int16_t* intraRecip) {
    DctQuantizeIntraPlain(levels, block, intraRecip);
}

void DctQuantizeInterSse2(std::int16_t* levels, std::int16_t* block, const std::int16_t* interRecip,
                          const std::int16_t* deadZone) {
    DctQuantizeInterPlain(levels, block, interRecip, deadZone);
}

#endif

}  // namespace halv::codec
