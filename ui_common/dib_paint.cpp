#include "ui_common/dib_paint.h"

#include <QImage>
#include <QList>
#include <QPainter>
#include <QRect>
#include <algorithm>
#include <cstdint>

#include "common/bitmap_info.h"

namespace {

QImage::Format QtFormat(uint16_t bits) {
  switch (bits) {
    case 8:
      return QImage::Format_Indexed8;
    case 16:
      return QImage::Format_RGB555;  // BI_RGB 16-bit is x-5-5-5
    case 24:
      return QImage::Format_BGR888;  // bytes B, G, R
    case 32:
      return QImage::Format_RGB32;  // bytes B, G, R, x on little-endian
    default:
      return QImage::Format_Invalid;
  }
}

}  // namespace

QImage DibToImage(const CDib& dib) {
  auto h = dib.Header();
  if (!h) return {};
  const QImage::Format format = QtFormat(h->biBitCount);
  if (format == QImage::Format_Invalid || h->biWidth <= 0 || h->biHeight <= 0 ||
      h->biWidth > CDib::kMaxSide || h->biHeight > CDib::kMaxSide)
    return {};
  const uint64_t stride = halv::DibStride(h->biWidth, h->biBitCount);
  const auto bits = dib.Bits();
  if (stride * static_cast<uint64_t>(h->biHeight) > bits.size()) return {};
  // A view over the rows (no copy), then one copy flipped, since the rows are stored bottom-up.
  const QImage view(bits.data(), h->biWidth, h->biHeight, static_cast<qsizetype>(stride), format);
  QImage image = view.mirrored(false, true);
  if (format == QImage::Format_Indexed8) {
    // Indices past a short colour table draw black rather than read past it.
    QList<QRgb> table(256, qRgb(0, 0, 0));
    const auto palette = dib.Palette();
    for (size_t i = 0; i + 4 <= palette.size() && i / 4 < 256; i += 4)
      table[static_cast<qsizetype>(i / 4)] = qRgb(palette[i + 2], palette[i + 1], palette[i]);
    image.setColorTable(table);
  }
  return image;
}

int DrawDib(QPainter& painter, const CDib& dib, int x, int y, int w, int h, bool clip) {
  const QImage image = DibToImage(dib);
  if (image.isNull()) return 0;
  if (clip) {
    // 1:1 from the picture's top-left corner, never beyond its size.
    w = std::min(w, image.width());
    h = std::min(h, image.height());
    painter.drawImage(QPoint(x, y), image, QRect(0, 0, w, h));
  } else {
    painter.drawImage(QRect(x, y, w, h), image);
  }
  return 1;
}

int DrawDibAt(QPainter& painter, const CDib& dib, int x, int y) {
  const QImage image = DibToImage(dib);
  if (image.isNull()) return 0;
  painter.drawImage(QPoint(x, y), image);
  return 1;
}

int DrawDibPart(QPainter& painter, const CDib& dib, const QRect& dst, const QRect& src) {
  const QImage image = DibToImage(dib);
  if (image.isNull()) return 0;
  painter.drawImage(dst, image, src);
  return 1;
}
