/*
 * Works out an info strip's contents from its definition and plain sizes, drawing nothing.
 * StripSlotRects takes widths through StripSlotIcon with state 1, so a slot keeps its place when
 * its state changes.
 */
#include "common/info_strip_layout.h"

namespace halv {

int StripSlotIcon(const InfoStripDef& def, int slot, int state) {
  if (slot < 0 || static_cast<size_t>(slot) >= def.slot_icons.size()) return -1;
  if (state != 1 && state != 2) return -1;
  return def.slot_icons[static_cast<size_t>(slot)][state == 2 ? 1 : 0];
}

std::vector<StripBox> StripSlotRects(const InfoStripDef& def, int strip_width,
                                     std::span<const StripIconSize> sizes) {
  // An icon number outside `sizes`, including -1, measures 0 by 0, so its slot takes no room.
  const auto size_of = [&](int icon) {
    return icon >= 0 && static_cast<size_t>(icon) < sizes.size() ? sizes[static_cast<size_t>(icon)]
                                                                 : StripIconSize{};
  };
  std::vector<StripBox> rects(def.slot_icons.size());
  const int height = size_of(def.height_icon).height;
  int right = strip_width;
  // At width 800, icons 20 and 30 wide start at 780 and 750. Slots not listed here keep an
  // all-zero box.
  for (const int slot : def.right_to_left) {
    if (slot < 0 || static_cast<size_t>(slot) >= rects.size()) continue;
    const int width = size_of(StripSlotIcon(def, slot, 1)).width;
    right -= width;
    rects[static_cast<size_t>(slot)] = {right, 0, width, height};
  }
  return rects;
}

std::string StripClockText(const std::tm& local, int strip_width,
                           const std::function<int(std::string_view)>& text_width) {
  char text[64];
  // strftime leaves the buffer unspecified when it returns 0, hence the explicit empty string.
  if (std::strftime(text, sizeof text, "  %Y-%m-%d %H:%M:%S", &local) == 0) text[0] = '\0';
  if (text_width(text) > strip_width / 2) {
    if (std::strftime(text, sizeof text, "  %H:%M:%S", &local) == 0) text[0] = '\0';
  }
  return text;
}

}  // namespace halv
