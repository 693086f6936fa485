// The viewer's info strip without a window: its seven icons, which icon each of the five slots
// shows (the motion slot the paused-motion icon and the activity slot its second arrow in state
// 2), the slots from the right edge leftwards (activity, video, audio, recording, motion) and the
// activity slot's blinking.
#pragma once

#include "common/info_strip_layout.h"
#include "viewer/core/remote_view_ids.h"

namespace halv::viewer {

enum RemoteInfoIcon {
  kIconVideo,
  kIconAudio,
  kIconRecord,
  kIconMotion,
  kIconMotion1,
  kIconCon1,
  kIconCon2,
  kRemoteInfoIconCount
};

// Loaded in the order Record, Motion, Motion1, Audio, Video, Con_1, Con_2.
const InfoStripDef& RemoteInfoStrip();

// The activity slot's next state at a frame tick: 0 or 2 become 1, 1 becomes 2.
int NextActivityState(int state);

}  // namespace halv::viewer
