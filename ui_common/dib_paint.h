// Bitmaps (CDib) on Qt: the picture as a QImage, and drawn into a painter.
#pragma once

#include "common/dib.h"

class QImage;
class QPainter;
class QRect;

// The picture top-down as a QImage (a copy); a null image without a block or for a depth Qt cannot
// show (8 bits with palette, 16 as x-5-5-5, 24 and 32 bits are shown).
QImage DibToImage(const CDib& dib);

// The whole bitmap stretched into (x, y, w, h); with `clip` w and h are limited to the bitmap's
// size and it is drawn 1:1 from its top-left corner. 0 without a block, 1 drawn.
int DrawDib(QPainter& painter, const CDib& dib, int x, int y, int w, int h, bool clip = false);
// The bitmap 1:1 with its top-left corner at (x, y).
int DrawDibAt(QPainter& painter, const CDib& dib, int x, int y);
// The part `src` of the bitmap (picture coordinates, top-left origin) stretched into `dst`.
int DrawDibPart(QPainter& painter, const CDib& dib, const QRect& dst, const QRect& src);
