// The viewer's live view without a window: where its eight skin buttons and its info strip go for
// a view size, the inner rectangle inside the skin's borders, the picture's place in it with its
// aspect kept, and the smallest picture the view allows.
#pragma once

#include <array>
#include <string_view>

namespace halv::viewer {

struct ViewRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool IsEmpty() const { return width <= 0 || height <= 0; }
  friend bool operator==(const ViewRect&, const ViewRect&) = default;
};

// The eight skin buttons, in this order (control ids 80..87 in the same order).
enum RemoteButton {
  kBtnConnect,
  kBtnRecord,
  kBtnSnap,
  kBtnSearch,
  kBtnClose,
  kBtnRestore,
  kBtnMinimize,
  kBtnSwitch,
  kRemoteButtonCount
};

// Button kinds as the skin button takes them.
inline constexpr int kRemotePush = 1;
inline constexpr int kRemoteToggle = 2;

struct RemoteButtonDef {
  std::string_view name;   // the window text
  std::string_view strip;  // file under the skin's "Btn" folder
  int kind;
  std::string_view hint_key;  // the hint's key and string id in the text lookup
  int hint_id;
  std::string_view hint;  // the built-in hint text
};
const RemoteButtonDef& RemoteButtonAt(int button);

struct RemoteButtonLayout {
  std::array<ViewRect, kRemoteButtonCount> buttons;
  bool title_buttons_shown = true;  // Close, Restore and Minimize
  ViewRect info_strip;
};

// Views at least this wide show Close, Restore and Minimize.
inline constexpr int kTitleButtonsMinWidth = 310;

// The buttons and the info strip for a view of cx x cy: the bottom buttons 40 x 40 with their top
// at cy - 44; the title buttons 20 x 20 at y 11; below 310 the title buttons are hidden and
// Switch moves to cx - 37; the info strip at (12, cy - 74), cx - 26 x 20.
RemoteButtonLayout RemoteButtonsForSize(int cx, int cy);

// Border sizes the skin's pictures give: the left and right pictures' widths, the top and bottom
// pictures' heights.
struct SkinBorders {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Horizontal() const { return left + right; }
  int Vertical() const { return top + bottom; }
};

// The client area of cx x cy without the borders (empty when the borders take it all).
ViewRect RemoteInnerRect(int cx, int cy, const SkinBorders& borders);

// A picture of picture_width x picture_height scaled into `inner` with its aspect kept, as large
// as fits and centred; `inner` itself when the picture has no size.
ViewRect AspectFitRect(const ViewRect& inner, int picture_width, int picture_height);

// The smallest picture the view is sized to.
inline constexpr int kMinPictureWidth = 220;
inline constexpr int kMinPictureHeight = 150;
struct ViewSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const ViewSize&, const ViewSize&) = default;
};
// The smallest view: the smallest picture plus the borders.
ViewSize RemoteMinimumViewSize(const SkinBorders& borders);

}  // namespace halv::viewer
