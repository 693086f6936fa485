/*
 * Holds the fixed geometry of the live view and computes rectangles from plain numbers, with no
 * window calls and no state kept between calls. RemoteButtonsForSize places the controls from
 * offsets to the view's right and bottom edges, so they follow those edges on a resize.
 * RemoteInnerRect takes the borders off the view, and AspectFitRect then centres a picture in what
 * is left.
 */
#include "viewer/core/remote_view_layout.h"

#include <algorithm>
#include <cstdint>

namespace halv::viewer {
namespace {

constexpr int kBottomButtonSize = 40;
constexpr int kTitleButtonSize = 20;
constexpr int kTitleButtonY = 11;

// RemoteButtonAt indexes this table by RemoteButton value, so its rows must keep that enum's
// order; kFromRight depends on the same order.
constexpr std::array<RemoteButtonDef, kRemoteButtonCount> kButtonDefs = {{
    {"Connect", "Btn_Connect.bmp", kRemotePush, "IDS_MSG_CONNECT", 61209,
     "Connect/disconnect to remote camera."},
    {"Record", "Btn_Record.bmp", kRemoteToggle, "IDS_MSG_RECORD", 61232, "Record video data"},
    {"Snap", "Btn_Snap.bmp", kRemotePush, "IDS_MSG_SNAP", 61208, "Take a video frame snapshot."},
    {"Search", "Btn_Search.bmp", kRemotePush, "IDS_MSG_SEARCH", 61207,
     "Search and play video records."},
    {"Close", "Btn_Close.bmp", kRemotePush, "IDS_MSG_CLOSE", 61213, "Close the program."},
    {"Restore", "Btn_Restore.bmp", kRemotePush, "IDS_MSG_RESTORE", 61210,
     "Restore to source video size."},
    {"Minimize", "Btn_Min.bmp", kRemotePush, "IDS_MSG_MINIMIZE", 61211, "Minimize the program."},
    {"Switch", "Btn_Switch.bmp", kRemotePush, "IDS_MSG_SHOW_MENU", 61212,
     "Show/hide menu and status bar."},
}};

// Left edges measured from the view's right edge.
constexpr std::array<int, kRemoteButtonCount> kFromRight = {186, 143, 100, 57, 37, 58, 79, 100};

}  // namespace

const RemoteButtonDef& RemoteButtonAt(int button) {
  // Out-of-range numbers get the nearest entry: -1 gives Connect, 8 gives Switch.
  return kButtonDefs[static_cast<size_t>(std::clamp(button, 0, kRemoteButtonCount - 1))];
}

RemoteButtonLayout RemoteButtonsForSize(int cx, int cy) {
  RemoteButtonLayout layout;
  for (int i = 0; i < kRemoteButtonCount; ++i) {
    const bool bottom = i <= kBtnSearch;
    const int size = bottom ? kBottomButtonSize : kTitleButtonSize;
    layout.buttons[static_cast<size_t>(i)] = {cx - kFromRight[static_cast<size_t>(i)],
                                              bottom ? cy - 44 : kTitleButtonY, size, size};
  }
  if (cx < kTitleButtonsMinWidth) {
    // Switch takes the x of the hidden Close button: at cx 300 it moves from 200 to 263.
    layout.title_buttons_shown = false;
    layout.buttons[kBtnSwitch].x = cx - 37;
  }
  layout.info_strip = {12, cy - 74, cx - 26, 20};
  return layout;
}

ViewRect RemoteInnerRect(int cx, int cy, const SkinBorders& borders) {
  return {borders.left, borders.top, std::max(0, cx - borders.Horizontal()),
          std::max(0, cy - borders.Vertical())};
}

ViewRect AspectFitRect(const ViewRect& inner, int picture_width, int picture_height) {
  if (picture_width <= 0 || picture_height <= 0 || inner.IsEmpty()) return inner;
  // In 64 bits: a picture side times a view side can pass 2^31.
  const int64_t pw = picture_width, ph = picture_height;
  int64_t w = inner.width;
  // Full width is tried first, rounding to nearest: 1280 x 720 in 400 x 300 gives 400 x 225. If
  // that is too tall, the height rules: 320 x 240 in 400 x 200 gives 267 x 200.
  int64_t h = (w * ph + pw / 2) / pw;
  if (h > inner.height) {
    h = inner.height;
    w = std::min<int64_t>(inner.width, (h * pw + ph / 2) / ph);
  }
  w = std::max<int64_t>(w, 1);
  h = std::max<int64_t>(h, 1);
  return {inner.x + static_cast<int>((inner.width - w) / 2),
          inner.y + static_cast<int>((inner.height - h) / 2), static_cast<int>(w),
          static_cast<int>(h)};
}

ViewSize RemoteMinimumViewSize(const SkinBorders& borders) {
  return {kMinPictureWidth + borders.Horizontal(), kMinPictureHeight + borders.Vertical()};
}

}  // namespace halv::viewer
