/*
 * Loads a skin's pictures as one all-or-nothing set and paints strips from them.
 * PaintStripBackground draws both end pictures at their own size and leaves the gap to TileAcross;
 * TileDown does the same work along y. Both take their runs from MiddleTiles, so a length is split
 * alike in either direction.
 */
#include "player/ui/skin_strip.h"

#include <QPainter>

#include "common/dib.h"
#include "player/core/strip_layout.h"
#include "ui_common/dib_paint.h"

namespace halv {

std::optional<std::vector<QImage>> LoadSkinPictures(const std::filesystem::path& skin_folder,
                                                    std::span<const std::string_view> names) {
  std::vector<QImage> pictures;
  for (std::string_view name : names) {
    CDib dib;
    if (dib.Load(skin_folder / name) != 1) return std::nullopt;
    QImage image = DibToImage(dib);
    if (image.isNull()) return std::nullopt;
    pictures.push_back(std::move(image));
  }
  return pictures;
}

void TileAcross(QPainter& painter, const QImage& piece, int x0, int x1, int y) {
  if (piece.isNull()) return;
  for (const TileRun& tile : MiddleTiles(x0, x1, piece.width())) {
    painter.drawImage(QRect(tile.x, y, tile.width, piece.height()), piece);
  }
}

void TileDown(QPainter& painter, const QImage& piece, int x, int y0, int y1) {
  if (piece.isNull()) return;
  // MiddleTiles works on one axis without knowing which: here tile.x is a y coordinate and
  // tile.width a height.
  for (const TileRun& tile : MiddleTiles(y0, y1, piece.height())) {
    painter.drawImage(QRect(x, tile.x, piece.width(), tile.width), piece);
  }
}

void PaintStripBackground(QPainter& painter, const QImage& left, const QImage& middle,
                          const QImage& right, int width) {
  painter.drawImage(QPoint(0, 0), left);
  const int right_x = width - right.width();
  TileAcross(painter, middle, left.width(), right_x, 0);
  painter.drawImage(QPoint(right_x, 0), right);
}

}  // namespace halv
