#include "ui_common/info_bar_layout.h"

#include <array>

namespace halv {
namespace {

constexpr std::array<std::string_view, kInfoIconCount> kIconFiles = {
    "Icon_Video.bmp", "Icon_Audio.bmp", "Icon_Record.bmp", "Icon_Motion.bmp", "Icon_Motion1.bmp"};

}  // namespace

std::string_view InfoIconFile(int icon) {
  if (icon < 0 || icon >= kInfoIconCount) return {};
  return kIconFiles[static_cast<size_t>(icon)];
}

int InfoSlotIcon(int slot) {
  static constexpr std::array<int, kInfoSlots> kIcons = {kIconVideo, kIconAudio, kIconRecord,
                                                         kIconMotion};
  return slot >= 0 && slot < kInfoSlots ? kIcons[static_cast<size_t>(slot)] : kIconVideo;
}

std::array<QRect, kInfoSlots> InfoSlotRects(int bar_width, const InfoIconSizes& sizes) {
  std::array<QRect, kInfoSlots> rects;
  const int height = sizes[kIconVideo].height();
  int right = bar_width;
  for (int slot = 0; slot < kInfoSlots; ++slot) {
    const int width = sizes[static_cast<size_t>(InfoSlotIcon(slot))].width();
    right -= width;
    rects[static_cast<size_t>(slot)] = QRect(right, 0, width, height);
  }
  return rects;
}

std::string InfoClockText(const std::tm& local, int bar_width,
                          const std::function<int(std::string_view)>& text_width) {
  char text[64];
  if (std::strftime(text, sizeof text, "  %Y-%m-%d %H:%M:%S", &local) == 0) text[0] = '\0';
  if (text_width(text) > bar_width / 2) {
    if (std::strftime(text, sizeof text, "  %H:%M:%S", &local) == 0) text[0] = '\0';
  }
  return text;
}

}  // namespace halv
