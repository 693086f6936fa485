// CSkinButton: the owner-drawn button of the skinned windows of the station, the viewer and the
// player. It draws one of five pictures from a vertical strip, behaves as a push, toggle or latch
// button, and reports its hover text to the program's main window (each program binds the report
// to its own status-text message).
#pragma once

#include <QAbstractButton>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/dib.h"

class QWidget;

namespace halv {

// Button kinds.
inline constexpr int kSkinPush = 1;
inline constexpr int kSkinToggle = 2;
inline constexpr int kSkinLatch = 3;
// Button states.
inline constexpr int kSkinStateUp = 1;
inline constexpr int kSkinStateDown = 2;
inline constexpr int kSkinStateDisabled = 3;
// Pictures of a strip, top to bottom.
inline constexpr int kPictureDisabled = 0;
inline constexpr int kPictureDownHover = 1;
inline constexpr int kPictureDown = 2;
inline constexpr int kPictureUpHover = 3;
inline constexpr int kPictureUp = 4;
inline constexpr int kStripPictures = 5;
// The hover check runs this often while the cursor is over a button.
inline constexpr int kHoverTimerMs = 100;
inline constexpr int ID_TIMER_HOVER = 2;

// What a button tells the main window about its hover: the tooltip when a hover begins; no text
// when it ends, with the widget under the cursor when it ended by leaving (so the main window can
// keep the text when the cursor went straight onto another skin button).
struct SkinStatusText {
  QWidget* under_cursor = nullptr;
  std::optional<std::string> text;  // UTF-8
};
using SkinStatusTextFn = std::function<void(const SkinStatusText&)>;

// The picture for a full redraw: disabled 0; up 3 hovering else 4; down 1 hovering else 2;
// the disabled state 4.
int WholeItemPicture(bool item_disabled, int state, bool hovering);
// The picture when only the pressed look changed: 2 while pressed, else 2 for the down state and
// 4 otherwise; none when that is the picture drawn last.
std::optional<int> SelectionPicture(bool pressed, int state, int last_picture);

// The button's behaviour without a window: states, hover and the picture choice. The host
// carries out timers, redraws and status reports.
class SkinButtonLogic {
 public:
  class Host {
   public:
    virtual ~Host() = default;
    virtual void StartHoverTimer(int ms) = 0;
    virtual void StopHoverTimer() = 0;  // also drops a tick already due
    virtual void Redraw() = 0;
    virtual void PostStatusText(const SkinStatusText& report) = 0;
  };

  explicit SkinButtonLogic(Host& host) : host_(host) {}

  void SetKind(int kind) { kind_ = kind; }
  int Kind() const { return kind_; }
  int GetState() const { return state_; }
  // Stores the state and redraws when it changed.
  void SetState(int state);
  bool Hovering() const { return hovering_; }
  bool Pressed() const { return pressed_; }

  void SetToolTips(const std::string& text);
  void SetToolTip(int index, const std::string& text);  // index 0 or 1; others are ignored
  const std::string& ToolTip(int index) const { return tooltips_[index == 1 ? 1 : 0]; }
  // The text a hover shows now: text 1 for a toggle that is down, else text 0.
  const std::string& CurrentToolTip() const;

  // Mouse moved; `buttons_or_keys_held` is any mouse button or Shift/Ctrl, `left_held` the left
  // button alone.
  void OnMouseMove(bool buttons_or_keys_held, bool left_held);
  // Hover timer tick with the widget under the cursor (`is_self` when that is this button).
  void OnHoverTimer(QWidget* under_cursor, bool is_self);
  void OnLButtonDown();
  // The press ended; a press released outside the button sends no click, so the state flipped
  // at the press is put back.
  void OnLButtonUp(bool inside);
  void OnEnable(bool enabled);

 private:
  void EndHover(QWidget* under_cursor);

  Host& host_;
  int kind_ = kSkinPush;
  int state_ = kSkinStateUp;
  int state_before_press_ = kSkinStateUp;
  bool hovering_ = false;
  bool pressed_ = false;
  std::string tooltips_[2];
};

}  // namespace halv

class CSkinButton : public QAbstractButton, private halv::SkinButtonLogic::Host {
  Q_OBJECT

 public:
  // `name` is the window text, `id` the control id the owner's command handler receives.
  CSkinButton(const QString& name, int id, QWidget* parent);
  ~CSkinButton() override;

  int ControlId() const { return id_; }

  // Loads the five-picture strip; picture height = strip height / 5. 1 done, 0 failed (the
  // button then keeps no pictures).
  int LoadStrip(const std::filesystem::path& path);
  bool HasStrip() const { return picture_height_ > 0; }
  int PictureWidth() const { return picture_width_; }
  int PictureHeight() const { return picture_height_; }
  // Picture `index` of the strip, rows index x height to (index + 1) x height - 1 from the top.
  QRect PictureRect(int index) const;

  void SetKind(int kind) { logic_.SetKind(kind); }
  int Kind() const { return logic_.Kind(); }
  int GetState() const { return logic_.GetState(); }
  void SetState(int state) { logic_.SetState(state); }
  bool Hovering() const { return logic_.Hovering(); }
  // Repaints at once.
  void Redraw() override;

  void SetToolTips(const std::string& text) { logic_.SetToolTips(text); }
  void SetToolTip(int index, const std::string& text) { logic_.SetToolTip(index, text); }
  const std::string& ToolTip(int index) const { return logic_.ToolTip(index); }

  // Where hover reports go (the program's main window).
  void SetStatusTextTarget(halv::SkinStatusTextFn target) { status_target_ = std::move(target); }
  // Who is under the cursor at a hover tick; the application's answer unless set (tests set it).
  void SetCursorProbe(std::function<QWidget*()> probe) { cursor_probe_ = std::move(probe); }

  // The picture drawn last, -1 before the first.
  int LastPicture() const { return last_picture_; }
  // The picture the next paint draws.
  int CurrentPicture() const;

  // Runs one hover tick now (the timer does this every 100 ms).
  void HoverTick();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  QSize sizeHint() const override;

 private:
  void StartHoverTimer(int ms) override;
  void StopHoverTimer() override;
  void PostStatusText(const halv::SkinStatusText& report) override;

  int id_;
  halv::SkinButtonLogic logic_{*this};
  QTimer hover_timer_;
  CDib strip_;
  QImage strip_image_;
  int picture_width_ = 0;
  int picture_height_ = 0;
  int last_picture_ = -1;
  halv::SkinStatusTextFn status_target_;
  std::function<QWidget*()> cursor_probe_;
};
