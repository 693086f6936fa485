/*
 * Splits a settings line at its commas and each part at its first equals sign, then lets the
 * property's own GParamSpec decide whether the value fits. Parts are handled from left to right
 * and independently: a bad one adds a line to the result, while those before it stay set and those
 * after it are still tried. When a name comes twice, the later fitting value wins.
 */
#include "station/capture/gst/test_device_settings.h"

#include <glib-object.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

namespace halv {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The whole text must be used up: "8" gives 8, but "8x" stops at the x and gives nothing.
template <typename T>
std::optional<T> Number(std::string_view text) {
  T value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// `text` as a value of `param` in `value` (initialised here); false when it is not one.
bool Parse(GParamSpec* param, std::string_view text, GValue* value) {
  // Initialised before any check, so the caller can unset the value after a refusal too.
  g_value_init(value, param->value_type);
  // An enumeration has a registered type of its own; its fundamental type is what matches
  // G_TYPE_ENUM below.
  const GType type = G_TYPE_FUNDAMENTAL(param->value_type);
  if (type == G_TYPE_BOOLEAN) {
    if (text != "true" && text != "false") return false;
    g_value_set_boolean(value, text == "true");
  } else if (type == G_TYPE_ENUM) {
    GEnumClass* kind = G_PARAM_SPEC_ENUM(param)->enum_class;
    const GEnumValue* found = g_enum_get_value_by_nick(kind, std::string(text).c_str());
    if (found == nullptr) return false;
    g_value_set_enum(value, found->value);
  } else if (type == G_TYPE_UINT) {
    // Read wider than the property, so 4294967296 is refused by the maximum instead of wrapping to
    // 0 in the cast.
    const auto n = Number<uint64_t>(text);
    const auto* s = G_PARAM_SPEC_UINT(param);
    if (!n || *n < s->minimum || *n > s->maximum) return false;
    g_value_set_uint(value, static_cast<guint>(*n));
  } else if (type == G_TYPE_INT) {
    const auto n = Number<int64_t>(text);
    const auto* s = G_PARAM_SPEC_INT(param);
    if (!n || *n < s->minimum || *n > s->maximum) return false;
    g_value_set_int(value, static_cast<gint>(*n));
  } else if (type == G_TYPE_DOUBLE) {
    const auto n = Number<double>(text);
    const auto* s = G_PARAM_SPEC_DOUBLE(param);
    // Put as a negated "within range", so that "nan", for which both comparisons are false, is
    // refused.
    if (!n || !(*n >= s->minimum && *n <= s->maximum)) return false;
    g_value_set_double(value, *n);
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> ApplyTestDeviceSettings(GObject* object, std::string_view text,
                                                 std::span<const std::string_view> names) {
  std::vector<std::string> left_out;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view part = Trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    // Doubled or trailing commas leave empty parts, which are skipped without a report.
    if (part.empty()) continue;
    const size_t equals = part.find('=');
    const std::string_view name = Trim(part.substr(0, equals));
    if (equals == std::string_view::npos) {
      left_out.push_back("\"" + std::string(part) + "\" has no value (name=value)");
      continue;
    }
    const std::string_view value_text = Trim(part.substr(equals + 1));
    GParamSpec* param = nullptr;
    // The list is asked first, so a property the object has but the list lacks is reported like an
    // unknown name.
    if (std::find(names.begin(), names.end(), name) != names.end()) {
      param = g_object_class_find_property(G_OBJECT_GET_CLASS(object), std::string(name).c_str());
    }
    if (param == nullptr) {
      left_out.push_back("\"" + std::string(name) + "\" is not a setting of this device");
      continue;
    }
    GValue value = G_VALUE_INIT;
    if (Parse(param, value_text, &value)) {
      g_object_set_property(object, param->name, &value);
    } else {
      left_out.push_back("\"" + std::string(value_text) + "\" is not a value of \"" +
                         std::string(name) + "\"");
    }
    g_value_unset(&value);
  }
  return left_out;
}

}  // namespace halv
