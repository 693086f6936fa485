// The QV01 codec's entry points: a plain library of three encoder and three decoder functions
// around a caller-owned parameter block with a private context. Set-up returns 0 or -1, a picture
// call the picture's byte count or -1. The cores start no threads and take no locks; one context
// serves one stream from one thread at a time.
#pragma once

#include <cstdint>

namespace halv::codec {
struct EncoderContext;
struct DecoderContext;
}  // namespace halv::codec

// "QV01" as a little-endian FOURCC (biCompression, AVI stream format, caps fourcc field).
inline constexpr uint32_t kQv01Fourcc = 0x31305651u;
// A QV01 picture's nominal bits per pixel in its BITMAPINFOHEADER (4:2:0).
inline constexpr int kQv01BitCount = 12;

// A 4:2:0 picture: three planes, each plane's first byte the top-left pixel. Chroma planes have
// half the width and height of luma and a row step of stride / 2.
struct PlanarFrame {
  uint8_t* y = nullptr;
  uint8_t* u = nullptr;
  uint8_t* v = nullptr;
  int32_t stride = 0;  // luma row step in bytes
};

// The encoder's parameter block. The caller keeps it for the life of the instance; quantizer,
// key_frame_interval, motion_search and force_key_frame are read anew for every picture.
struct EncoderParams {
  int32_t width = 0;      // luma width, a multiple of 16; fixed by EncoderInit
  int32_t height = 0;     // luma height, a multiple of 16; fixed by EncoderInit
  int32_t quantizer = 0;  // QP of every macroblock (also PQUANT), 2..31
  int32_t key_frame_interval =
      0;                        // an intra picture every n pictures; 0 and 1: every picture intra
  int32_t motion_search = 0;    // 0 zero vector only, 1 diamond search, 2 full search
  int32_t force_key_frame = 0;  // 1: the next picture is intra and restarts the key period
  int32_t reserved1 = 0;
  int32_t reserved2 = 0;
  int32_t key_frame = 0;  // written by EncodePicture: 1 when the picture it coded is intra
  halv::codec::EncoderContext* context = nullptr;  // written by EncoderInit
};

// The decoder's parameter block.
struct DecoderParams {
  int32_t width = 0;      // written by the caller, and by DecodePicture at the first picture and at
  int32_t height = 0;     // every change of picture size
  int32_t reserved = 0;   // not used by the decoder
  int32_t key_frame = 0;  // written by DecodePicture: 1 for an I picture, 0 for a P picture
  halv::codec::DecoderContext* context = nullptr;  // set by DecoderInit, cleared by DecoderRelease
};

// 0 when the instance is ready, -1 when refused (size not a multiple of 16 or too large for the
// picture header, or memory exhausted; nothing stays allocated then).
int EncoderInit(EncoderParams* params);
// Codes one picture into output[0..capacity). Returns its length in bytes, or -1 when it does not
// fit the capacity (nothing is written past output + capacity).
int EncodePicture(EncoderParams* params, const PlanarFrame* input, uint8_t* output, int capacity);
// Frees the context; does nothing when there is none.
void EncoderRelease(EncoderParams* params);

// 0, or -1 when the context cannot be allocated.
int DecoderInit(DecoderParams* params);
// Decodes the one picture that starts at data (any byte address), reading at most length bytes.
// On success *frame receives the decoder's own frame record (valid until the next call on this
// context) and the result is the byte count the picture took; -1 when the picture is refused.
int DecodePicture(DecoderParams* params, PlanarFrame** frame, const uint8_t* data, int length);
// Frees the buffers and the context and clears the context field; does nothing without a context.
void DecoderRelease(DecoderParams* params);
