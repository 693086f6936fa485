// The station's info bar under its live picture: four slots (video, audio, recording, motion)
// laid from the right edge leftwards; the motion slot shows the paused-motion icon in state 2.
#pragma once

#include "common/info_strip_layout.h"

namespace halv {

inline constexpr int kInfoSlots = 4;
enum InfoIcon { kIconVideo, kIconAudio, kIconRecord, kIconMotion, kIconMotion1, kInfoIconCount };

const InfoStripDef& StationInfoStrip();

}  // namespace halv
