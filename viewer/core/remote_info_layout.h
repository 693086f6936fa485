// The viewer's info strip without a window: its seven icons, which icon each slot shows in each
// state, where the five slots go, the activity slot's blinking and the clock's text.
#pragma once

#include <array>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "viewer/core/remote_view_layout.h"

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

struct IconSize {
  int width = 0;
  int height = 0;
};
using RemoteInfoIconSizes = std::array<IconSize, kRemoteInfoIconCount>;

// The skin sub-folder of the icons.
inline constexpr std::string_view kRemoteIconFolder = "Icon";
// "Icon_Video.bmp", ... in the order of RemoteInfoIcon.
std::string_view RemoteInfoIconFile(int icon);
// The order the icons load in: Record, Motion, Motion1, Audio, Video, Con_1, Con_2 (the first
// missing one ends the loading).
const std::array<int, kRemoteInfoIconCount>& RemoteInfoIconLoadOrder();

// The icon slot `slot` shows in `state`; -1 for state 0 (a black slot) or an unknown slot.
// States 1 and 2 show the slot's icon, except that the motion slot shows Motion1 and the
// activity slot Con_2 in state 2.
int RemoteInfoSlotIcon(int slot, int state);

// Slot rectangles in a strip `strip_width` wide, from the right edge leftwards without gaps in
// the order 4, 0, 1, 2, 3, each as wide as its state-1 icon; all from y 0 to the video icon's
// height.
std::array<ViewRect, 5> RemoteInfoSlotRects(int strip_width, const RemoteInfoIconSizes& sizes);

// The activity slot's next state at a frame tick: 0 or 2 become 1, 1 becomes 2.
int NextActivityState(int state);

// The clock text for a local time: "  %Y-%m-%d %H:%M:%S", or "  %H:%M:%S" when the full text is
// wider than half the strip; `text_width` measures a text in pixels.
std::string RemoteClockText(const std::tm& local, int strip_width,
                            const std::function<int(std::string_view)>& text_width);

}  // namespace halv::viewer
