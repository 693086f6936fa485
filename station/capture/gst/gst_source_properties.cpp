/*
 * Turns the properties of a GStreamer source element into a list of editable settings and writes
 * single settings back. Describe filters the class's property specs, reads the current values and
 * converts them by fundamental type; a v4l2src element gains the controls of its device node, and
 * a bin the properties of the sources inside it. Set sends control names to the node and checks
 * other names against a fresh Describe before it looks up the property and converts the value.
 * Both work on the element reference and the node taken in the constructor.
 */
#include "station/capture/gst/gst_source_properties.h"

#include <gst/audio/gstaudiobasesrc.h>
#include <gst/audio/gstaudiosrc.h>
#include <gst/base/gstbasesrc.h>
#include <gst/base/gstpushsrc.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>

namespace halv {

namespace {

// Properties that fix which device is read, how its stream is timed, or what the stream is
// negotiated as: chosen elsewhere or applied only when the stream starts, and changing some of
// them on a running source breaks the graph.
constexpr std::array<std::string_view, 18> kFixedNames = {"device",
                                                          "device-fd",
                                                          "device-name",
                                                          "server",
                                                          "client-name",
                                                          "io-mode",
                                                          "is-live",
                                                          "timestamp-offset",
                                                          "num-buffers",
                                                          "do-timestamp",
                                                          "typefind",
                                                          "pixel-aspect-ratio",
                                                          "force-aspect-ratio",
                                                          "crop-top",
                                                          "crop-left",
                                                          "crop-bottom",
                                                          "crop-right",
                                                          "crop-bounds"};

// Compares for the exact type rather than for descent: every source descends from these classes,
// so an "is a" test would rule out the properties the concrete element adds itself.
bool FromFramework(GType owner) {
  const GType framework[] = {GST_TYPE_OBJECT,    GST_TYPE_ELEMENT,  GST_TYPE_BIN,
                             GST_TYPE_BASE_SRC,  GST_TYPE_PUSH_SRC, GST_TYPE_AUDIO_BASE_SRC,
                             GST_TYPE_AUDIO_SRC, G_TYPE_OBJECT,     GST_TYPE_PIPELINE};
  return std::find(std::begin(framework), std::end(framework), owner) != std::end(framework);
}

bool Listed(const GParamSpec* param) {
  const GParamFlags needed = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_WRITABLE);
  // A construct-only property is writable by its flags, yet GObject accepts it only while the
  // object is being made, so it has to be ruled out separately.
  if ((param->flags & needed) != needed || (param->flags & G_PARAM_CONSTRUCT_ONLY) != 0)
    return false;
  if (FromFramework(param->owner_type)) return false;
  const std::string_view name = g_param_spec_get_name(const_cast<GParamSpec*>(param));
  return std::find(kFixedNames.begin(), kFixedNames.end(), name) == kFixedNames.end();
}

// The description of one property with its current value on `object`; false for a kind a page
// cannot show.
bool Describe(GObject* object, GParamSpec* param, DeviceProperty& out) {
  GValue value = G_VALUE_INIT;
  g_value_init(&value, param->value_type);
  g_object_get_property(object, param->name, &value);
  bool shown = true;
  // An enumeration's value type is its own registered type; the fundamental type reduces it to
  // G_TYPE_ENUM, so one branch serves all enumerations.
  const GType type = G_TYPE_FUNDAMENTAL(param->value_type);
  using Kind = DeviceProperty::Kind;
  if (type == G_TYPE_INT) {
    const auto* s = G_PARAM_SPEC_INT(param);
    out.kind = Kind::kInteger;
    out.minimum = s->minimum;
    out.maximum = s->maximum;
    out.value = int64_t{g_value_get_int(&value)};
  } else if (type == G_TYPE_UINT) {
    const auto* s = G_PARAM_SPEC_UINT(param);
    out.kind = Kind::kInteger;
    out.minimum = s->minimum;
    out.maximum = s->maximum;
    // The value is held as int64_t because a guint reaches 4294967295, which a 32-bit signed
    // number cannot hold.
    out.value = int64_t{g_value_get_uint(&value)};
  } else if (type == G_TYPE_DOUBLE || type == G_TYPE_FLOAT) {
    out.kind = Kind::kDouble;
    if (type == G_TYPE_DOUBLE) {
      out.minimum = G_PARAM_SPEC_DOUBLE(param)->minimum;
      out.maximum = G_PARAM_SPEC_DOUBLE(param)->maximum;
      out.value = g_value_get_double(&value);
    } else {
      out.minimum = G_PARAM_SPEC_FLOAT(param)->minimum;
      out.maximum = G_PARAM_SPEC_FLOAT(param)->maximum;
      out.value = static_cast<double>(g_value_get_float(&value));
    }
    const double span = out.maximum - out.minimum;
    // The step follows the width of the range: 0 to 1 (span 1) gives 0.01, 0 to 100 gives 0.1, and
    // 0 to 5000 gives 1. An empty range fails the first test and gets 0.1.
    out.step = span > 0 && span <= 10 ? 0.01 : span <= 1000 ? 0.1 : 1;
  } else if (type == G_TYPE_BOOLEAN) {
    out.kind = Kind::kBoolean;
    out.value = g_value_get_boolean(&value) != FALSE;
  } else if (type == G_TYPE_ENUM) {
    const GEnumClass* enums = G_PARAM_SPEC_ENUM(param)->enum_class;
    out.kind = Kind::kChoice;
    for (guint i = 0; i < enums->n_values; ++i) {
      // Each choice carries the enumeration's number, not its position in the list, since the
      // numbers may have gaps; ToGValue looks the same number up again.
      out.choices.push_back({enums->values[i].value, enums->values[i].value_nick});
    }
    out.value = int64_t{g_value_get_enum(&value)};
  } else if (type == G_TYPE_STRING) {
    out.kind = Kind::kText;
    // A string property that is unset reads as null and is shown as empty text, so the two look
    // alike in the list.
    const char* text = g_value_get_string(&value);
    out.value = std::string(text != nullptr ? text : "");
  } else {
    shown = false;
  }
  // Reached for the kinds that are not shown too, so that whatever g_object_get_property put into
  // the value is released on both ways out.
  g_value_unset(&value);
  if (!shown) return false;
  out.label = g_param_spec_get_nick(param);
  const char* blurb = g_param_spec_get_blurb(param);
  out.description = blurb != nullptr ? blurb : "";
  return true;
}

// Appends the listed properties of one object to `out`, with `prefix` before each name. The source
// itself has to be described first, with an empty prefix, because the test for hidden names looks
// at what `out` already holds.
void DescribeObject(GObject* object, const std::string& prefix, std::vector<DeviceProperty>& out) {
  guint count = 0;
  GParamSpec** specs = g_object_class_list_properties(G_OBJECT_GET_CLASS(object), &count);
  for (guint i = 0; i < count; ++i) {
    if (!Listed(specs[i])) continue;
    DeviceProperty p;
    p.name = prefix + specs[i]->name;
    // A source's own property hides a contained element's of the same name.
    const std::string plain = specs[i]->name;
    // Compares the bare name with the full names collected so far: a source's own "motion" hides
    // "videotestsrc0::motion", while two contained elements with the same property both stay, as
    // their entries carry prefixes.
    const bool hidden = !prefix.empty() && std::any_of(out.begin(), out.end(), [&](const auto& o) {
      return o.name == plain;
    });
    if (!hidden && Describe(object, specs[i], p)) out.push_back(std::move(p));
  }
  // Only the array is ours to free; the specs in it belong to the class.
  g_free(specs);
}

// The object (a new reference) and the property (owned by its class) `name` designates on
// `source`; false when there is none.
bool Lookup(GstElement* source, std::string_view name, GObject** target, GParamSpec** param) {
  const std::string key(name);
  if (GST_IS_CHILD_PROXY(source)) {
    // A bin is a child proxy, which resolves "<element>::<name>" to the contained element and a
    // plain name to the bin itself. The target comes back with a new reference, which the other
    // branch matches by taking one, so the caller releases it the same way in both cases.
    return gst_child_proxy_lookup(GST_CHILD_PROXY(source), key.c_str(), target, param) != FALSE;
  }
  *param = g_object_class_find_property(G_OBJECT_GET_CLASS(source), key.c_str());
  if (*param == nullptr) return false;
  *target = G_OBJECT(gst_object_ref(source));
  return true;
}

// `value` into a GValue of the property's type; false when the kinds do not match.
bool ToGValue(GParamSpec* param, const PropertyValue& value, GValue* out) {
  const GType type = G_TYPE_FUNDAMENTAL(param->value_type);
  // Done before the kind is checked, so `out` is initialised even when the result is false and the
  // caller has to unset it either way.
  g_value_init(out, param->value_type);
  const auto* whole = std::get_if<int64_t>(&value);
  const auto* fraction = std::get_if<double>(&value);
  // Whole numbers are checked against the target's range before the cast, which would otherwise
  // wrap: -1 for an unsigned property ends in the last branch and is refused.
  if (type == G_TYPE_INT && whole != nullptr && *whole >= std::numeric_limits<gint>::min() &&
      *whole <= std::numeric_limits<gint>::max()) {
    g_value_set_int(out, static_cast<gint>(*whole));
  } else if (type == G_TYPE_UINT && whole != nullptr && *whole >= 0 &&
             *whole <= std::numeric_limits<guint>::max()) {
    g_value_set_uint(out, static_cast<guint>(*whole));
  } else if (type == G_TYPE_DOUBLE && (fraction != nullptr || whole != nullptr)) {
    // A whole number is accepted for a fractional property, so 3 is stored as 3.0; the reverse,
    // 3.0 for an integer property, is refused.
    g_value_set_double(out, fraction != nullptr ? *fraction : static_cast<double>(*whole));
  } else if (type == G_TYPE_FLOAT && (fraction != nullptr || whole != nullptr)) {
    g_value_set_float(
        out, static_cast<float>(fraction != nullptr ? *fraction : static_cast<double>(*whole)));
  } else if (type == G_TYPE_BOOLEAN && std::holds_alternative<bool>(value)) {
    g_value_set_boolean(out, std::get<bool>(value) ? TRUE : FALSE);
  } else if (type == G_TYPE_ENUM && whole != nullptr &&
             g_enum_get_value(G_PARAM_SPEC_ENUM(param)->enum_class, static_cast<gint>(*whole)) !=
                 nullptr) {
    g_value_set_enum(out, static_cast<gint>(*whole));
  } else if (type == G_TYPE_STRING && std::holds_alternative<std::string>(value)) {
    g_value_set_string(out, std::get<std::string>(value).c_str());
  } else {
    return false;
  }
  return true;
}

}  // namespace

GstSourceProperties::GstSourceProperties(GstElement* source)
    : source_(source != nullptr ? GST_ELEMENT(gst_object_ref(source)) : nullptr) {
  if (!source_) return;
  GstElementFactory* factory = gst_element_get_factory(source_.get());
  // The factory is null for an element made directly with g_object_new, as the Test Pattern is;
  // such a source gets no node.
  if (factory == nullptr || std::string_view(GST_OBJECT_NAME(factory)) != "v4l2src") return;
  gchar* device = nullptr;
  g_object_get(source_.get(), "device", &device, nullptr);
  // g_object_get returned a copy of the string, which is freed here at the end of the constructor.
  gst::CharPtr owned(device);
  if (device != nullptr) node_ = std::make_unique<V4l2Node>(device);
}

GstSourceProperties::~GstSourceProperties() = default;

std::vector<DeviceProperty> GstSourceProperties::Describe() {
  std::vector<DeviceProperty> out;
  if (!source_) return out;
  DescribeObject(G_OBJECT(source_.get()), "", out);
  if (node_ && node_->IsOpen()) {
    std::vector<DeviceProperty> controls = node_->Controls();
    // The element's four picture settings give way only when the driver reports controls; with an
    // empty list they stay, so the page does not lose them.
    if (!controls.empty()) {
      std::erase_if(out, [](const DeviceProperty& p) {
        return p.name == "brightness" || p.name == "contrast" || p.name == "saturation" ||
               p.name == "hue";
      });
      out.insert(out.end(), controls.begin(), controls.end());
    }
    return out;
  }
  // A source made of elements: the settings of the elements in it that produce the picture or
  // the sound.
  if (GST_IS_BIN(source_.get())) {
    GstIterator* it = gst_bin_iterate_sources(GST_BIN(source_.get()));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
      auto* child = GST_ELEMENT(g_value_get_object(&item));
      gst::CharPtr child_name(gst_object_get_name(GST_OBJECT(child)));
      // The "::" form is the one gst_child_proxy_lookup understands, so a name from this list can
      // go back to Set unchanged.
      DescribeObject(G_OBJECT(child), std::string(child_name.get()) + "::", out);
      // Drops the reference to this child and leaves the value ready for the iterator's next one.
      g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
  }
  return out;
}

bool GstSourceProperties::Set(std::string_view name, const PropertyValue& value) {
  if (!source_) return false;
  // Control names are settled here and never reach the element's properties; without a node they
  // are refused.
  if (const auto control = ControlOfKey(name)) {
    if (!node_) return false;
    const auto* whole = std::get_if<int64_t>(&value);
    const auto* on = std::get_if<bool>(&value);
    // A switch is sent to the driver as 1 or 0, since controls take whole numbers.
    if (on != nullptr) return node_->SetControl(*control, *on ? 1 : 0);
    if (whole == nullptr || *whole < std::numeric_limits<int32_t>::min() ||
        *whole > std::numeric_limits<int32_t>::max()) {
      return false;
    }
    return node_->SetControl(*control, static_cast<int32_t>(*whole));
  }
  // Only what Describe lists can be set.
  const auto listed = Describe();
  // Without this test the lookup would also find properties the list leaves out, such as "device"
  // or "num-buffers", and change them on a running source.
  if (std::none_of(listed.begin(), listed.end(),
                   [name](const DeviceProperty& p) { return p.name == name; })) {
    return false;
  }
  GObject* target = nullptr;
  GParamSpec* param = nullptr;
  if (!Lookup(source_.get(), name, &target, &param)) return false;
  GValue v = G_VALUE_INIT;
  bool set = false;
  // A value outside the property's bounds is refused, not bent into them.
  if (ToGValue(param, value, &v) && !g_param_value_validate(param, &v)) {
    // g_param_value_validate returns TRUE when it had to alter the value: with a maximum of 100,
    // 150 would become 100, and the property is left as it was. Only a value that passed unaltered
    // gets here.
    g_object_set_property(target, param->name, &v);
    set = true;
  }
  if (G_IS_VALUE(&v)) g_value_unset(&v);
  // Releases the reference Lookup handed over; `param` belongs to its class and is not released.
  g_object_unref(target);
  return set;
}

}  // namespace halv
