// The info strip under a live picture, without a window: which icon each slot shows in each state,
// where the slots go, and the clock text at the strip's left. The station's and the viewer's
// strips differ only in their icons and slots, which each describes in an InfoStripDef.
#pragma once

#include <array>
#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halv {

struct StripBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const StripBox&, const StripBox&) = default;
};

struct StripIconSize {
  int width = 0;
  int height = 0;
};

// What a strip shows. Slot states: 0 nothing (black), 1 the slot's icon, 2 its second icon.
struct InfoStripDef {
  std::span<const std::string_view> icon_files;    // by icon number, in the skin's "Icon" folder
  std::span<const int> load_order;                 // the first one missing ends the loading
  std::span<const std::array<int, 2>> slot_icons;  // per slot: its icon in state 1 and in state 2
  std::span<const int> right_to_left;              // the slots from the right edge leftwards
  int height_icon = 0;                             // every slot is as high as this icon
};

// The skin sub-folder of the icons.
inline constexpr std::string_view kStripIconFolder = "Icon";

// The icon `slot` shows in `state`; -1 for state 0, another state or an unknown slot.
int StripSlotIcon(const InfoStripDef& def, int slot, int state);

// Slot rectangles (index = slot) in a strip `strip_width` wide, laid without gaps from the right
// edge leftwards, each as wide as its state-1 icon, all from y 0 to the height icon's height.
// `sizes` holds every icon's size by icon number.
std::vector<StripBox> StripSlotRects(const InfoStripDef& def, int strip_width,
                                     std::span<const StripIconSize> sizes);

// The clock text: "  %Y-%m-%d %H:%M:%S", or "  %H:%M:%S" when the full text is wider than half
// the strip; `text_width` measures a text in pixels.
std::string StripClockText(const std::tm& local, int strip_width,
                           const std::function<int(std::string_view)>& text_width);

}  // namespace halv
