// A capture source's property page, generated from the source's description: a slider with a
// spin box for a whole number with a short range, a spin box for other numbers, a check box for a
// switch, a drop-down list for a choice, a line for text. OK and Apply set what changed on the
// running source; Cancel sets back what Apply had set.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "station/capture/device_properties.h"

class QPushButton;

namespace halv {

class CDevicePropertyPage : public QDialog {
 public:
  CDevicePropertyPage(const QString& caption, IDeviceProperties& properties,
                      QWidget* parent = nullptr);

  void accept() override;
  void reject() override;
  // Sets what changed since the last Apply.
  void Apply();

  // The editor of a setting by its name (null for none), for tests that play the user.
  QWidget* Editor(const std::string& name) const;
  QPushButton* ApplyButton() const { return apply_; }

 private:
  // The settings as the editors show them now.
  std::vector<DeviceProperty> Edited() const;
  // Shows `values` in the editors.
  void Show(const std::vector<DeviceProperty>& values);

  IDeviceProperties& properties_;
  std::vector<DeviceProperty> original_;  // as the page opened
  std::vector<DeviceProperty> applied_;   // as set last
  std::vector<QWidget*> editors_;         // one per setting of original_
  QPushButton* apply_ = nullptr;
};

}  // namespace halv
