#pragma once
// The QV01 encoder core: EncoderInit / EncodePicture / EncoderRelease (declared in codec/qv01.h)
// turn 4:2:0 planar pictures into QV01 pictures. This header adds what callers and tests need
// beyond the entry functions.
//
// Choices the core makes where the caller's values are unusable (it never trusts them blindly):
// - the quantiser is taken within 2..31 for both the tables and PQUANT, so the decoder always
//   dequantises with the value the levels were made for;
// - an interval below 2 makes every picture intra; a motion-search mode outside 0..2 means 0;
// - a picture that does not fit the output capacity returns -1 (nothing is written past the
//   capacity) and the next picture is coded intra, since the caller drops the failed one;
// - the reference frames keep their own row step (the picture width), so a change of the input
//   stride between pictures needs no reallocation and leaves the reference intact.

#include <cstddef>
#include <cstdint>

#include "codec/qv01.h"

namespace halv::codec {

// Size in bytes that always holds one coded picture of this size (the largest macroblock
// everywhere, the header and the padding); 0 for a size the encoder refuses.
std::size_t EncoderOutputBound(int width, int height);

// The encoder's reconstruction of the last picture it coded (what a decoder shows for it), as a
// frame record with stride = width; false when that picture's reconstruction was skipped (the
// next picture is intra by the key period) or nothing has been coded yet.
bool EncoderReconstruction(const EncoderParams& params, PlanarFrame* frame);

// The quality contract of the encoder element's settings: a quality q with 0 <= q <= 1 gives the
// quantiser 13 - 11 q truncated toward zero (1.0 -> 2, 0.8 -> 4, 0.5 -> 7, 0.0 -> 13); any other
// value, NaN included, gives -1 and the caller keeps its quantiser.
int QuantizerFromQuality(double quality);
// The quality a quantiser reads back as: (13 - quantizer) / 11.
double QualityFromQuantizer(int quantizer);

}  // namespace halv::codec
