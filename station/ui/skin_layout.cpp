#include "station/ui/skin_layout.h"

#include <array>

namespace halv {
namespace {

constexpr std::array<std::string_view, kSkinPieceCount> kPieceFiles = {
    "Left_Top.bmp", "Top.bmp",         "Right_Top.bmp", "Left.bmp",
    "Right.bmp",    "Left_Bottom.bmp", "Bottom.bmp",    "Right_Bottom.bmp"};

constexpr std::array<std::string_view, kInfoIconCount> kIconFiles = {
    "Icon_Video.bmp", "Icon_Audio.bmp", "Icon_Record.bmp", "Icon_Motion.bmp", "Icon_Motion1.bmp"};

// Copies of `piece` from `first` in steps of `step`, covering `span` between corners `a` and `b`.
void AddRun(std::vector<SkinTile>& tiles, int piece, QPoint first, QPoint step, int span, int a,
            int b, int size) {
  if (size <= 0) return;
  const int count = (span - a - b + size - 1) / size;
  for (int i = 0; i < count; ++i) tiles.push_back({piece, first + step * i});
}

constexpr int kBottomButtonSize = 40;
constexpr int kBottomButtonStep = 43;
constexpr int kTopButtonSize = 20;
constexpr int kTopButtonStep = 21;
constexpr int kTopButtonY = 11;

SkinButtonLayout CommonLayout(int cx, int cy) {
  SkinButtonLayout layout;
  // Search nearest the corner, then Snap, Record and Motion leftwards.
  const int bottom_y = cy - 44;
  const std::array<int, 4> order = {kBtnSearch, kBtnSnap, kBtnRecord, kBtnMotion};
  for (size_t i = 0; i < order.size(); ++i) {
    layout.buttons[static_cast<size_t>(order[i])] =
        QRect(cx - 57 - kBottomButtonStep * static_cast<int>(i), bottom_y, kBottomButtonSize,
              kBottomButtonSize);
  }
  const std::array<int, 3> top = {kBtnClose, kBtnRestore, kBtnMinimize};
  for (size_t i = 0; i < top.size(); ++i) {
    layout.buttons[static_cast<size_t>(top[i])] =
        QRect(cx - 37 - kTopButtonStep * static_cast<int>(i), kTopButtonY, kTopButtonSize,
              kTopButtonSize);
  }
  layout.buttons[kBtnSwitch] = QRect(cx - 100, kTopButtonY, kTopButtonSize, kTopButtonSize);
  layout.info_bar = QRect(12, cy - 74, cx - 26, 20);
  return layout;
}

}  // namespace

std::string_view SkinPieceFile(int piece) {
  if (piece < 0 || piece >= kSkinPieceCount) return {};
  return kPieceFiles[static_cast<size_t>(piece)];
}

std::string_view InfoIconFile(int icon) {
  if (icon < 0 || icon >= kInfoIconCount) return {};
  return kIconFiles[static_cast<size_t>(icon)];
}

QRect SkinInnerRect(const QRect& rect, const SkinPieceSizes& sizes) {
  return QRect(QPoint(rect.left() + sizes[kPieceLeft].width(), rect.top() + sizes[kPieceTop].height()),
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

SkinButtonLayout SkinButtonsAtCreate(int cx, int cy) { return CommonLayout(cx, cy); }

SkinButtonLayout SkinButtonsForSize(int cx, int cy) {
  SkinButtonLayout layout = CommonLayout(cx, cy);
  if (cx < kTopButtonsMinWidth) {
    layout.top_buttons_shown = false;
    layout.buttons[kBtnSwitch].moveLeft(cx - 37);
  }
  return layout;
}

int InfoSlotIcon(int slot) {
  static constexpr std::array<int, kInfoSlots> kIcons = {kIconVideo, kIconAudio, kIconRecord,
                                                         kIconMotion};
  return slot >= 0 && slot < kInfoSlots ? kIcons[static_cast<size_t>(slot)] : kIconVideo;
}

std::array<QRect, kInfoSlots> InfoSlotRects(int bar_width, const InfoIconSizes& sizes) {
  std::array<QRect, kInfoSlots> rects;
  const int height = sizes[kIconVideo].height();
  int right = bar_width;
  for (int slot = 0; slot < kInfoSlots; ++slot) {
    const int width = sizes[static_cast<size_t>(InfoSlotIcon(slot))].width();
    right -= width;
    rects[static_cast<size_t>(slot)] = QRect(right, 0, width, height);
  }
  return rects;
}

std::string InfoClockText(const std::tm& local, int bar_width,
                          const std::function<int(std::string_view)>& text_width) {
  char text[64];
  if (std::strftime(text, sizeof text, "  %Y-%m-%d %H:%M:%S", &local) == 0) text[0] = '\0';
  if (text_width(text) > bar_width / 2) {
    if (std::strftime(text, sizeof text, "  %H:%M:%S", &local) == 0) text[0] = '\0';
  }
  return text;
}

}  // namespace halv
