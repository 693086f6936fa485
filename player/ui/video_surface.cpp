#include "player/ui/video_surface.h"

#include <QPaintEvent>
#include <QPainter>

namespace {

// The picture as an image over its own pixels (no copy); null when its sizes are inconsistent.
QImage ImageOver(const halv::PlaybackPicture& picture) {
  if (picture.width <= 0 || picture.height <= 0 || picture.stride < picture.width * 4) return {};
  const auto needed = static_cast<size_t>(picture.stride) * static_cast<size_t>(picture.height);
  if (picture.pixels.size() < needed) return {};
  // B, G, R, x bytes are Qt's RGB32 on a little-endian processor.
  return QImage(picture.pixels.data(), picture.width, picture.height, picture.stride,
                QImage::Format_RGB32);
}

}  // namespace

CVideoSurface::CVideoSurface(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
}

CVideoSurface::~CVideoSurface() = default;

void CVideoSurface::Present(std::shared_ptr<const halv::PlaybackPicture> picture) {
  if (!picture) return;
  uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    pending_ = std::move(picture);
    if (queued_) return;  // the repaint already queued takes this newer picture
    queued_ = true;
    generation = generation_;
  }
  QPointer<CVideoSurface> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, generation] {
        if (!self) return;
        {
          std::lock_guard lock(self->mutex_);
          if (generation != self->generation_) return;
        }
        self->TakePending();
      },
      Qt::QueuedConnection);
}

void CVideoSurface::TakePending() {
  std::shared_ptr<const halv::PlaybackPicture> picture;
  {
    std::lock_guard lock(mutex_);
    picture = std::move(pending_);
    pending_.reset();
    queued_ = false;
  }
  if (!picture) return;
  QImage image = ImageOver(*picture);
  if (image.isNull()) return;
  shown_ = std::move(picture);
  image_ = image;
  ++shown_serial_;
  update();
}

void CVideoSurface::Clear() {
  {
    std::lock_guard lock(mutex_);
    pending_.reset();
    queued_ = false;
    ++generation_;
  }
  shown_.reset();
  image_ = QImage();
  update();
}

QImage CVideoSurface::ShownImage() const { return image_.copy(); }

bool CVideoSurface::HasPicture() const { return !image_.isNull(); }

void CVideoSurface::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (image_.isNull()) {
    painter.fillRect(event->rect(), Qt::black);
    return;
  }
  if (image_.size() == size()) {
    painter.drawImage(QPoint(0, 0), image_);
  } else {
    // Half and double size look far better smoothed. A picture only shrunk a little to fit the
    // screen looks much the same without, at a fraction of the cost.
    const double scale = static_cast<double>(width()) / image_.width();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scale < 0.75 || scale > 1.25);
    painter.drawImage(rect(), image_);
  }
  if (painted_serial_ != shown_serial_) {
    painted_serial_ = shown_serial_;
    ++pictures_painted_;
  }
}
