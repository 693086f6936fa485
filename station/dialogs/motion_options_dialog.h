// The motion options dialog: the level and volume thresholds and the short-motion rule, tuned on
// the live picture. It works on the detector's test channel (channel 1): every frame is detected
// there, the two bars show that channel's level and volume, and every threshold the user sets
// goes straight into it. Two Detect buttons measure the largest level or volume seen during five
// seconds and take it as the threshold. The detector copies channel 1's thresholds to the live
// channel only after OK. The rules are motion_options_logic.h; this is the window around them.
#pragma once

#include <QAbstractSpinBox>
#include <QDialog>
#include <QFrame>
#include <QWidget>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "station/capture/frame_holder.h"
#include "station/capture/motion_dialogs.h"
#include "station/dialogs/field_exchange.h"
#include "station/dialogs/live_picture.h"
#include "station/dialogs/motion_options_logic.h"
#include "station/dialogs/picture_area.h"

class CLanguage;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;

namespace halv {

// An edit with its up-down buddy: the arrows step within a range, while the text stays free, so
// the dialog sees (and refuses) whatever the user types.
class UpDownEdit : public QAbstractSpinBox {
 public:
  UpDownEdit(int lowest, int highest, QWidget* parent);
  QLineEdit* Edit() const { return lineEdit(); }
  void SetNumber(int value);

 protected:
  void stepBy(int steps) override;
  StepEnabled stepEnabled() const override;

 private:
  int lowest_;
  int highest_;
};

// A bar in a sunken frame, filled green from the left for the share given and black for the rest.
class MotionBar : public QFrame {
 public:
  explicit MotionBar(QWidget* parent);
  void SetFill(uint64_t part, uint64_t whole);
  int FillWidth() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  uint64_t part_ = 0;
  uint64_t whole_ = 1;
};

class CMotionOptionsDlg;

// The picture area: the live picture with the mask over it, stretched into the area, inside a
// sunken frame four pixels wide.
class OptionsPictureView : public QWidget {
 public:
  static constexpr int kFrameWidth = kSunkenFrameWidth;
  OptionsPictureView(CMotionOptionsDlg& owner, PictureSize area);
  void SetArea(PictureSize area);
  PictureSize Area() const { return area_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CMotionOptionsDlg& owner_;
  PictureSize area_;
};

class CMotionOptionsDlg : public QDialog {
 public:
  static constexpr int kDetectPeriodMs = 1000;
  // The placeholder picture area the layout starts from.
  static constexpr PictureSize kPlaceholderArea{320, 240};

  // Channel 1 of `detector` must be running; `format` is the video's, `options` the short-motion
  // settings to start from.
  CMotionOptionsDlg(CMotionDetector& detector, const MotionVideoFormat& format,
                    const MotionOptions& options, const CLanguage& language,
                    ShowFieldMessage show_message, QWidget* parent = nullptr);
  ~CMotionOptionsDlg() override;

  // A raw frame of the live video: detected on channel 1, then the bars and the picture redrawn.
  void OnFrame(std::span<const uint8_t> frame);

  // After OK: the short-motion settings.
  const MotionOptions& Options() const { return options_; }

  // The Detect buttons' tick (one second); tests shorten it.
  void SetDetectPeriodMs(int period_ms) { detect_period_ms_ = period_ms; }

  // The newest frame with the mask over it, at the video's size; null before the first frame.
  QImage Composed();
  OptionsPictureView* Picture() const { return view_; }

  // OK: the short-motion length is checked (1..60); a refusal keeps the dialog open.
  void accept() override;
  void done(int result) override;

 private:
  struct Detect {
    DetectCountdown countdown;
    QTimer* timer = nullptr;
    QLabel* status = nullptr;
    UpDownEdit* edit = nullptr;
  };

  void LevelSliderMoved(int position);
  void VolumeSliderMoved(int position);
  void LevelEdited();
  void VolumeEdited();
  void StartDetect(Detect& detect);
  void DetectTick(Detect& detect);
  void UpdateCursor();
  void UpdateBars();

  CMotionDetector& detector_;
  MotionOptions options_;
  FieldExchange exchange_;
  std::string level_message_;
  std::string volume_message_;
  std::string countdown_format_;
  CFrameHolder holder_;
  std::vector<uint8_t> work_;
  int detect_period_ms_ = kDetectPeriodMs;
  bool wait_cursor_ = false;

  OptionsPictureView* view_ = nullptr;
  QSlider* level_slider_ = nullptr;
  UpDownEdit* level_edit_ = nullptr;
  QSlider* volume_slider_ = nullptr;
  UpDownEdit* volume_edit_ = nullptr;
  QCheckBox* ignore_short_ = nullptr;
  UpDownEdit* short_length_ = nullptr;
  MotionBar* level_bar_ = nullptr;
  MotionBar* volume_bar_ = nullptr;
  Detect level_detect_;
  Detect volume_detect_;
};

}  // namespace halv
