#include "codec/dct_quantize.h"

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

}  // namespace halv::codec
