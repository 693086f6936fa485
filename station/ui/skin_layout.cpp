/*
 * Works out the button and info bar rectangles from the view's width and height alone, measuring
 * from the right and bottom edges. Both public functions start from CommonLayout; only the one for
 * resizing adapts the result to narrow views.
 */
#include "station/ui/skin_layout.h"

#include <array>

namespace halv {
namespace {

constexpr int kBottomButtonSize = 40;
constexpr int kBottomButtonStep = 43;
constexpr int kTopButtonSize = 20;
constexpr int kTopButtonStep = 21;
constexpr int kTopButtonY = 11;

SkinButtonLayout CommonLayout(int cx, int cy) {
  SkinButtonLayout layout;
  // Search nearest the corner, then Snap, Record and Motion leftwards.
  const int bottom_y = cy - 44;
  const std::array<int, 4> order = {kBtnSearch, kBtnSnap, kBtnRecord, kBtnMotion};
  // For cx = 400 the left edges are 343, 300, 257 and 214: 40-pixel buttons with 3-pixel gaps.
  for (size_t i = 0; i < order.size(); ++i) {
    layout.buttons[static_cast<size_t>(order[i])] =
        QRect(cx - 57 - kBottomButtonStep * static_cast<int>(i), bottom_y, kBottomButtonSize,
              kBottomButtonSize);
  }
  const std::array<int, 3> top = {kBtnClose, kBtnRestore, kBtnMinimize};
  for (size_t i = 0; i < top.size(); ++i) {
    layout.buttons[static_cast<size_t>(top[i])] =
        QRect(cx - 37 - kTopButtonStep * static_cast<int>(i), kTopButtonY, kTopButtonSize,
              kTopButtonSize);
  }
  // One 21-pixel step left of Minimize, which sits at cx - 79.
  layout.buttons[kBtnSwitch] = QRect(cx - 100, kTopButtonY, kTopButtonSize, kTopButtonSize);
  layout.info_bar = QRect(12, cy - 74, cx - 26, 20);
  return layout;
}

}  // namespace

SkinButtonLayout SkinButtonsAtCreate(int cx, int cy) { return CommonLayout(cx, cy); }

SkinButtonLayout SkinButtonsForSize(int cx, int cy) {
  SkinButtonLayout layout = CommonLayout(cx, cy);
  if (cx < kTopButtonsMinWidth) {
    layout.top_buttons_shown = false;
    // Close's place, free now that the top three are hidden.
    layout.buttons[kBtnSwitch].moveLeft(cx - 37);
  }
  return layout;
}

}  // namespace halv
