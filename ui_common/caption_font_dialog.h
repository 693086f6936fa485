// The snapshot caption's font box: face, size, bold, italic, underline and strike-out beside a
// colour button, over a sample of the caption drawn as it will be. The box works on the fields
// it shows (CaptionFontChoice); copying them in from and out to the settings are plain functions,
// and a field the user left alone keeps the settings' own value, so OK without a change leaves
// the settings exactly as they were.
#pragma once

#include <QColor>
#include <QDialog>
#include <QString>

#include <functional>

#include "ui_common/snap_settings.h"

class QCheckBox;
class QFontComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace halv {

struct CaptionFontChoice {
  QString family;
  int pixel_size = kSnapDefaultHeight;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike_out = false;
  QColor color;
  friend bool operator==(const CaptionFontChoice&, const CaptionFontChoice&) = default;
};

inline constexpr int kCaptionMinPixels = 1;
inline constexpr int kCaptionMaxPixels = 1000;
// The weight from which a font counts as bold, and the weights the box sets.
inline constexpr int kCaptionBoldFrom = 600;
inline constexpr int kCaptionBold = 700;
inline constexpr int kCaptionNormal = 400;

// What the box shows for `settings`: the pixel size is |lfHeight| (16 for 0, at most 1000).
CaptionFontChoice CaptionChoiceFromSettings(const SnapSettings& settings);
// The box's fields back into `into`; a field equal to what `into` shows keeps its stored form (the
// height's sign, the exact weight, a face name's spelling), the rest take the new values. The
// fields the box does not show stay.
void TakeCaptionChoice(const CaptionFontChoice& choice, SnapSettings& into);

class CCaptionFontDlg : public QDialog {
 public:
  // Asks for a colour starting from `color`; true with `color` set to the choice.
  using ChooseColor = std::function<bool(QColor& color)>;

  // `settings` must outlive the dialog and changes only when the dialog is accepted.
  // `choose_color` none: the colour box.
  CCaptionFontDlg(SnapSettings& settings, ChooseColor choose_color = {}, QWidget* parent = nullptr);

  void accept() override;

  CaptionFontChoice Choice() const;

  QFontComboBox* FaceBox() const { return face_; }
  QSpinBox* SizeBox() const { return size_; }
  QCheckBox* BoldCheck() const { return bold_; }
  QCheckBox* ItalicCheck() const { return italic_; }
  QCheckBox* UnderlineCheck() const { return underline_; }
  QCheckBox* StrikeOutCheck() const { return strike_out_; }
  QPushButton* ColorButton() const { return color_button_; }
  QLabel* Sample() const { return sample_; }

 private:
  void OnColor();
  void ShowChoice();

  SnapSettings& settings_;
  ChooseColor choose_color_;
  QColor color_;
  QString family_;  // the settings' face until the user picks another
  QFontComboBox* face_ = nullptr;
  QSpinBox* size_ = nullptr;
  QCheckBox* bold_ = nullptr;
  QCheckBox* italic_ = nullptr;
  QCheckBox* underline_ = nullptr;
  QCheckBox* strike_out_ = nullptr;
  QPushButton* color_button_ = nullptr;
  QLabel* sample_ = nullptr;
};

}  // namespace halv
