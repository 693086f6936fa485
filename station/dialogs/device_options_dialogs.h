// The device option windows on Qt: the generated property page, the capture format chooser
// (colour space, size, frame rate from the device's own formats) and the video input chooser,
// each modal over the main window.
#pragma once

#include <QDialog>

#include <optional>
#include <vector>

#include "station/capture/device_options_ui.h"

class QComboBox;
class QWidget;

namespace halv {

// The capture format chooser: three lists, each narrowed by the one above it.
class CCaptureFormatDlg : public QDialog {
 public:
  CCaptureFormatDlg(const QString& caption, std::vector<CaptureCaps> formats,
                    const std::optional<CaptureCaps>& current, QWidget* parent = nullptr);
  // The format the three lists designate now.
  std::optional<CaptureCaps> Chosen() const;

  QComboBox* FormatCombo() const { return format_; }
  QComboBox* SizeCombo() const { return size_; }
  QComboBox* RateCombo() const { return rate_; }

 private:
  void FillSizes();
  void FillRates();

  std::vector<CaptureCaps> formats_;
  QComboBox* format_ = nullptr;
  QComboBox* size_ = nullptr;
  QComboBox* rate_ = nullptr;
};

// Where an option window opens: (30, 30) inside the owner's client area, in screen coordinates;
// unchanged without an owner.
void PlaceOverOwner(QWidget& window, const QWidget* owner);

// The error box of a failed graph step: no owner, titled "Error", the information icon, `text`.
void ShowErrorBox(const QString& text);

class DeviceOptionsDialogs : public IDeviceOptionsUi {
 public:
  // The windows open over `parent` (may be set later; null: top-level).
  explicit DeviceOptionsDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }

  void ShowPropertyPage(std::string_view caption, IDeviceProperties& properties) override;
  std::optional<CaptureCaps> ChooseFormat(std::string_view caption,
                                          std::span<const CaptureCaps> formats,
                                          const std::optional<CaptureCaps>& current) override;
  std::optional<size_t> ChooseInput(std::string_view caption, std::span<const std::string> inputs,
                                    size_t current) override;
  void ShowErrorBox(std::string_view text) override;
  void RepaintOwner() override;

 private:
  QWidget* parent_ = nullptr;
};

}  // namespace halv
