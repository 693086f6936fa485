// Splitting an elementary stream (pictures written back to back, as in a .qv01 or .h263 file) into
// its pictures at the byte-aligned picture start codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace halv::codec {

// Offset of the first picture start code at or after `from`, or data.size() when there is none.
// A start code is the 22 bits 0000 0000 0000 0000 1000 00 beginning on a byte boundary.
std::size_t FindPictureStart(std::span<const std::uint8_t> data, std::size_t from);

// Splits `stream` into pictures, each running from one start code to the next (or to the end).
// At most `max_pictures` pictures are listed. Returns 1 when the stream began with a start code
// and was split completely, 0 when bytes before the first start code were skipped (or the stream
// holds no start code at all), -1 when more than `max_pictures` pictures follow (the first
// `max_pictures` are listed).
int SplitPictures(std::span<const std::uint8_t> stream, std::size_t max_pictures,
                  std::vector<std::span<const std::uint8_t>>& pictures);

}  // namespace halv::codec
