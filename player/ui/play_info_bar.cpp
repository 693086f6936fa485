/*
 * Paints one centred line of time and speed over a background strip. The setters only store state;
 * ShownText builds the text from it and the current width, and paintEvent draws the result.
 * ShowTime paints at once, SetClipOpen schedules a paint, and SetSpeedText leaves painting to its
 * caller.
 */
#include "player/ui/play_info_bar.h"

#include <QPainter>

#include "player/core/strip_layout.h"
#include "player/ui/skin_strip.h"
#include "ui_common/dib_paint.h"

namespace {

// The order must match the Background enum, which indexes the loaded pictures.
constexpr std::array<std::string_view, 3> kBackgroundFiles = {"bg/Ileft.bmp", "bg/IMid.bmp",
                                                              "bg/IRight.bmp"};
const QColor kTextColour(0, 196, 196);

}  // namespace

CPlayInfoBar::CPlayInfoBar(QWidget* parent) : QWidget(parent) {
  setObjectName("Info");
  setWindowTitle("Info");
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CPlayInfoBar::~CPlayInfoBar() = default;

int CPlayInfoBar::LoadSkin(const std::filesystem::path& skin_folder) {
  auto images = halv::LoadSkinPictures(skin_folder, kBackgroundFiles);
  if (!images) return 0;
  bg_images_ = std::move(*images);
  height_ = bg_images_[kMid].height();
  setFixedHeight(height_);
  update();
  return 1;
}

void CPlayInfoBar::ShowTime(std::optional<std::time_t> time) {
  if (time) time_ = *time;
  // repaint() draws before it returns, where update() would wait for the event loop.
  repaint();
}

void CPlayInfoBar::SetClipOpen(bool open) {
  clip_open_ = open;
  update();
}

void CPlayInfoBar::SetSpeedText(std::string_view suffix) { speed_ = suffix; }

QString CPlayInfoBar::ShownText() const {
  if (!clip_open_) return {};
  const halv::InfoTexts texts = halv::MakeInfoTexts(time_, speed_);
  const QString full = QString::fromStdString(texts.full);
  // The room between the end pictures: a strip 300 wide with ends of 20 leaves 260. The full text
  // is measured in the widget's font against it, so the choice of form follows both the font and
  // the width.
  const int area = width() - bg_images_[kLeft].width() - bg_images_[kRight].width();
  return QString::fromStdString(
      halv::ChooseInfoText(texts, fontMetrics().horizontalAdvance(full), area));
}

void CPlayInfoBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (bg_images_[kMid].isNull()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  halv::PaintStripBackground(painter, bg_images_[kLeft], bg_images_[kMid], bg_images_[kRight],
                             width());
  if (!clip_open_) return;

  // The whole strip is drawn again on every paint, so a narrower text never leaves a wider one's
  // ends behind.
  const QString text = ShownText();
  const QFontMetrics metrics = fontMetrics();
  const halv::TextRect r = halv::InfoTextRect(width(), height_, bg_images_[kLeft].width(),
                                              bg_images_[kRight].width(), metrics.height());
  const QRect area(r.left, r.top, r.Width(), r.bottom - r.top);
  // Clipping keeps a text wider than the area from running over the end pictures.
  painter.setClipRect(area);
  const int text_width = metrics.horizontalAdvance(text);
  // The black box is only as wide as the text, so the background still shows beside it. With an
  // area from 20, 260 wide, and a text of 200, the box starts at 20 + 30 = 50.
  painter.fillRect(
      QRect(area.left() + (area.width() - text_width) / 2, area.top(), text_width, area.height()),
      Qt::black);
  painter.setPen(kTextColour);
  painter.drawText(area, Qt::AlignCenter, text);
}
