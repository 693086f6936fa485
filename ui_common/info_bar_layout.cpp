/*
 * Holds the constant tables that describe the station's strip and hands them out as one shared
 * definition.
 */
#include "ui_common/info_bar_layout.h"

namespace halv {
namespace {

// Indexed by InfoIcon, so the order must follow that enum.
constexpr std::array<std::string_view, kInfoIconCount> kFiles = {
    "Icon_Video.bmp", "Icon_Audio.bmp", "Icon_Record.bmp", "Icon_Motion.bmp", "Icon_Motion1.bmp"};
constexpr std::array<int, kInfoIconCount> kLoadOrder = {kIconRecord, kIconMotion, kIconMotion1,
                                                        kIconAudio, kIconVideo};
// One row per slot, with the icons for states 1 and 2.
constexpr std::array<std::array<int, 2>, kInfoSlots> kSlotIcons = {{{kIconVideo, kIconVideo},
                                                                    {kIconAudio, kIconAudio},
                                                                    {kIconRecord, kIconRecord},
                                                                    {kIconMotion, kIconMotion1}}};
constexpr std::array<int, kInfoSlots> kRightToLeft = {0, 1, 2, 3};

}  // namespace

const InfoStripDef& StationInfoStrip() {
  // Static because each strip keeps a reference to it.
  static const InfoStripDef def{kFiles, kLoadOrder, kSlotIcons, kRightToLeft, kIconVideo};
  return def;
}

}  // namespace halv
