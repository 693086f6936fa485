// Where the pieces of the station's skin go, without a window: the frame's nine-patch, the eight
// skin buttons and the info bar for a view size, the info bar's icon slots and its clock text.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <array>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace halv {

// Frame pieces, in the order the skin folder lists them.
enum SkinPiece {
  kPieceTopLeft,
  kPieceTop,
  kPieceTopRight,
  kPieceLeft,
  kPieceRight,
  kPieceBottomLeft,
  kPieceBottom,
  kPieceBottomRight,
  kSkinPieceCount
};

// "Left_Top.bmp", "Top.bmp", ... (the same names serve the frame and, under "Mask", its mask).
std::string_view SkinPieceFile(int piece);
// The skin sub-folder of the mask pieces.
inline constexpr std::string_view kSkinMaskFolder = "Mask";

using SkinPieceSizes = std::array<QSize, kSkinPieceCount>;

// The inside of a frame drawn over `rect`: inset by the left and right pieces' widths and the top
// and bottom pieces' heights.
QRect SkinInnerRect(const QRect& rect, const SkinPieceSizes& sizes);

struct SkinTile {
  int piece;
  QPoint at;  // top-left corner of the piece, drawn 1:1
};

// Every piece of a nine-patch over `rect` in drawing order: the top, bottom, left and right runs,
// then the four corners. An edge piece repeats (span - corner - corner + size - 1) / size times
// from its first corner, so the last copy may run past the far corner's edge; drawing the corners
// last keeps that overhang under them. Pieces of zero size are left out.
std::vector<SkinTile> SkinFrameTiles(const QRect& rect, const SkinPieceSizes& sizes);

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
