// The one 8x8 inverse transform of the codec, used by the decoder and by the encoder's
// reconstruction, so that a decoded picture equals the encoder's reconstruction bit for bit.
// It is the integer Chen-Wang transform (rows, then columns, outputs clamped to -256..255); the
// SSE2 form gives exactly the plain form's result for every input.
#pragma once

#include <cstdint>

#include "codec/dequantize.h"

namespace halv::codec {

// In-place transform of a row-major block of 64 values that is at least 16-byte aligned, with the
// active level's form (kernels.h).
void InverseDct(int16_t* block);

// The forms the kernel tables hold (the SIMD ones in codec/x86/, built on x86 processors; each
// SIMD form only for a processor that runs its level). Any int16 input is accepted (intermediate
// overflow wraps in 32 bits identically in every form; outputs always lie in -256..255).
void InverseDctC(int16_t* block);
void InverseDctSse2(int16_t* block);
void InverseDctAvx2(int16_t* block);

// Dequantisation, inverse transform and the clamped store of one coded block in one step, with
// exactly the result of the separate steps (DequantizeInterBlock / DequantizeIntraBlock,
// InverseDct, then clamping to 0..255). levels: 64 int16 in row order; quantizer 1..31. Inter: dst
// = clamp(prediction + transform, 0, 255), prediction 64 int16 in row order, each 0..255; a block
// whose only level is the DC costs about a third of one with more.
void ReconstructInterAvx2(uint8_t* dst, int stride, const int16_t* levels,
                          const int16_t* prediction, int quantizer);
// Intra: dst = clamp(transform, 0, 255).
void ReconstructIntraAvx2(uint8_t* dst, int stride, const int16_t* levels, int quantizer);

// The same for two blocks at once (A and B, both in planes of row step `stride`), each with
// exactly the result of the one-block form.
void ReconstructInterPairAvx512(uint8_t* dst_a, uint8_t* dst_b, int stride, const int16_t* levels_a,
                                const int16_t* levels_b, const int16_t* prediction_a,
                                const int16_t* prediction_b, int quantizer);
void ReconstructIntraPairAvx512(uint8_t* dst_a, uint8_t* dst_b, int stride, const int16_t* levels_a,
                                const int16_t* levels_b, int quantizer);

}  // namespace halv::codec
