/*
 * Builds a window region from mask pictures in two steps. ComposeMaskPicture paints the masks over
 * a key-coloured picture of the window's size, and RegionFromMask collects the pixels that are not
 * key-coloured. An empty view leaves the whole picture key-coloured and so gives an empty region.
 */
#include "ui_common/skin_region.h"

#include <QColor>
#include <QPainter>

#include <vector>

#include <algorithm>
#include "common/dib.h"
#include "ui_common/dib_paint.h"

namespace halv {

// The tolerance reaches upward only: with the default key, (255, 16, 0) matches, but (255, 17, 0)
// and (254, 0, 0) do not.
bool IsKeyColour(QRgb pixel, QRgb key, int tolerance) {
  const auto within = [tolerance](int value, int base) {
    return value >= base && value <= std::min(base + tolerance, 255);
  };
  return within(qRed(pixel), qRed(key)) && within(qGreen(pixel), qGreen(key)) &&
         within(qBlue(pixel), qBlue(key));
}

QImage ComposeMaskPicture(QSize window, QRect view, const SkinPieces& masks) {
  if (window.isEmpty()) return {};
  QImage picture(window, QImage::Format_RGB32);
  if (picture.isNull()) return {};
  picture.fill(QColor(kMaskKeyColour));
  if (view.isEmpty()) return picture;

  SkinPieceSizes sizes{};
  // A missing or invalid mask keeps the default QSize, for which SkinFrameTiles makes no tile.
  for (int i = 0; i < kSkinPieceCount; ++i) {
    const CDib* dib = masks[static_cast<size_t>(i)];
    if (dib != nullptr && dib->IsValid())
      sizes[static_cast<size_t>(i)] = QSize(dib->Width(), dib->Height());
  }
  QPainter painter(&picture);
  // Edge runs may overhang; without the clip they could mark pixels outside the view as part of
  // the window.
  painter.setClipRect(view);
  for (const SkinTile& tile : SkinFrameTiles(view, sizes)) {
    const CDib* dib = masks[static_cast<size_t>(tile.piece)];
    if (dib != nullptr && dib->IsValid()) DrawDibAt(painter, *dib, tile.at.x(), tile.at.y());
  }
  const QRect inner = SkinInnerRect(view, sizes);
  // Painted after the tiles so it covers what they drew inside; skipped when the pieces leave no
  // interior.
  if (inner.isValid()) painter.fillRect(inner, QColor(kMaskInnerFill));
  return picture;
}

QRegion RegionFromMask(const QImage& picture) {
  if (picture.isNull()) return {};
  // The scan below reads each pixel as a 32-bit QRgb, so the rows must have that layout whatever
  // format came in.
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  const auto transparent = [](QRgb p) { return IsKeyColour(p); };
  // Rows are scanned top down and runs left to right, which is the banded order setRects wants;
  // uniting them one by one would rebuild the region for every rectangle.
  std::vector<QRect> runs;
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    int x = 0;
    while (x < image.width()) {
      while (x < image.width() && transparent(row[x])) ++x;
      const int start = x;
      while (x < image.width() && !transparent(row[x])) ++x;
      // A row that ends in key pixels leaves start equal to x, and no empty rectangle is added.
      // Two key pixels, three others and one key pixel give one run at x 2, width 3.
      if (x > start) runs.emplace_back(start, y, x - start, 1);
    }
  }
  QRegion region;
  region.setRects(runs.data(), static_cast<int>(runs.size()));
  return region;
}

QRegion SkinRegion(QSize window, QRect view, const SkinPieces& masks) {
  return RegionFromMask(ComposeMaskPicture(window, view, masks));
}

}  // namespace halv
