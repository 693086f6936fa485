/*
 * Draws a strip of state icons and a clock from a definition table, so a subclass supplies only
 * the table and the time. Icon sizes and the current width give the slot rectangles, which are
 * worked out anew at each use and so follow a resize. State changes repaint one slot at once, and
 * the timer invalidates the clock's area each second; paintEvent serves both.
 */
#include "ui_common/info_strip.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

#include "ui_common/dib_paint.h"

namespace {

constexpr QRgb kClockColour = qRgb(0, 196, 196);

}  // namespace

// The definition is kept by reference and sizes the vectors: one bitmap and one image per icon
// file, one state per slot, starting at 0.
CInfoStrip::CInfoStrip(const halv::InfoStripDef& def, QWidget* parent)
    : QWidget(parent),
      def_(def),
      icons_(def.icon_files.size()),
      icon_images_(def.icon_files.size()),
      states_(def.slot_icons.size(), 0) {
  setObjectName(QStringLiteral("Infomation Window"));
  setWindowTitle(QStringLiteral("Infomation Window"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::black);
  setPalette(palette);
  setAutoFillBackground(true);
  clock_timer_.setTimerType(Qt::CoarseTimer);
  // The whole clock area is invalidated, not just the new text's rectangle, so a shorter text
  // leaves no remains of a longer one.
  connect(&clock_timer_, &QTimer::timeout, this, [this] { update(ClockArea()); });
}

CInfoStrip::~CInfoStrip() { clock_timer_.stop(); }

bool CInfoStrip::LoadIcons(const std::filesystem::path& folder) {
  for (const int icon : def_.load_order) {
    // The load order is table data, so an index outside the icon list ends the load as a missing
    // file would.
    if (icon < 0 || static_cast<size_t>(icon) >= icons_.size()) return false;
    CDib& dib = icons_[static_cast<size_t>(icon)];
    const auto path = folder / std::string(halv::kStripIconFolder) /
                      std::string(def_.icon_files[static_cast<size_t>(icon)]);
    if (!dib.Load(path)) return false;
    icon_images_[static_cast<size_t>(icon)] = DibToImage(dib);
  }
  update();
  return true;
}

void CInfoStrip::SetIconState(int slot, int state) {
  if (slot < 0 || static_cast<size_t>(slot) >= states_.size()) return;
  int& current = states_[static_cast<size_t>(slot)];
  if (current == state) return;
  current = state;
  const QRect r = SlotRect(slot);
  // A slot without area has nothing to paint, but its state is already stored for later paints.
  if (!r.isEmpty()) repaint(r);
}

int CInfoStrip::IconState(int slot) const {
  return slot >= 0 && static_cast<size_t>(slot) < states_.size()
             ? states_[static_cast<size_t>(slot)]
             : 0;
}

std::vector<halv::StripIconSize> CInfoStrip::IconSizes() const {
  std::vector<halv::StripIconSize> sizes(icons_.size());
  for (size_t i = 0; i < sizes.size(); ++i) sizes[i] = {icons_[i].Width(), icons_[i].Height()};
  return sizes;
}

QRect CInfoStrip::SlotRect(int slot) const {
  if (slot < 0 || static_cast<size_t>(slot) >= states_.size()) return {};
  const halv::StripBox b =
      halv::StripSlotRects(def_, width(), IconSizes())[static_cast<size_t>(slot)];
  return QRect(b.x, b.y, b.width, b.height);
}

QRect CInfoStrip::ClockArea() const {
  int right = width();
  for (size_t slot = 0; slot < states_.size(); ++slot) {
    const QRect r = SlotRect(static_cast<int>(slot));
    // The smallest left edge wins, whatever the slot order: with slots at x 260, 240 and 220 the
    // clock gets 220 pixels. Empty slots are skipped so that they cannot shrink it.
    if (!r.isEmpty()) right = std::min(right, r.left());
  }
  return QRect(0, 0, std::max(0, right), height());
}

std::string CInfoStrip::ClockText() const {
  const std::time_t time = ClockTime();
  std::tm local{};
  localtime_r(&time, &local);
  const QFontMetrics metrics(font());
  // The layout code receives the width and a callback that measures in this widget's font, so it
  // needs no Qt itself.
  return halv::StripClockText(local, width(), [&](std::string_view text) {
    return metrics.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
  });
}

QRect CInfoStrip::ClockRect() const {
  const QFontMetrics metrics(font());
  return QRect(0, 0, metrics.horizontalAdvance(QString::fromStdString(ClockText())),
               metrics.height());
}

void CInfoStrip::paintEvent(QPaintEvent* event) {
  // Started by the first paint, so a strip that is never shown never ticks.
  if (!clock_timer_.isActive()) clock_timer_.start(kClockPeriodMs);
  QPainter painter(this);
  // Only the exposed rectangle is blackened; Qt clips the icon and clock drawing below to the
  // exposed region too.
  painter.fillRect(event->rect(), Qt::black);
  for (size_t slot = 0; slot < states_.size(); ++slot) {
    const int icon = halv::StripSlotIcon(def_, static_cast<int>(slot), states_[slot]);
    // An index outside the images means no icon, which leaves the slot black.
    if (icon < 0 || static_cast<size_t>(icon) >= icon_images_.size()) continue;
    const QImage& image = icon_images_[static_cast<size_t>(icon)];
    if (!image.isNull()) painter.drawImage(SlotRect(static_cast<int>(slot)).topLeft(), image);
  }
  // The clock, clipped to the strip left of the icons.
  painter.setClipRect(ClockArea());
  painter.setPen(QColor(kClockColour));
  painter.setFont(font());
  painter.drawText(ClockRect(), Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(ClockText()));
}
