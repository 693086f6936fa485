/*
 * Builds the device option windows and runs each one modally, returning the user's choice or
 * nothing. DeviceOptionsDialogs makes a window on the stack, places it over the owner, blocks in
 * exec() and reads the widgets afterwards, while the window still exists. In CCaptureFormatDlg
 * control runs downwards: a new colour space refills the sizes, and a new size refills the rates.
 * The lists carry the exact number pairs as item data, so selecting and looking up a format does
 * not depend on parsing labels.
 */
#include "station/dialogs/device_options_dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QMessageBox>
#include <QPointer>
#include <QVBoxLayout>

#include "station/capture/capture_format_lists.h"
#include "station/dialogs/device_property_page.h"
#include "ui_common/qt_text.h"

namespace halv {

namespace {

QVariant SizeData(SizePair s) { return QVariant(QSize(s.first, s.second)); }
// Numerator and denominator stay separate integers, so 30000/1001 is stored as (30000, 1001) and
// compares exactly, with no rounding.
QVariant RateData(RatePair r) { return QVariant(QPoint(r.first, r.second)); }

// The box is a child of `dialog`, which deletes it; callers only add it to a layout.
QDialogButtonBox* OkCancel(QDialog& dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  return buttons;
}

}  // namespace

CCaptureFormatDlg::CCaptureFormatDlg(const QString& caption, std::vector<CaptureCaps> formats,
                                     const std::optional<CaptureCaps>& current, QWidget* parent)
    : QDialog(parent), formats_(std::move(formats)) {
  setWindowTitle(caption);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  format_ = new QComboBox(this);
  size_ = new QComboBox(this);
  rate_ = new QComboBox(this);
  form->addRow(tr("Color space:"), format_);
  form->addRow(tr("Size:"), size_);
  form->addRow(tr("Frame rate:"), rate_);
  layout->addLayout(form);
  layout->addWidget(OkCancel(*this));

  for (const std::string& name : FormatNames(formats_)) format_->addItem(halv::FromUtf8(name));
  // Connected after the colour spaces are added, so filling that list triggers nothing; the
  // explicit FillSizes() below does the first fill.
  connect(format_, &QComboBox::currentIndexChanged, this, [this] { FillSizes(); });
  connect(size_, &QComboBox::currentIndexChanged, this, [this] { FillRates(); });
  FillSizes();
  if (current) {
    // Must go from top to bottom, since each selection refills the lists below it and would undo a
    // choice made there earlier. findData gives -1 for a size or rate not on offer, which leaves
    // that list with nothing selected.
    format_->setCurrentText(halv::FromUtf8(FormatName(*current)));
    size_->setCurrentIndex(size_->findData(SizeData({current->width, current->height})));
    rate_->setCurrentIndex(rate_->findData(RateData({current->fps_num, current->fps_den})));
  }
  setMinimumWidth(320);
}

// Keeps the selected size when the new colour space also has it: with 640 x 480 selected, a list
// of 320 x 240 and 640 x 480 ends on the second entry. Otherwise the first entry stays, because
// adding to an empty combo box selects it.
void CCaptureFormatDlg::FillSizes() {
  const QSize kept = size_->currentData().toSize();
  size_->clear();
  for (const SizePair& s : SizesOf(formats_, format_->currentText().toStdString())) {
    size_->addItem(QStringLiteral("%1 x %2").arg(s.first).arg(s.second), SizeData(s));
  }
  if (const int again = size_->findData(QVariant(kept)); again >= 0) size_->setCurrentIndex(again);
  // The size signal may already have filled the rates during the steps above; this call also
  // covers the case where no signal fired, as when there are no sizes at all.
  FillRates();
}

void CCaptureFormatDlg::FillRates() {
  const QPoint kept = rate_->currentData().toPoint();
  rate_->clear();
  const QSize size = size_->currentData().toSize();
  for (const RatePair& r :
       RatesOf(formats_, format_->currentText().toStdString(), {size.width(), size.height()})) {
    rate_->addItem(halv::FromUtf8(RateLabel(r)), RateData(r));
  }
  // A rate the new size lacks is not found, and the first entry stays selected.
  if (const int again = rate_->findData(QVariant(kept)); again >= 0) rate_->setCurrentIndex(again);
}

// Turns the item data back into the pairs that SizeData and RateData packed, and looks them up in
// `formats_` together with the colour space's text.
std::optional<CaptureCaps> CCaptureFormatDlg::Chosen() const {
  const QSize size = size_->currentData().toSize();
  const QPoint rate = rate_->currentData().toPoint();
  return FindFormat(formats_, format_->currentText().toStdString(), {size.width(), size.height()},
                    {rate.x(), rate.y()});
}

void PlaceOverOwner(QWidget& window, const QWidget* owner) {
  if (owner == nullptr) return;
  window.move(owner->mapToGlobal(QPoint(30, 30)));
}

void ShowErrorBox(const QString& text) {
  QMessageBox box(QMessageBox::Information, QStringLiteral("Error"), text, QMessageBox::Ok);
  // Without this Qt guesses the format, and a message containing something like <b> could be shown
  // as markup instead of literally.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void DeviceOptionsDialogs::ShowPropertyPage(std::string_view caption,
                                            IDeviceProperties& properties) {
  CDevicePropertyPage page(halv::FromUtf8(caption), properties, parent_);
  PlaceOverOwner(page, parent_);
  page.exec();
}

void DeviceOptionsDialogs::ShowErrorBox(std::string_view text) {
  // The qualifier is needed: inside the class the plain name finds this member, which hides the
  // free function.
  halv::ShowErrorBox(halv::FromUtf8(text));
}

void DeviceOptionsDialogs::RepaintOwner() {
  // update() only schedules a repaint for the event loop; nothing is drawn before this returns.
  if (parent_ != nullptr) parent_->update();
}

// Copies the formats into the dialog, so its lists do not depend on the caller's span. An empty
// result means the window was cancelled or Chosen() found no matching format.
std::optional<CaptureCaps> DeviceOptionsDialogs::ChooseFormat(
    std::string_view caption, std::span<const CaptureCaps> formats,
    const std::optional<CaptureCaps>& current) {
  CCaptureFormatDlg dialog(halv::FromUtf8(caption), {formats.begin(), formats.end()}, current,
                           parent_);
  PlaceOverOwner(dialog, parent_);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Chosen();
}

std::optional<size_t> DeviceOptionsDialogs::ChooseInput(std::string_view caption,
                                                        std::span<const std::string> inputs,
                                                        size_t current) {
  QDialog dialog(parent_);
  dialog.setWindowTitle(halv::FromUtf8(caption));
  auto* layout = new QVBoxLayout(&dialog);
  auto* form = new QFormLayout();
  auto* list = new QComboBox(&dialog);
  for (const std::string& input : inputs) list->addItem(halv::FromUtf8(input));
  // An index past the end leaves the first entry selected, e.g. `current` 3 with three inputs.
  if (current < inputs.size()) list->setCurrentIndex(static_cast<int>(current));
  form->addRow(QObject::tr("Input:"), list);
  layout->addLayout(form);
  layout->addWidget(OkCancel(dialog));
  dialog.setMinimumWidth(320);
  PlaceOverOwner(dialog, parent_);
  // With no inputs the index is -1 even after OK; it must not reach the cast below, which would
  // make it a huge size_t.
  if (dialog.exec() != QDialog::Accepted || list->currentIndex() < 0) return std::nullopt;
  return static_cast<size_t>(list->currentIndex());
}

}  // namespace halv
