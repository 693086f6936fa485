// Where the station's eight skin buttons and its info bar go for a view size, without a window.
#pragma once

#include <QRect>

#include <array>

namespace halv {

// The eight skin buttons, in this order (the control ids run 80..87 in the same order).
enum SkinButtonIndex {
  kBtnMotion,
  kBtnRecord,
  kBtnSnap,
  kBtnSearch,
  kBtnClose,
  kBtnRestore,
  kBtnMinimize,
  kBtnSwitch,
  kSkinButtonCount
};

struct SkinButtonLayout {
  std::array<QRect, kSkinButtonCount> buttons;
  bool top_buttons_shown = true;  // Close, Restore and Minimize
  QRect info_bar;
};

// Views at least this wide show Close, Restore and Minimize.
inline constexpr int kTopButtonsMinWidth = 310;

// The rectangles the buttons are created with for a view of cx x cy.
SkinButtonLayout SkinButtonsAtCreate(int cx, int cy);
// The layout on every resize: narrow views hide the top three and move Switch to the corner.
SkinButtonLayout SkinButtonsForSize(int cx, int cy);

}  // namespace halv
