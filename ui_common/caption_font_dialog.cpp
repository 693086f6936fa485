/*
 * Edits a snapshot caption's font and colour in a dialog with a live sample. Settings are turned
 * into a plain choice that fills the widgets, and each change of a widget reads the choice back
 * and redraws the sample from a temporary copy of the settings. Accepting runs the same conversion
 * on the caller's settings, so the sample and the stored result come from one path. The colour and
 * the face name live in members of the dialog, because no widget holds them exactly.
 */
#include "ui_common/caption_font_dialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <ctime>

#include "ui_common/snapshot_dialog.h"

namespace halv {

namespace {

// A height of -24 or 24 gives 24, 0 gives the default and -5000 gives 1000. The sign is dropped in
// 64 bits because negating the smallest int32_t would overflow.
int PixelSize(int32_t lf_height) {
  const int64_t height = lf_height < 0 ? -int64_t{lf_height} : lf_height;
  if (height == 0) return kSnapDefaultHeight;
  return static_cast<int>(std::clamp<int64_t>(height, kCaptionMinPixels, kCaptionMaxPixels));
}

// The sample's ground: a mid grey, on which a black and a white caption both show.
const QColor kSampleGround(128, 128, 128);
// The sample's least size.
constexpr QSize kSampleSize(320, 80);

}  // namespace

CaptionFontChoice CaptionChoiceFromSettings(const SnapSettings& settings) {
  const SnapLogFont& f = settings.font;
  CaptionFontChoice choice;
  choice.family = QString::fromStdString(f.lfFaceName);
  choice.pixel_size = PixelSize(f.lfHeight);
  // Many weights fold into one flag here: 600 and 900 both show as bold, 500 does not. The exact
  // weight is lost in the choice, so writing back has to compare with what was shown.
  choice.bold = f.lfWeight >= kCaptionBoldFrom;
  choice.italic = f.lfItalic != 0;
  choice.underline = f.lfUnderline != 0;
  choice.strike_out = f.lfStrikeOut != 0;
  choice.color = ColorFromColorRef(settings.color);
  return choice;
}

// Compares the choice with what the target itself would show and writes the height, weight, face
// and colour only where they differ. A stored height of 24 shows as 24 and stays positive if
// untouched, but picking 30 stores -30. Likewise a weight of 900 survives while Bold stays ticked,
// and unticking it stores 400.
void TakeCaptionChoice(const CaptionFontChoice& choice, SnapSettings& into) {
  const CaptionFontChoice shown = CaptionChoiceFromSettings(into);
  SnapLogFont& f = into.font;
  if (choice.family != shown.family) {
    // The face name as the settings keep it: cut to its length on a character boundary.
    SnapLogFont cut;
    // The conversion works on a whole font record, so it fills a scratch one and only the face
    // name is taken over; the size and weight in the target are not disturbed.
    TakeFontChoice(QFont(choice.family), cut);
    f.lfFaceName = cut.lfFaceName;
  }
  if (choice.pixel_size != shown.pixel_size)
    f.lfHeight = -std::clamp(choice.pixel_size, kCaptionMinPixels, kCaptionMaxPixels);
  if (choice.bold != shown.bold) f.lfWeight = choice.bold ? kCaptionBold : kCaptionNormal;
  f.lfItalic = choice.italic ? 1 : 0;
  f.lfUnderline = choice.underline ? 1 : 0;
  f.lfStrikeOut = choice.strike_out ? 1 : 0;
  // An invalid colour, as in a default-made choice, leaves the stored one in place.
  if (choice.color.isValid() && choice.color != shown.color)
    into.color = ColorRefFromColor(choice.color);
}

CCaptionFontDlg::CCaptionFontDlg(SnapSettings& settings, ChooseColor choose_color, QWidget* parent)
    : QDialog(parent), settings_(settings), choose_color_(std::move(choose_color)) {
  setWindowTitle(QStringLiteral("Font"));
  if (!choose_color_)
    choose_color_ = [this](QColor& color) {
      // Cancelling the colour box yields an invalid colour, reported as false so that the caller
      // keeps its current one.
      const QColor chosen = QColorDialog::getColor(color, this, QStringLiteral("Caption colour"));
      if (!chosen.isValid()) return false;
      color = chosen;
      return true;
    };
  const CaptionFontChoice start = CaptionChoiceFromSettings(settings);
  color_ = start.color;

  face_ = new QFontComboBox(this);
  face_->setCurrentFont(QFont(start.family));
  size_ = new QSpinBox(this);
  size_->setRange(kCaptionMinPixels, kCaptionMaxPixels);
  size_->setSuffix(QStringLiteral(" px"));
  size_->setValue(start.pixel_size);
  bold_ = new QCheckBox(QStringLiteral("&Bold"), this);
  italic_ = new QCheckBox(QStringLiteral("&Italic"), this);
  underline_ = new QCheckBox(QStringLiteral("&Underline"), this);
  strike_out_ = new QCheckBox(QStringLiteral("Stri&keout"), this);
  bold_->setChecked(start.bold);
  italic_->setChecked(start.italic);
  underline_->setChecked(start.underline);
  strike_out_->setChecked(start.strike_out);
  color_button_ = new QPushButton(QStringLiteral("&Colour..."), this);

  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("&Font:"), face_);
  fields->addRow(QStringLiteral("Si&ze:"), size_);
  auto* effects = new QGridLayout;
  effects->addWidget(bold_, 0, 0);
  effects->addWidget(italic_, 0, 1);
  effects->addWidget(underline_, 1, 0);
  effects->addWidget(strike_out_, 1, 1);
  fields->addRow(effects);
  auto* colour_column = new QVBoxLayout;
  colour_column->addWidget(color_button_);
  colour_column->addStretch(1);
  auto* top_row = new QHBoxLayout;
  top_row->addLayout(fields, 1);
  top_row->addLayout(colour_column);

  auto* sample_box = new QGroupBox(QStringLiteral("Sample"), this);
  sample_ = new QLabel(QString::fromStdString(SnapshotCaption(std::time(nullptr))), sample_box);
  // A label does not fill its background by default, and the grey ground set in ShowChoice would
  // not appear without this.
  sample_->setAutoFillBackground(true);
  sample_->setAlignment(Qt::AlignCenter);
  auto* sample_layout = new QVBoxLayout(sample_box);
  sample_layout->addWidget(sample_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CCaptionFontDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CCaptionFontDlg::reject);
  auto* top = new QVBoxLayout(this);
  top->addLayout(top_row);
  top->addWidget(sample_box, 1);
  top->addWidget(buttons);

  // The face the settings name stays chosen until the user picks another, even where the box
  // shows the font that stands in for it.
  family_ = start.family;
  connect(face_, &QFontComboBox::currentFontChanged, this,
          [this](const QFont& font) { family_ = font.family(); });
  // Qt calls slots in the order they were connected, so family_ is already up to date when this
  // one redraws the sample.
  connect(face_, &QFontComboBox::currentFontChanged, this, [this] { ShowChoice(); });
  connect(size_, &QSpinBox::valueChanged, this, [this] { ShowChoice(); });
  for (QCheckBox* box : {bold_, italic_, underline_, strike_out_})
    connect(box, &QCheckBox::toggled, this, [this] { ShowChoice(); });
  connect(color_button_, &QPushButton::clicked, this, &CCaptionFontDlg::OnColor);
  // The first call sets up the sample and the colour swatch, since the starting values were filled
  // in before any signal was connected.
  ShowChoice();
}

CaptionFontChoice CCaptionFontDlg::Choice() const {
  CaptionFontChoice choice;
  // Taken from the member and not from the box, whose current font may be a substitute for a face
  // that is not installed.
  choice.family = family_;
  choice.pixel_size = size_->value();
  choice.bold = bold_->isChecked();
  choice.italic = italic_->isChecked();
  choice.underline = underline_->isChecked();
  choice.strike_out = strike_out_->isChecked();
  choice.color = color_;
  return choice;
}

void CCaptionFontDlg::OnColor() {
  // The chooser works on a copy, so a refused or invalid result cannot alter color_.
  QColor color = color_;
  if (!choose_color_(color) || !color.isValid()) return;
  color_ = color;
  ShowChoice();
}

void CCaptionFontDlg::ShowChoice() {
  // The sample is drawn with the font the caption will get from these settings.
  SnapSettings shown = settings_;
  TakeCaptionChoice(Choice(), shown);
  QFont font = FontFromLogFont(shown.font);
  // The sample takes the family the box displays, which matters when the settings name a face this
  // system lacks.
  font.setFamily(face_->currentFont().family());
  sample_->setFont(font);
  QPalette palette = sample_->palette();
  palette.setColor(QPalette::Window, kSampleGround);
  palette.setColor(QPalette::WindowText, color_);
  sample_->setPalette(palette);
  // The box grows with a larger caption, as far as the screen lets it, so the sample shows whole.
  const QSize text = sample_->fontMetrics().size(Qt::TextSingleLine, sample_->text());
  // Three quarters of the usable screen is the ceiling. On a 1920 by 1080 area that is 1440 by
  // 810, so a text of 600 by 40 asks for 616 by 80: the width gains the 16 pixel margin, and the
  // height of 56 is raised to the least size.
  const QSize most = screen()->availableGeometry().size() * 3 / 4;
  sample_->setMinimumSize(std::clamp(text.width() + 16, kSampleSize.width(), most.width()),
                          std::clamp(text.height() + 16, kSampleSize.height(), most.height()));

  const int side = color_button_->fontMetrics().height();
  QPixmap swatch(side * 2, side);
  swatch.fill(color_);
  color_button_->setIcon(QIcon(swatch));
  // A button draws its icon at its own icon size, so that size has to follow the swatch, which is
  // scaled to the button's text height.
  color_button_->setIconSize(swatch.size());
}

// The settings are written before the base class closes the dialog, so code that runs on the
// accepted signal or after exec() already sees the new values. Cancel goes through reject and
// never gets here.
void CCaptionFontDlg::accept() {
  TakeCaptionChoice(Choice(), settings_);
  QDialog::accept();
}

}  // namespace halv
