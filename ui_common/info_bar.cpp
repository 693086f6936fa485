/*
 * Paints a black bar with state icons on one side and a clock in the space left of them. LoadIcons
 * fills the bitmaps, whose sizes drive the slot rectangles, and the leftmost icon edge in turn
 * bounds the clock. SetIconState stores a state and repaints the icons, while a timer started by
 * the first paint invalidates the clock. Both ways end in paintEvent, which redraws from the
 * stored states and the current time.
 */
#include "ui_common/info_bar.h"
#include "ui_common/dib_paint.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include <string>

namespace {

constexpr QRgb kClockColour = qRgb(0, 196, 196);

std::filesystem::path IconPath(const std::filesystem::path& folder, int icon) {
  return folder / std::string(halv::kSkinIconFolder) / std::string(halv::InfoIconFile(icon));
}

}  // namespace

CInfoBar::CInfoBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Infomation Window"));
  setWindowTitle(QStringLiteral("Infomation Window"));
  // Qt no longer erases the background before a paint, so paintEvent has to cover the whole widget
  // itself, which its first fillRect does.
  setAttribute(Qt::WA_OpaquePaintEvent);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::black);
  setPalette(palette);
  setAutoFillBackground(true);
  clock_timer_.setTimerType(Qt::CoarseTimer);
  connect(&clock_timer_, &QTimer::timeout, this, &CInfoBar::OnTimer);
}

CInfoBar::~CInfoBar() { clock_timer_.stop(); }

int CInfoBar::LoadIcons(const std::filesystem::path& folder) {
  // The order the icons load in, which decides the first one reported missing.
  static constexpr int kOrder[] = {halv::kIconRecord, halv::kIconMotion, halv::kIconMotion1,
                                   halv::kIconAudio, halv::kIconVideo};
  for (int icon : kOrder) {
    auto& dib = icons_[static_cast<size_t>(icon)];
    // A failure stops here with the earlier icons already replaced and no repaint requested: if
    // the motion icon fails, the record icon is already the new one.
    if (!dib.Load(IconPath(folder, icon))) return 0;
    icon_images_[static_cast<size_t>(icon)] = DibToImage(dib);
  }
  update();
  return 1;
}

void CInfoBar::SetIconState(int slot, int state) {
  if (slot < 0 || slot >= halv::kInfoSlots) return;
  int& current = slots_[static_cast<size_t>(slot)];
  if (current == state) return;
  current = state;
  // repaint draws before returning, so the new state shows even if the caller keeps the event loop
  // busy.
  repaint(IconsRect());
}

int CInfoBar::IconState(int slot) const {
  return slot >= 0 && slot < halv::kInfoSlots ? slots_[static_cast<size_t>(slot)] : 0;
}

halv::InfoIconSizes CInfoBar::IconSizes() const {
  halv::InfoIconSizes sizes;
  for (size_t i = 0; i < sizes.size(); ++i) sizes[i] = QSize(icons_[i].Width(), icons_[i].Height());
  return sizes;
}

QRect CInfoBar::IconsRect() const {
  QRect all;
  // Uniting with a null rectangle yields the other one, so the empty start value adds nothing to
  // the result.
  for (const QRect& r : halv::InfoSlotRects(width(), IconSizes())) all |= r;
  return all;
}

std::string CInfoBar::ClockText() const {
  const std::time_t now = now_ ? now_() : std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const QFontMetrics metrics(font());
  return halv::InfoClockText(local, width(), [&](std::string_view text) {
    return metrics.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
  });
}

QRect CInfoBar::ClockRect() const {
  // The clock's share of the bar: from the left edge to the icons.
  const QRect icons = IconsRect();
  // With a bar 400 wide and icons starting at x 320, the clock gets 320 pixels, x 0 to 319;
  // without icons it gets all 400.
  const int right = icons.isEmpty() ? width() : icons.left();
  return QRect(0, 0, std::max(0, right), height());
}

void CInfoBar::paintEvent(QPaintEvent*) {
  // Restarting a running timer would push its next tick back at every paint, hence the check.
  if (!clock_timer_.isActive()) clock_timer_.start(kClockPeriodMs);
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  DrawIcons(painter);
  DrawClock(painter);
}

void CInfoBar::DrawIcons(QPainter& painter) const {
  const auto rects = halv::InfoSlotRects(width(), IconSizes());
  for (int slot = 0; slot < halv::kInfoSlots; ++slot) {
    const QRect& r = rects[static_cast<size_t>(slot)];
    const int state = slots_[static_cast<size_t>(slot)];
    if (state == 0) {
      painter.fillRect(r, Qt::black);
      continue;
    }
    // State 2 selects the second motion icon whatever the slot; other non-zero states show the
    // slot's own icon.
    const int icon = state == 2 ? halv::kIconMotion1 : halv::InfoSlotIcon(slot);
    const QImage& image = icon_images_[static_cast<size_t>(icon)];
    if (!image.isNull()) painter.drawImage(r.topLeft(), image);
  }
}

void CInfoBar::DrawClock(QPainter& painter) const {
  const QRect r = ClockRect();
  painter.fillRect(r, Qt::black);
  painter.setPen(QColor(kClockColour));
  painter.setFont(font());
  const QFontMetrics metrics(font());
  painter.setClipRect(r);
  // Drawing at a point places the baseline there, so the ascent puts the top of the text at the
  // top edge.
  painter.drawText(QPoint(0, metrics.ascent()), QString::fromStdString(ClockText()));
  painter.setClipping(false);
}

void CInfoBar::OnTimer() { update(ClockRect()); }
