// CNavigatorBar: the player's seek bar ("Navigator") under the Info strip: a thumb to drag, a
// previous-picture and a next-picture button, and the clip's motion events marked along the top.
// Its position is a picture number 1..N. It never seeks itself: every change the user makes is
// reported through the moved handler, and the playback window reads the position.
#pragma once

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "common/dib.h"
#include "player/core/event_mark.h"
#include "player/core/navigator_layout.h"
#include "player/ui/state_bitmap_button.h"

class CNavigatorBar : public QWidget {
  Q_OBJECT

 public:
  explicit CNavigatorBar(QWidget* parent = nullptr);
  ~CNavigatorBar() override;

  // Loads bg/Sleft, bg/SMid, bg/SMid1, bg/SRight and btn/thumb, btn/prev, btn/next from the skin
  // folder; the bar becomes as high as SMid. 1 done, 0 when a file cannot be read (the bar keeps
  // its old skin).
  int LoadSkin(const std::filesystem::path& skin_folder);

  // N, the pictures of the clip (0 counts as 1); the position is clamped to it.
  void SetRange(uint32_t n);
  uint32_t GetRange() const { return layout_.range; }
  // Moves the thumb to position p, clamped to 1..N; does not report a move.
  void SetPosition(uint32_t p);
  uint32_t GetPosition() const { return position_; }
  int GetHeight() const { return height_; }

  // The clip's motion events, 0-based pictures.
  void SetEventMarks(std::vector<halv::EventMark> marks);
  void ClearEventMarks();

  // Called on every change of the position by the user (drag, the two buttons, the two calls
  // below), whether or not the position moved.
  void SetMovedHandler(std::function<void()> moved) { moved_ = std::move(moved); }

  // One picture back or forward (the menu's Previous and Next Frame); always reported.
  void PreviousFrame();
  void NextFrame();

  // For tests: a button's place and look (kind 1 thumb, 2 previous, 3 next).
  const CStateBitmapButton& Button(int kind) const;
  const halv::NavigatorLayout& Layout() const { return layout_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  enum Background { kLeft, kMid, kMid1, kRight, kBackgrounds };

  void LayOut();
  CStateBitmapButton* HitTest(QPoint at);
  void SetButtonState(CStateBitmapButton* button, int request);
  void NotifyMoved();

  std::vector<halv::EventMark> marks_;
  int grab_ = 0;
  CStateBitmapButton* active_ = nullptr;
  std::array<QImage, kBackgrounds> bg_images_;
  CStateBitmapButton thumb_{halv::kNavThumb};
  CStateBitmapButton previous_{halv::kNavPrevious};
  CStateBitmapButton next_{halv::kNavNext};
  QPoint press_point_;
  bool dragging_ = false;
  int height_ = 0;
  halv::NavigatorLayout layout_;
  uint32_t position_ = 1;
  std::function<void()> moved_;
};
