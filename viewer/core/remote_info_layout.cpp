#include "viewer/core/remote_info_layout.h"

namespace halv::viewer {
namespace {

constexpr std::array<std::string_view, kRemoteInfoIconCount> kFiles = {
    "Icon_Video.bmp",   "Icon_Audio.bmp", "Icon_Record.bmp", "Icon_Motion.bmp",
    "Icon_Motion1.bmp", "Icon_Con_1.bmp", "Icon_Con_2.bmp"};

// Each slot's icon in state 1 and in state 2.
constexpr std::array<std::array<int, 2>, 5> kSlotIcons = {{{kIconVideo, kIconVideo},
                                                           {kIconAudio, kIconAudio},
                                                           {kIconRecord, kIconRecord},
                                                           {kIconMotion, kIconMotion1},
                                                           {kIconCon1, kIconCon2}}};

}  // namespace

std::string_view RemoteInfoIconFile(int icon) {
  if (icon < 0 || icon >= kRemoteInfoIconCount) return {};
  return kFiles[static_cast<size_t>(icon)];
}

const std::array<int, kRemoteInfoIconCount>& RemoteInfoIconLoadOrder() {
  static constexpr std::array<int, kRemoteInfoIconCount> kOrder = {
      kIconRecord, kIconMotion, kIconMotion1, kIconAudio, kIconVideo, kIconCon1, kIconCon2};
  return kOrder;
}

int RemoteInfoSlotIcon(int slot, int state) {
  if (slot < 0 || slot >= 5 || state == 0) return -1;
  return kSlotIcons[static_cast<size_t>(slot)][state == 2 ? 1 : 0];
}

std::array<ViewRect, 5> RemoteInfoSlotRects(int strip_width, const RemoteInfoIconSizes& sizes) {
  static constexpr std::array<int, 5> kRightToLeft = {4, 0, 1, 2, 3};
  std::array<ViewRect, 5> rects;
  const int height = sizes[kIconVideo].height;
  int right = strip_width;
  for (int slot : kRightToLeft) {
    const int width = sizes[static_cast<size_t>(RemoteInfoSlotIcon(slot, 1))].width;
    right -= width;
    rects[static_cast<size_t>(slot)] = {right, 0, width, height};
  }
  return rects;
}

int NextActivityState(int state) { return state == 1 ? 2 : 1; }

std::string RemoteClockText(const std::tm& local, int strip_width,
                            const std::function<int(std::string_view)>& text_width) {
  char text[64];
  if (std::strftime(text, sizeof text, "  %Y-%m-%d %H:%M:%S", &local) == 0) text[0] = '\0';
  if (text_width(text) > strip_width / 2) {
    if (std::strftime(text, sizeof text, "  %H:%M:%S", &local) == 0) text[0] = '\0';
  }
  return text;
}

}  // namespace halv::viewer
