// The Advanced Settings dialog: the stream parameters asked from the server (video size, quality
// on a slider whose right end is the best, frame rate). The values change only on OK.
#pragma once

#include <QDialog>

#include "viewer/core/remote_settings.h"

class CLanguage;
class QComboBox;
class QSlider;

class CAdvancedSettingsDlg : public QDialog {
 public:
  // `values` must outlive the dialog.
  CAdvancedSettingsDlg(halv::lindqvar::AdvanceValues& values, const CLanguage& language,
                       QWidget* parent = nullptr);

  void accept() override;

  QComboBox* VideoSizeCombo() const { return video_size_; }
  QSlider* QualitySlider() const { return quality_; }
  QComboBox* FrameRateCombo() const { return frame_rate_; }

 private:
  halv::lindqvar::AdvanceValues& values_;
  QComboBox* video_size_ = nullptr;
  QSlider* quality_ = nullptr;
  QComboBox* frame_rate_ = nullptr;
};
