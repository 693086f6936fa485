/*
 * Paints a black strip with state icons and a clock. Slot states and the clock time are stored by
 * the setters and read back in paintEvent, which draws everything from them. A changed slot
 * repaints its own rectangle at once, while a new time waits for the timer's next tick or another
 * paint. Icon sizes feed the slot layout, so LoadIcons affects where slots lie as well as what
 * they show.
 */
#include "viewer/ui/remote_info_bar.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include "ui_common/dib_paint.h"

namespace {

namespace v = halv::viewer;

constexpr QRgb kClockColour = qRgb(0, 196, 196);

QRect ToQRect(const v::ViewRect& r) { return QRect(r.x, r.y, r.width, r.height); }

}  // namespace

CRemoteInfoBar::CRemoteInfoBar(QWidget* parent) : QWidget(parent), clock_(std::time(nullptr)) {
  setObjectName(QStringLiteral("Infomation Window"));
  setWindowTitle(QStringLiteral("Infomation Window"));
  // Qt skips erasing the background for this widget, so paintEvent has to cover the whole exposed
  // area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::black);
  setPalette(palette);
  setAutoFillBackground(true);
  clock_timer_.setTimerType(Qt::CoarseTimer);
  // The rectangle is worked out afresh at each tick, because its width follows the current text.
  connect(&clock_timer_, &QTimer::timeout, this, [this] { update(ClockRect()); });
}

CRemoteInfoBar::~CRemoteInfoBar() { clock_timer_.stop(); }

bool CRemoteInfoBar::LoadIcons(const std::filesystem::path& folder) {
  for (int icon : v::RemoteInfoIconLoadOrder()) {
    auto& dib = icons_[static_cast<size_t>(icon)];
    const auto path =
        folder / std::string(v::kRemoteIconFolder) / std::string(v::RemoteInfoIconFile(icon));
    // Stops at the first file that fails; icons loaded before it stay in place and no repaint is
    // requested.
    if (!dib.Load(path)) return false;
    icon_images_[static_cast<size_t>(icon)] = DibToImage(dib);
  }
  update();
  return true;
}

void CRemoteInfoBar::SetIconState(int slot, int state) {
  if (slot < 0 || slot >= v::kRemoteInfoSlots) return;
  int& current = states_[static_cast<size_t>(slot)];
  if (current == state) return;
  current = state;
  const QRect r = SlotRect(slot);
  // repaint() paints before it returns, unlike update(), so this must run on the GUI thread.
  if (!r.isEmpty()) repaint(r);
}

int CRemoteInfoBar::GetIconState(int slot) const {
  return slot >= 0 && slot < v::kRemoteInfoSlots ? states_[static_cast<size_t>(slot)] : 0;
}

void CRemoteInfoBar::ToggleActivity() {
  SetIconState(v::kSlotActivity, v::NextActivityState(GetIconState(v::kSlotActivity)));
}

void CRemoteInfoBar::SetActivityOff() { SetIconState(v::kSlotActivity, 0); }

void CRemoteInfoBar::SetClockTime(std::time_t time) {
  // Relaxed order is enough: the time is a single value and no other data is published with it.
  clock_.store(time, std::memory_order_relaxed);
}

v::RemoteInfoIconSizes CRemoteInfoBar::IconSizes() const {
  v::RemoteInfoIconSizes sizes;
  for (size_t i = 0; i < sizes.size(); ++i) sizes[i] = {icons_[i].Width(), icons_[i].Height()};
  return sizes;
}

QRect CRemoteInfoBar::SlotRect(int slot) const {
  if (slot < 0 || slot >= v::kRemoteInfoSlots) return {};
  return ToQRect(v::RemoteInfoSlotRects(width(), IconSizes())[static_cast<size_t>(slot)]);
}

std::string CRemoteInfoBar::ClockText() const {
  const std::time_t time = ClockTime();
  std::tm local{};
  localtime_r(&time, &local);
  const QFontMetrics metrics(font());
  return v::RemoteClockText(local, width(), [&](std::string_view text) {
    // The length is passed explicitly because a string_view need not end in a null.
    return metrics.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
  });
}

QRect CRemoteInfoBar::ClockRect() const {
  // Exactly the text's size at the top-left corner.
  const QFontMetrics metrics(font());
  const QString text = QString::fromStdString(ClockText());
  return QRect(0, 0, metrics.horizontalAdvance(text), metrics.height());
}

void CRemoteInfoBar::paintEvent(QPaintEvent* event) {
  // The clock starts with the first paint, so a strip that is never shown runs no timer.
  if (!clock_timer_.isActive()) clock_timer_.start(kClockPeriodMs);
  QPainter painter(this);
  painter.fillRect(event->rect(), Qt::black);
  for (int slot = 0; slot < v::kRemoteInfoSlots; ++slot) DrawSlot(painter, slot);
  DrawClock(painter);
}

void CRemoteInfoBar::DrawSlot(QPainter& painter, int slot) const {
  const QRect r = SlotRect(slot);
  const int icon = v::RemoteInfoSlotIcon(slot, states_[static_cast<size_t>(slot)]);
  // A negative icon number means the slot shows nothing; it is tested before it can index the
  // array.
  const QImage* image = icon < 0 ? nullptr : &icon_images_[static_cast<size_t>(icon)];
  if (image == nullptr || image->isNull()) {
    painter.fillRect(r, Qt::black);
    return;
  }
  painter.drawImage(r.topLeft(), *image);
}

void CRemoteInfoBar::DrawClock(QPainter& painter) const {
  const QString text = QString::fromStdString(ClockText());
  const QFontMetrics metrics(font());
  // Same font and size as ClockRect, so a tick's update covers the text drawn here.
  const QRect r(0, 0, metrics.horizontalAdvance(text), metrics.height());
  painter.save();
  painter.fillRect(r, Qt::black);
  painter.setPen(QColor(kClockColour));
  painter.setFont(font());
  painter.drawText(r, Qt::AlignLeft | Qt::AlignTop, text);
  painter.restore();
}
