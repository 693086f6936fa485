// The picture of the clip being played, drawn by our own widget: the newest picture the engine
// handed over, scaled into the widget (its size is the zoomed video size), black while there is
// none. Pictures arrive on the media framework's threads; only the newest is kept, and one queued
// repaint carries it to the GUI thread however many arrive meanwhile.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <mutex>

#include "playback/playback_engine.h"

class CVideoSurface : public QWidget {
  Q_OBJECT

 public:
  explicit CVideoSurface(QWidget* parent);
  ~CVideoSurface() override;

  // Any thread.
  void Present(std::shared_ptr<const halv::PlaybackPicture> picture);
  // GUI thread: black until the next picture.
  void Clear();

  // The picture shown now (GUI thread), a null image while black.
  QImage ShownImage() const;
  bool HasPicture() const;
  // How many pictures have been painted (GUI thread): each counts once, when first drawn, so
  // benchmarks tell pictures shown from repaints.
  uint64_t PicturesPainted() const { return pictures_painted_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void TakePending();

  mutable std::mutex mutex_;
  std::shared_ptr<const halv::PlaybackPicture> pending_;
  bool queued_ = false;
  // What is drawn (GUI thread only): the picture whose pixels the image refers to.
  std::shared_ptr<const halv::PlaybackPicture> shown_;
  QImage image_;
  uint64_t shown_serial_ = 0;  // counts the pictures taken for showing
  uint64_t painted_serial_ = 0;
  uint64_t pictures_painted_ = 0;
  // Pictures that arrive after Clear and belong to the clip before are dropped.
  uint64_t generation_ = 0;
};
