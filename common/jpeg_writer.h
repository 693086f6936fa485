// JPEG encoding of a bottom-up picture in process with libjpeg-turbo, giving the file the
// command-line encoder would make from the same bitmap at the same quality (baseline, 4:2:0).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/bitmap_info.h"

namespace halv {

constexpr int kSnapshotJpegQuality = 80;

// Encodes an uncompressed picture of 8 (taken as grey levels), 16 (5-5-5), 24 or 32 bits whose
// bottom-up rows are in `bits`. None when the header is not such a picture, `bits` is shorter
// than its rows, or the encoder fails.
std::optional<std::vector<uint8_t>> EncodeJpeg(const BitmapInfoHeader& header,
                                               std::span<const uint8_t> bits,
                                               int quality = kSnapshotJpegQuality);

}  // namespace halv
