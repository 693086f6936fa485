// The window shape of skin mode: the skin's mask pictures are laid out around the view like the
// frame itself, and every pixel that is not the red key colour belongs to the window. What lies
// outside the view (caption, menu, status bar) stays key-coloured and is cut away.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>

#include <array>

#include "ui_common/skin_frame.h"

class CDib;

namespace halv {

// Mask pixels of this colour (each channel up to the tolerance above it) are cut away.
inline constexpr QRgb kMaskKeyColour = qRgb(255, 0, 0);
inline constexpr int kMaskKeyTolerance = 16;
// The view's inner rectangle in the mask picture.
inline constexpr QRgb kMaskInnerFill = qRgb(21, 1, 133);

// True when each channel lies between the key's value and that value plus `tolerance`, every
// bound capped at 255: with red and 16, R 255, G 0..16, B 0..16.
bool IsKeyColour(QRgb pixel, QRgb key = kMaskKeyColour, int tolerance = kMaskKeyTolerance);

// The eight mask pieces in SkinPiece order; null or empty entries are left out.
using SkinPieces = std::array<const CDib*, kSkinPieceCount>;

// Draws the mask pieces as the frame's nine-patch over `view` inside a picture of `window`
// size that is otherwise key-coloured, and fills the view's inner rectangle with the inner
// colour, so the video area always belongs to the window.
QImage ComposeMaskPicture(QSize window, QRect view, const SkinPieces& masks);

// Every run of non-key pixels of each row, as one-pixel-high rectangles, united.
QRegion RegionFromMask(const QImage& picture);

// Both steps. An empty region when the window size is empty or the picture cannot be made; the
// caller then leaves the window unshaped.
QRegion SkinRegion(QSize window, QRect view, const SkinPieces& masks);

}  // namespace halv
