/*
 * Turns a device's settings into a scrolling form of editors and carries values between the two.
 * MakeEditor picks a widget for a setting, ShowValue fills it and ValueOf reads it back; the last
 * two recognise the editor by its widget class, so the three must change together. The dialog
 * compares against two snapshots: original_, taken once at opening, and applied_, taken again from
 * the source after Apply(). Settings, snapshots and editors_ are matched by position.
 */
#include "station/dialogs/device_property_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace halv {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Whole numbers within int reach get a slider beside the spin box when the range is short
// enough to drag through.
bool Slidable(const DeviceProperty& p) {
  // The bounds are tested against int first because MakeEditor casts them to int for the slider.
  // The span limit includes 1000: 0 to 1000 gets a slider, 0 to 1001 a plain number box.
  return p.minimum >= std::numeric_limits<int>::min() &&
         p.maximum <= std::numeric_limits<int>::max() && p.maximum - p.minimum <= 1000;
}

// Counts the decimals needed to write `step`, scaling it by ten until it is whole: 0.25 gives
// 0.25, 2.5, then 25, so 2. The tolerance absorbs binary rounding of steps such as 0.1, and the
// cap of 6 ends the search for steps such as 1/3.
int Decimals(double step) {
  int decimals = 0;
  while (decimals < 6 && std::abs(step * std::pow(10.0, decimals) -
                                  std::round(step * std::pow(10.0, decimals))) > 1e-9) {
    ++decimals;
  }
  return decimals;
}

// The editor of one setting; its value is read by ValueOf.
QWidget* MakeEditor(const DeviceProperty& p, QWidget* parent) {
  using Kind = DeviceProperty::Kind;
  switch (p.kind) {
    case Kind::kInteger: {
      if (Slidable(p)) {
        auto* box = new QWidget(parent);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        auto* slider = new QSlider(Qt::Horizontal, box);
        auto* spin = new QSpinBox(box);
        slider->setRange(static_cast<int>(p.minimum), static_cast<int>(p.maximum));
        spin->setRange(static_cast<int>(p.minimum), static_cast<int>(p.maximum));
        slider->setMinimumWidth(160);
        // Slider and spin box drive each other. This does not run in circles, because setValue
        // emits valueChanged only when the value really changes.
        QObject::connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
        QObject::connect(spin, qOverload<int>(&QSpinBox::valueChanged), slider, &QSlider::setValue);
        row->addWidget(slider, 1);
        row->addWidget(spin);
        return box;
      }
      auto* spin = new QDoubleSpinBox(parent);  // holds 32-bit unsigned bounds too
      spin->setDecimals(0);
      spin->setRange(p.minimum, p.maximum);
      return spin;
    }
    case Kind::kDouble: {
      auto* spin = new QDoubleSpinBox(parent);
      // Decimals go in before the range, since the box rounds its bounds to the decimals in force.
      // A step of 0.125 gives 3 decimals, a step of 1 still gives 2.
      spin->setDecimals(std::max(2, Decimals(p.step)));
      spin->setRange(p.minimum, p.maximum);
      spin->setSingleStep(p.step);
      return spin;
    }
    case Kind::kBoolean:
      return new QCheckBox(parent);
    case Kind::kChoice: {
      auto* combo = new QComboBox(parent);
      for (const PropertyChoice& c : p.choices) {
        combo->addItem(Q(c.label), QVariant::fromValue<qlonglong>(c.value));
      }
      return combo;
    }
    case Kind::kText:
      return new QLineEdit(parent);
  }
  // Reached for a kind outside the cases above; ValueOf hands such a setting's value back
  // unchanged.
  return new QLabel(parent);
}

// A value of another type than the editor expects leaves the editor as it is, except for the check
// box, which is cleared.
void ShowValue(QWidget* editor, const DeviceProperty& p) {
  if (auto* check = qobject_cast<QCheckBox*>(editor)) {
    check->setChecked(std::holds_alternative<bool>(p.value) && std::get<bool>(p.value));
  } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    if (const auto* v = std::get_if<int64_t>(&p.value)) {
      combo->setCurrentIndex(combo->findData(QVariant::fromValue<qlonglong>(*v)));
    }
  } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
    if (const auto* v = std::get_if<std::string>(&p.value)) line->setText(Q(*v));
  } else if (auto* real = qobject_cast<QDoubleSpinBox*>(editor)) {
    if (const auto* d = std::get_if<double>(&p.value)) real->setValue(*d);
    if (const auto* i = std::get_if<int64_t>(&p.value)) real->setValue(static_cast<double>(*i));
  } else if (auto* spin = editor->findChild<QSpinBox*>()) {
    if (const auto* i = std::get_if<int64_t>(&p.value)) spin->setValue(static_cast<int>(*i));
  }
}

PropertyValue ValueOf(QWidget* editor, const DeviceProperty& p) {
  if (auto* check = qobject_cast<QCheckBox*>(editor)) return check->isChecked();
  if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    return static_cast<int64_t>(combo->currentData().toLongLong());
  }
  if (auto* line = qobject_cast<QLineEdit*>(editor)) return line->text().toStdString();
  if (auto* real = qobject_cast<QDoubleSpinBox*>(editor)) {
    // The same widget class serves wide whole-number ranges and fractions, so the kind decides
    // which type goes back.
    if (p.kind == DeviceProperty::Kind::kInteger) {
      return static_cast<int64_t>(std::llround(real->value()));
    }
    return real->value();
  }
  if (auto* spin = editor->findChild<QSpinBox*>()) return int64_t{spin->value()};
  return p.value;
}

}  // namespace

CDevicePropertyPage::CDevicePropertyPage(const QString& caption, IDeviceProperties& properties,
                                         QWidget* parent)
    : QDialog(parent), properties_(properties), original_(properties.Describe()) {
  applied_ = original_;
  setWindowTitle(caption);
  auto* layout = new QVBoxLayout(this);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget(scroll);
  auto* form = new QFormLayout(body);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  // editors_ grows in step with original_; Editor(), Edited() and Show() rely on equal indexes.
  for (const DeviceProperty& p : original_) {
    QWidget* editor = MakeEditor(p, body);
    editor->setObjectName(Q(p.name));
    editor->setToolTip(Q(p.description));
    auto* label = new QLabel(Q(p.label) + QLatin1Char(':'), body);
    label->setToolTip(Q(p.description));
    form->addRow(label, editor);
    editors_.push_back(editor);
  }
  if (original_.empty()) form->addRow(new QLabel(tr("This device has no settings."), body));
  scroll->setWidget(body);
  layout->addWidget(scroll, 1);

  auto* buttons = new QDialogButtonBox(
      QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
  apply_ = buttons->button(QDialogButtonBox::Apply);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(apply_, &QPushButton::clicked, this, [this] { Apply(); });
  layout->addWidget(buttons);
  Show(original_);

  // As wide as the settings need beside the scroll bar (nothing scrolls sideways), as tall as
  // they need up to what the scroll area takes over from.
  body->ensurePolished();
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  const int scroll_bar = scroll->verticalScrollBar()->sizeHint().width();
  scroll->setMinimumWidth(body->minimumSizeHint().width() + scroll_bar + 2 * scroll->frameWidth() +
                          4);
  const int wanted = body->sizeHint().height() + buttons->sizeHint().height() + 40;
  resize(std::max(420, scroll->minimumWidth() + 24), std::min(wanted, 640));
}

QWidget* CDevicePropertyPage::Editor(const std::string& name) const {
  for (size_t i = 0; i < original_.size(); ++i) {
    if (original_[i].name == name) return editors_[i];
  }
  return nullptr;
}

// Starts from a copy of original_, so names, ranges and choices stay and only the values are
// replaced by what the editors hold.
std::vector<DeviceProperty> CDevicePropertyPage::Edited() const {
  std::vector<DeviceProperty> edited = original_;
  for (size_t i = 0; i < edited.size(); ++i) edited[i].value = ValueOf(editors_[i], edited[i]);
  return edited;
}

// Stops at the shorter list, so a later Describe() with another number of settings cannot run past
// the editors.
void CDevicePropertyPage::Show(const std::vector<DeviceProperty>& values) {
  for (size_t i = 0; i < values.size() && i < editors_.size(); ++i)
    ShowValue(editors_[i], values[i]);
}

// The comparison is with applied_, not original_, so a second press sends only what was edited in
// between. If 7 was entered and the source settled on 6, the editor shows 6 and 6 is the base of
// the next comparison.
void CDevicePropertyPage::Apply() {
  ApplyChanges(properties_, ChangedProperties(applied_, Edited()));
  // What the source holds now, refusals and its own adjustments included.
  applied_ = properties_.Describe();
  Show(applied_);
}

void CDevicePropertyPage::accept() {
  Apply();
  QDialog::accept();
}

// Here applied_ is the old side and original_ the wanted one; edits never applied are simply
// dropped. Before a first Apply() both are equal copies, which leaves nothing to set back.
void CDevicePropertyPage::reject() {
  ApplyChanges(properties_, ChangedProperties(applied_, original_));
  QDialog::reject();
}

}  // namespace halv
