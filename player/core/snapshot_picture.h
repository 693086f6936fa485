// The picture a snapshot is taken of: the engine's last picture (top-down rows of B, G, R, x) as
// the packed bottom-up 32-bit DIB a video renderer hands out, and that DIB turned into the RGB24
// picture the snapshot dialog shows and saves.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/dib.h"
#include "playback/playback_engine.h"

namespace halv {

// A packed DIB (40-byte header, no colour table, bottom-up rows of 4 x width bytes) of the
// picture; none when its size is 0, above CDib::kMaxSide, or its rows do not fit in its bytes.
std::optional<std::vector<uint8_t>> PictureToDib32(const PlaybackPicture& picture);

// The picture as an RGB24 bitmap; the 32-bit one when the conversion fails; none when the
// picture cannot be read at all.
std::optional<CDib> SnapshotDibOf(const PlaybackPicture& picture);

}  // namespace halv
