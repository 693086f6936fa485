/*
 * Holds the fixed tables of the viewer's info strip and joins them into one shared definition,
 * with a separate step function for the blinking activity slot.
 */
#include "viewer/core/remote_info_layout.h"

namespace halv::viewer {
namespace {

// Names follow the order of RemoteInfoIcon: kIconRecord is 2 and matches the third name. Change
// both together.
constexpr std::array<std::string_view, kRemoteInfoIconCount> kFiles = {
    "Icon_Video.bmp",   "Icon_Audio.bmp", "Icon_Record.bmp", "Icon_Motion.bmp",
    "Icon_Motion1.bmp", "Icon_Con_1.bmp", "Icon_Con_2.bmp"};
constexpr std::array<int, kRemoteInfoIconCount> kLoadOrder = {
    kIconRecord, kIconMotion, kIconMotion1, kIconAudio, kIconVideo, kIconCon1, kIconCon2};
// A row with two different icons changes with the slot's state; a repeated icon looks the same in
// both.
constexpr std::array<std::array<int, 2>, kRemoteInfoSlots> kSlotIcons = {
    {{kIconVideo, kIconVideo},
     {kIconAudio, kIconAudio},
     {kIconRecord, kIconRecord},
     {kIconMotion, kIconMotion1},
     {kIconCon1, kIconCon2}}};
constexpr std::array<int, kRemoteInfoSlots> kRightToLeft = {kSlotActivity, kSlotVideo, kSlotAudio,
                                                            kSlotRecord, kSlotMotion};

}  // namespace

const InfoStripDef& RemoteInfoStrip() {
  static const InfoStripDef def{kFiles, kLoadOrder, kSlotIcons, kRightToLeft, kIconVideo};
  return def;
}

int NextActivityState(int state) { return state == 1 ? 2 : 1; }

}  // namespace halv::viewer
