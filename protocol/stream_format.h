// The payload of SRV_FORMAT: the BITMAPINFOHEADER of the compressed stream ("QV01", 12 bits per
// pixel, 40 bytes, no palette), how a receiver sizes what it takes from the payload, and the
// checks a viewer makes before it sizes a decoder or a picture buffer from it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/bitmap_info.h"
#include "common/guid.h"

namespace halv::protocol {

inline constexpr uint32_t kStreamFourCC = MakeFourCC('Q', 'V', '0', '1');
inline constexpr uint16_t kStreamBitCount = 12;
// The largest picture a QV01 stream describes (its custom picture format's limits); stream
// sizes are also multiples of 16.
inline constexpr int32_t kMaxStreamWidth = 2048;
inline constexpr int32_t kMaxStreamHeight = 2044;

// ((12 x width + 31) rounded down to a multiple of 32) / 8 x height, in 64 bits.
uint64_t StreamImageSize(int64_t width, int64_t height);

// The stream format the server sends for pictures of width x height.
BitmapInfoHeader MakeStreamFormat(int32_t width, int32_t height);

// How many payload bytes a receiver takes as the format: biSize plus a palette of 64 bytes at
// 4 bits per pixel, or 4 x biClrUsed (1024 when biClrUsed is 0) at 8 bits. 64-bit: a hostile
// header cannot overflow it, and the caller compares it with the bytes it has.
uint64_t FormatTakeSize(const BitmapInfoHeader& header);

// A received SRV_FORMAT payload, accepted only when it is a stream a viewer can decode into
// buffers sized from it: the take size fits the payload, biSize at least 40, "QV01" at 12 bits,
// width and height positive multiples of 16 within the stream limits. biSizeImage is not
// checked: a server reports the last picture's byte count there while it streams.
std::optional<BitmapInfoHeader> DecodeStreamFormat(std::span<const uint8_t> payload);

}  // namespace halv::protocol
