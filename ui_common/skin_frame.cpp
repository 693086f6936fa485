/*
 * Works out where the pieces of a nine-patch go for a rectangle and which picture file belongs to
 * each piece; it draws nothing itself. SkinFrameTiles lays each edge as a run between its two
 * corners and appends the corners last, so the caller must draw the tiles in list order.
 * SkinInnerRect gives the area left inside, from the same sizes.
 */
#include "ui_common/skin_frame.h"

namespace halv {
namespace {

// Indexed by SkinPiece, so the order here must match the enum.
constexpr std::array<std::string_view, kSkinPieceCount> kPieceFiles = {
    "Left_Top.bmp", "Top.bmp",         "Right_Top.bmp", "Left.bmp",
    "Right.bmp",    "Left_Bottom.bmp", "Bottom.bmp",    "Right_Bottom.bmp"};

// Copies of `piece` from `first` in steps of `step`, covering `span` between corners `a` and `b`.
void AddRun(std::vector<SkinTile>& tiles, int piece, QPoint first, QPoint step, int span, int a,
            int b, int size) {
  // Keeps the division below from dividing by zero and drops edge pieces that have no size.
  if (size <= 0) return;
  // Rounds up so no gap is left: span 100, corners 10 and 10, size 30 give 109 / 30 = 3 copies,
  // the last ending 10 past the start of the far corner. When the corners fill the span, the count
  // is 0 or less and nothing is added.
  const int count = (span - a - b + size - 1) / size;
  for (int i = 0; i < count; ++i) tiles.push_back({piece, first + step * i});
}

}  // namespace

std::string_view SkinPieceFile(int piece) {
  if (piece < 0 || piece >= kSkinPieceCount) return {};
  return kPieceFiles[static_cast<size_t>(piece)];
}

// QRect built from two points includes both. A rect at 0 that is 100 wide has right() 99, so side
// pieces of 10 give 10 to 89, a width of 80. Pieces too large for the rect give an invalid result,
// which the caller must check for.
QRect SkinInnerRect(const QRect& rect, const SkinPieceSizes& sizes) {
  return QRect(
      QPoint(rect.left() + sizes[kPieceLeft].width(), rect.top() + sizes[kPieceTop].height()),
      QPoint(rect.right() - sizes[kPieceRight].width(),
             rect.bottom() - sizes[kPieceBottom].height()));
}

std::vector<SkinTile> SkinFrameTiles(const QRect& rect, const SkinPieceSizes& sizes) {
  std::vector<SkinTile> tiles;
  // Right and bottom as exclusive edges, as the pieces are placed against them.
  const int left = rect.left();
  const int top = rect.top();
  const int right = rect.left() + rect.width();
  const int bottom = rect.top() + rect.height();
  const int w = rect.width();
  const int h = rect.height();
  const QSize tl = sizes[kPieceTopLeft], tr = sizes[kPieceTopRight];
  const QSize bl = sizes[kPieceBottomLeft], br = sizes[kPieceBottomRight];

  AddRun(tiles, kPieceTop, {left + tl.width(), top}, {sizes[kPieceTop].width(), 0}, w, tl.width(),
         tr.width(), sizes[kPieceTop].width());
  AddRun(tiles, kPieceBottom, {left + bl.width(), bottom - sizes[kPieceBottom].height()},
         {sizes[kPieceBottom].width(), 0}, w, bl.width(), br.width(), sizes[kPieceBottom].width());
  AddRun(tiles, kPieceLeft, {left, top + tl.height()}, {0, sizes[kPieceLeft].height()}, h,
         tl.height(), bl.height(), sizes[kPieceLeft].height());
  AddRun(tiles, kPieceRight, {right - sizes[kPieceRight].width(), top + tr.height()},
         {0, sizes[kPieceRight].height()}, h, tr.height(), br.height(),
         sizes[kPieceRight].height());

  const auto corner = [&](int piece, QPoint at) {
    if (!sizes[static_cast<size_t>(piece)].isEmpty()) tiles.push_back({piece, at});
  };
  corner(kPieceTopLeft, {left, top});
  corner(kPieceTopRight, {right - tr.width(), top});
  corner(kPieceBottomLeft, {left, bottom - bl.height()});
  corner(kPieceBottomRight, {right - br.width(), bottom - br.height()});
  return tiles;
}

}  // namespace halv
