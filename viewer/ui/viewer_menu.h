// The viewer's menu bar and accelerators as data: the three menus with their items (command id,
// text with its accelerator after a tab) and the keys that run commands while the menu bar is
// shown or hidden.
#pragma once

#include <QKeySequence>

#include <span>
#include <string_view>
#include <vector>

namespace halv::lindqvar {

// One item of a menu; id 0 is a separator.
struct ViewerMenuItem {
  int id = 0;
  std::string_view text;
  bool checkable = false;
};

struct ViewerMenu {
  std::string_view title;
  std::vector<ViewerMenuItem> items;
};

// "Co&mmand", "&View" and "&Help" in their order.
const std::vector<ViewerMenu>& ViewerMenus();

struct ViewerAccelerator {
  QKeyCombination keys;
  int id = 0;
};
// Alt+C, Ctrl+R, Ctrl+A, Ctrl+S, Alt+P, Alt+D and F1.
std::span<const ViewerAccelerator> ViewerAccelerators();

}  // namespace halv::lindqvar
