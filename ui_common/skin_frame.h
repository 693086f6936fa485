// The frame of a skinned window, without a window: the eight pieces of its nine-patch (the same
// names serve the frame and, under "Mask", the mask pictures of its window shape) and where they
// are drawn for a rectangle. The station, the viewer and the player draw their skins this way.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <array>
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

}  // namespace halv
