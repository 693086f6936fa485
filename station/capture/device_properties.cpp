/*
 * Carries edited settings back to a capture source. ChangedProperties compares an edited copy with
 * the original and passes each value through FitValue, so ApplyChanges gets only real differences,
 * already fitted to the original description.
 */
#include "station/capture/device_properties.h"

#include <algorithm>
#include <cmath>

namespace halv {

std::optional<PropertyValue> FitValue(const DeviceProperty& p, const PropertyValue& value) {
  using Kind = DeviceProperty::Kind;
  switch (p.kind) {
    case Kind::kInteger: {
      const auto* v = std::get_if<int64_t>(&value);
      if (v == nullptr) return std::nullopt;
      // std::clamp needs minimum <= maximum. With bounds 0 to 255, a value of 300 becomes 255.
      const double clamped = std::clamp(static_cast<double>(*v), p.minimum, p.maximum);
      return PropertyValue(static_cast<int64_t>(std::llround(clamped)));
    }
    case Kind::kDouble: {
      double v = 0;
      if (const auto* d = std::get_if<double>(&value)) {
        v = *d;
      } else if (const auto* i = std::get_if<int64_t>(&value)) {
        v = static_cast<double>(*i);
      } else {
        return std::nullopt;
      }
      // NaN compares false with both bounds, so the clamp would let it through; infinities do end
      // at a bound.
      if (std::isnan(v)) return std::nullopt;
      return PropertyValue(std::clamp(v, p.minimum, p.maximum));
    }
    case Kind::kBoolean:
      if (!std::holds_alternative<bool>(value)) return std::nullopt;
      return value;
    case Kind::kChoice: {
      const auto* v = std::get_if<int64_t>(&value);
      if (v == nullptr) return std::nullopt;
      // A choice is matched exactly, not clamped, because a neighbouring value may be absent or
      // mean something else.
      const bool known = std::any_of(p.choices.begin(), p.choices.end(),
                                     [v](const PropertyChoice& c) { return c.value == *v; });
      if (!known) return std::nullopt;
      return value;
    }
    case Kind::kText:
      if (!std::holds_alternative<std::string>(value)) return std::nullopt;
      return value;
  }
  return std::nullopt;
}

std::vector<PropertyChange> ChangedProperties(const std::vector<DeviceProperty>& original,
                                              const std::vector<DeviceProperty>& edited) {
  std::vector<PropertyChange> changes;
  for (const DeviceProperty& e : edited) {
    const auto before = std::find_if(original.begin(), original.end(),
                                     [&e](const DeviceProperty& o) { return o.name == e.name; });
    if (before == original.end()) continue;
    // Kind and bounds come from the original, not the edited copy. Fitting before comparing avoids
    // false changes: 300 typed where the maximum and current value are 255 gives none, and a whole
    // 5 equals a stored 5.0 in a kDouble.
    const auto fitted = FitValue(*before, e.value);
    if (!fitted || *fitted == before->value) continue;
    changes.push_back({e.name, *fitted});
  }
  return changes;
}

std::vector<std::string> ApplyChanges(IDeviceProperties& properties,
                                      const std::vector<PropertyChange>& changes) {
  std::vector<std::string> refused;
  for (const PropertyChange& c : changes) {
    // A refusal does not stop the later changes, and those already set stay set.
    if (!properties.Set(c.name, c.value)) refused.push_back(c.name);
  }
  return refused;
}

}  // namespace halv
