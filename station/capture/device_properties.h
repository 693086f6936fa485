// What a capture source lets the user set, described without the media framework: each setting's
// name, label, kind, bounds or choices and value, and a port that reads and sets them on the
// running source. The property page is generated from the description; its copy in and out is
// the plain functions below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace halv {

// A setting's value: whole numbers (integers, enumerations, menu entries), fractions, switches,
// text.
using PropertyValue = std::variant<int64_t, double, bool, std::string>;

struct PropertyChoice {
  int64_t value = 0;
  std::string label;  // what the user sees (an enumeration value's nick, a menu entry's name)

  friend bool operator==(const PropertyChoice&, const PropertyChoice&) = default;
};

struct DeviceProperty {
  enum class Kind { kInteger, kDouble, kBoolean, kChoice, kText };
  std::string name;   // the key the port sets it by
  std::string label;  // what the user reads
  std::string description;
  Kind kind = Kind::kInteger;
  // kInteger and kDouble: the bounds and the step (kInteger steps are whole).
  double minimum = 0;
  double maximum = 0;
  double step = 1;
  std::vector<PropertyChoice> choices;  // kChoice
  PropertyValue value = int64_t{0};

  friend bool operator==(const DeviceProperty&, const DeviceProperty&) = default;
};

// The two pages of a capture card's TV tuner: the tuner itself (frequency, standard) and the TV
// sound it decodes.
enum class TvPage { kTuner, kAudio };

// The settings of one running source. User-interface thread.
class IDeviceProperties {
 public:
  virtual ~IDeviceProperties() = default;
  // The settings with their current values.
  virtual std::vector<DeviceProperty> Describe() = 0;
  // Sets one setting on the source; false when the source refused it or has no such setting.
  virtual bool Set(std::string_view name, const PropertyValue& value) = 0;
};

// `value` made to fit the property: the kind's type, clamped into the bounds, one of the
// choices; none when it cannot be made to fit (a choice that does not exist, a wrong type).
std::optional<PropertyValue> FitValue(const DeviceProperty& property, const PropertyValue& value);

// The settings whose value in `edited` differs from `original` (matched by name), with the
// edited values fitted; what Apply and OK set.
struct PropertyChange {
  std::string name;
  PropertyValue value;
  friend bool operator==(const PropertyChange&, const PropertyChange&) = default;
};
std::vector<PropertyChange> ChangedProperties(const std::vector<DeviceProperty>& original,
                                              const std::vector<DeviceProperty>& edited);

// Sets the changes on the source; the names of those it refused.
std::vector<std::string> ApplyChanges(IDeviceProperties& properties,
                                      const std::vector<PropertyChange>& changes);

}  // namespace halv
