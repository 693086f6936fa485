// The info bar under a program's live picture, without a window: its state icons (video, audio,
// recording, motion), where each slot goes, and the clock text beside them.
#pragma once

#include <QRect>
#include <QSize>

#include <array>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace halv {

// Info-bar slots: 0 video, 1 audio, 2 recording, 3 motion; slot states 0 off (black), 1 the
// slot's icon, 2 the paused-motion icon.
inline constexpr int kInfoSlots = 4;
enum InfoIcon { kIconVideo, kIconAudio, kIconRecord, kIconMotion, kIconMotion1, kInfoIconCount };
using InfoIconSizes = std::array<QSize, kInfoIconCount>;

// "Icon_Video.bmp", ... in the order of InfoIcon.
std::string_view InfoIconFile(int icon);
// The skin sub-folder of the icons.
inline constexpr std::string_view kSkinIconFolder = "Icon";

// The slot's own icon (video, audio, record, motion).
int InfoSlotIcon(int slot);
// Slot rectangles in a bar `bar_width` wide: from the right edge leftwards, slot 0 first, each as
// wide as its own icon and as high as the video icon (the height a blank slot fills).
std::array<QRect, kInfoSlots> InfoSlotRects(int bar_width, const InfoIconSizes& sizes);

// The clock text: "  %Y-%m-%d %H:%M:%S", or "  %H:%M:%S" when the full text is wider than half
// the bar; `text_width` measures a text in pixels.
std::string InfoClockText(const std::tm& local, int bar_width,
                          const std::function<int(std::string_view)>& text_width);

}  // namespace halv
