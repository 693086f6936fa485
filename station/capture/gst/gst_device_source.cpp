/*
 * Lists the capture devices that GStreamer's device monitor holds, describes each with an id and a
 * flat list of formats, sizes and rates, and makes the source element for a chosen one. Devices
 * and CreateElement both build the list anew through Impl::List, so an id is resolved by
 * describing the present devices again and comparing. Arrivals, changes and removals take a second
 * path: the monitor's bus handler describes the device on the reporting thread and runs the change
 * callback under the mutex in Reports. The handler goes in before the monitor starts, and the
 * destructor stops the monitor before it clears the callback. A test picture and a test tone stand
 * beside the real devices and need no monitor.
 */
#include "station/capture/gst/gst_device_source.h"

#include <gst/gst.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "common/log_file.h"
#include "media/gst_ptr.h"
#include "station/capture/gst/gst_test_pattern.h"
#include "station/capture/gst/test_device_settings.h"

namespace halv {

namespace {

// Whether a value holds a type, without the casts of GLib's HOLDS macros (they drop const).
bool Holds(const GValue* v, GType type) { return g_type_check_value_holds(v, type) != FALSE; }

// ---- Ownership of GLib and GStreamer objects ----

template <class T>
using GstRef = std::unique_ptr<T, gst::ObjectUnref>;
using gst::CapsPtr;
using GCharPtr = gst::CharPtr;

struct StructureFree {
  void operator()(GstStructure* s) const {
    if (s != nullptr) gst_structure_free(s);
  }
};
using StructurePtr = std::unique_ptr<GstStructure, StructureFree>;

// Drops the list's reference to each device along with the list, so a device that is to outlive it
// needs a reference of its own (see Impl::List).
struct DeviceListFree {
  void operator()(GList* l) const { g_list_free_full(l, gst_object_unref); }
};
using DeviceList = std::unique_ptr<GList, DeviceListFree>;

struct StrvFree {
  void operator()(gchar** v) const { g_strfreev(v); }
};
using StrvPtr = std::unique_ptr<gchar*, StrvFree>;

// Unsets its value on every way out of a scope, but only once g_value_init has given it a type.
// Copying is ruled out because two copies would unset the same contents twice.
class ScopedValue {
 public:
  ScopedValue() = default;
  ~ScopedValue() {
    if (G_IS_VALUE(&v_)) g_value_unset(&v_);
  }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;
  GValue* get() { return &v_; }

 private:
  GValue v_ = G_VALUE_INIT;
};

// ---- Texts ----

// Valid UTF-8 without control characters (names reach menus and ids the settings file).
std::string CleanText(const char* text) {
  if (text == nullptr) return {};
  std::string out;
  if (g_utf8_validate(text, -1, nullptr)) {
    out = text;
  } else {
    // Bytes that are not UTF-8 are replaced rather than the name refused, so a device with a
    // broken name can still be listed.
    GCharPtr valid(g_utf8_make_valid(text, -1));
    out = valid.get();
  }
  for (char& c : out) {
    // The cast matters: where char is signed, the bytes of a multi-byte character are negative and
    // would count as control characters, turning "é" into two spaces.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return out;
}

// ---- Caps ----

constexpr std::array<std::pair<int, int>, 9> kCommonSizes{{{160, 120},
                                                           {176, 144},
                                                           {320, 240},
                                                           {352, 288},
                                                           {640, 480},
                                                           {720, 480},
                                                           {720, 576},
                                                           {800, 600},
                                                           {1280, 720}}};
// Bounds only sizes that a device states as fixed numbers; ranges and lists are tried against
// kCommonSizes instead.
constexpr int kMaxSide = 16384;
constexpr size_t kMaxCapsEntries = 256;  // a device listing more is cut, not trusted to be sane

// Whether a field (fixed, range or list) allows the number; a missing field allows any.
bool FieldAllows(const GValue* field, int value) {
  if (field == nullptr) return true;
  // With the number wrapped as a value, one intersection covers a fixed field, a range and a list
  // alike; the null destination asks only whether they meet.
  ScopedValue v;
  g_value_init(v.get(), G_TYPE_INT);
  g_value_set_int(v.get(), value);
  return gst_value_intersect(nullptr, field, v.get()) != FALSE;
}

// A fixed width and height give that one size, common or not. Otherwise each common size that both
// fields allow is taken: width 160 to 640 with height 120 to 480 gives 160x120, 176x144, 320x240,
// 352x288 and 640x480. With both fields missing all of kCommonSizes comes back, and a range that
// holds none of them gives an empty list.
std::vector<std::pair<int, int>> SizesOf(const GstStructure* s) {
  const GValue* w = gst_structure_get_value(s, "width");
  const GValue* h = gst_structure_get_value(s, "height");
  if (w != nullptr && h != nullptr && Holds(w, G_TYPE_INT) && Holds(h, G_TYPE_INT)) {
    const int width = g_value_get_int(w);
    const int height = g_value_get_int(h);
    // An empty list here means that ExpandDeviceCaps makes no entry from this structure.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return {};
    return {{width, height}};
  }
  std::vector<std::pair<int, int>> sizes;
  for (const auto& [width, height] : kCommonSizes) {
    if (FieldAllows(w, width) && FieldAllows(h, height)) sizes.emplace_back(width, height);
  }
  return sizes;
}

// The default of 30/1 is also the answer wherever a device names no usable rate.
struct Rate {
  int num = 30;
  int den = 1;
};

// Divides by den, so it is meant for rates from NearestRate, which lets through only positive
// denominators.
double RateDistance(Rate r) { return std::fabs(static_cast<double>(r.num) / r.den - 30.0); }

// The rate a fraction or fraction range offers closest to 30/1; none for other values.
std::optional<Rate> NearestRate(const GValue* v) {
  if (Holds(v, GST_TYPE_FRACTION)) {
    const Rate r{gst_value_get_fraction_numerator(v), gst_value_get_fraction_denominator(v)};
    // A numerator of 0 is kept, since 0/1 is how GStreamer writes a variable rate.
    if (r.num < 0 || r.den <= 0) return std::nullopt;
    return r;
  }
  if (Holds(v, GST_TYPE_FRACTION_RANGE)) {
    const GValue* lo = gst_value_get_fraction_range_min(v);
    const GValue* hi = gst_value_get_fraction_range_max(v);
    const Rate min{gst_value_get_fraction_numerator(lo), gst_value_get_fraction_denominator(lo)};
    const Rate max{gst_value_get_fraction_numerator(hi), gst_value_get_fraction_denominator(hi)};
    if (min.den <= 0 || max.den <= 0 || min.num < 0 || max.num < 0) return std::nullopt;
    // 30/1 is clamped into the range: 5/1 to 25/1 gives 25/1, 50/1 to 120/1 gives 50/1, and 1/1 to
    // 60/1 gives 30/1 itself. The comparison is made on the fractions, so the bounds are returned
    // exactly as the device wrote them.
    if (gst_util_fraction_compare(30, 1, min.num, min.den) < 0) return min;
    if (gst_util_fraction_compare(30, 1, max.num, max.den) > 0) return max;
    return Rate{};
  }
  return std::nullopt;
}

// Reduces the field to a single rate, so each structure adds its formats and sizes once rather
// than once per rate.
Rate RateOf(const GstStructure* s) {
  const GValue* v = gst_structure_get_value(s, "framerate");
  if (v == nullptr) return Rate{};
  if (Holds(v, GST_TYPE_LIST)) {
    std::optional<Rate> best;
    for (guint i = 0; i < gst_value_list_get_size(v); ++i) {
      const std::optional<Rate> r = NearestRate(gst_value_list_get_value(v, i));
      // From 15/1, 25/1 and 60/1 the distances are 15, 5 and 30, so 25/1 wins. On a tie the
      // earlier entry stays, and entries that are no usable fraction are passed over.
      if (r && (!best || RateDistance(*r) < RateDistance(*best))) best = r;
    }
    return best.value_or(Rate{});
  }
  return NearestRate(v).value_or(Rate{});
}

std::vector<std::string> FormatsOf(const GstStructure* s) {
  const GValue* v = gst_structure_get_value(s, "format");
  // One empty name, not an empty list: compressed types such as image/jpeg carry no format field,
  // and the loop in ExpandDeviceCaps must still run once for them.
  if (v == nullptr) return {std::string{}};
  if (Holds(v, G_TYPE_STRING)) return {CleanText(g_value_get_string(v))};
  std::vector<std::string> formats;
  if (Holds(v, GST_TYPE_LIST)) {
    for (guint i = 0; i < gst_value_list_get_size(v); ++i) {
      const GValue* item = gst_value_list_get_value(v, i);
      if (Holds(item, G_TYPE_STRING)) formats.push_back(CleanText(g_value_get_string(item)));
    }
  }
  return formats;
}

// Structures bound to other memory, such as a graphics card's, are told apart by their caps
// features; no features at all means ordinary system memory.
bool InSystemMemory(const GstCaps* caps, guint index) {
  GstCapsFeatures* f = gst_caps_get_features(caps, index);
  return f == nullptr || gst_caps_features_is_any(f) ||
         gst_caps_features_contains(f, GST_CAPS_FEATURE_MEMORY_SYSTEM_MEMORY);
}

// ---- Devices ----

bool IsSourceOf(GstDevice* device, DeviceKind kind) {
  // Both parts of the class have to be present, so sinks and devices of the other kind fail the
  // test.
  return gst_device_has_classes(
             device, kind == DeviceKind::kVideo ? "Video/Source" : "Audio/Source") != FALSE;
}

// The text belongs to `props` and is valid only as long as that structure. Null stands for a
// missing key, a value that is no string, or no properties at all, so callers compare with
// g_strcmp0 or go through CleanText.
const char* PropString(const GstStructure* props, const char* key) {
  return props == nullptr ? nullptr : gst_structure_get_string(props, key);
}

std::string StringProperty(GObject* object, const char* name) {
  // Asking an object for a property it lacks would only log a GLib warning, so an unknown name is
  // answered with an empty text first. The property must be a string one, since it is read into a
  // gchar pointer.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(object), name) == nullptr) return {};
  gchar* raw = nullptr;
  g_object_get(object, name, &raw, nullptr);
  GCharPtr value(raw);
  return CleanText(value.get());
}

// The name of the provider that listed the device; the device's type when it has none.
std::string ProviderName(GstDevice* device) {
  // The parent comes with a reference of its own, which GstRef gives back; the factory below is
  // only borrowed.
  GstRef<GstObject> parent(gst_object_get_parent(GST_OBJECT(device)));
  if (parent && GST_IS_DEVICE_PROVIDER(parent.get())) {
    GstDeviceProviderFactory* factory =
        gst_device_provider_get_factory(GST_DEVICE_PROVIDER(parent.get()));
    if (factory != nullptr) return CleanText(gst_plugin_feature_get_name(factory));
  }
  return G_OBJECT_TYPE_NAME(device);
}

// Tries the sources of the name from the cheapest on: the device object's own property, then its
// property list, and only then an element made just to read its "device" and dropped again.
std::string PulseSourceName(GstDevice* device, const GstStructure* props) {
  std::string name = StringProperty(G_OBJECT(device), "internal-name");
  if (name.empty()) name = CleanText(PropString(props, "device.name"));
  if (name.empty()) {
    gst::ElementPtr element = gst::AdoptElement(gst_device_create_element(device, nullptr));
    if (element) name = StringProperty(G_OBJECT(element.get()), "device");
  }
  return name;
}

// Prefers what identifies the hardware or the sound source over the display name: first a v4l2
// node, then a PulseAudio source, and last the provider with the name. "device.path" counts only
// for a device known to be v4l2. The last form repeats for two devices of the same name, which
// MakeIdsUnique sorts out.
std::string DeviceId(GstDevice* device, const GstStructure* props, const std::string& name) {
  const std::string type = G_OBJECT_TYPE_NAME(device);
  const char* node = PropString(props, "api.v4l2.path");
  if (node == nullptr &&
      (type == "GstV4l2Device" || g_strcmp0(PropString(props, "device.api"), "v4l2") == 0))
    node = PropString(props, "device.path");
  if (node != nullptr && node[0] != '\0') return CleanText(V4l2DeviceId(node).c_str());
  if (type == "GstPulseDevice") {
    const std::string source = PulseSourceName(device, props);
    if (!source.empty()) return "pulse:" + source;
  }
  return ProviderName(device) + ":" + name;
}

// Pairs the description with a counted reference, so the element can still be made from the very
// device after the provider's list is freed.
struct Listed {
  GstRef<GstDevice> device;
  CaptureDevice info;
};

// The description of a monitor's device; none for devices the station does not list (sound
// sources that only repeat an output).
std::optional<CaptureDevice> Describe(GstDevice* device, DeviceKind kind) {
  StructurePtr props(gst_device_get_properties(device));
  if (g_strcmp0(PropString(props.get(), "device.class"), "monitor") == 0) return std::nullopt;
  CaptureDevice d;
  d.kind = kind;
  GCharPtr display(gst_device_get_display_name(device));
  d.name = CleanText(display.get());
  d.id = DeviceId(device, props.get(), d.name);
  if (kind == DeviceKind::kVideo) {
    // Only cameras get their caps expanded; a sound device keeps an empty list, as TestToneDevice
    // does.
    CapsPtr caps(gst_device_get_caps(device));
    d.caps = ExpandDeviceCaps(caps.get());
  }
  return d;
}

// Ids must tell devices apart: a repeated one gets "#2", "#3", ... in list order.
void MakeIdsUnique(std::vector<Listed>& devices) {
  std::set<std::string> seen;
  for (Listed& l : devices) {
    std::string id = l.info.id;
    // Tested against the ids already given out, suffixes included. Three devices "a" become "a",
    // "a#2" and "a#3"; if the third were itself called "a#2", it would become "a#2#2".
    for (int n = 2; seen.contains(id); ++n) id = l.info.id + "#" + std::to_string(n);
    l.info.id = id;
    seen.insert(id);
  }
}

// A built-in device's starting values from the environment variable `variable`, when set; the
// parts left out go to the station's log.
void ApplyStartingSettings(GstElement* element, const char* variable,
                           std::span<const std::string_view> names) {
  const char* text = std::getenv(variable);
  if (text == nullptr) return;
  for (const std::string& why : ApplyTestDeviceSettings(G_OBJECT(element), text, names)) {
    CLogFile::Write(std::string(variable) + ": " + why + "; left out.");
  }
}

}  // namespace

// ---- Free functions ----

std::vector<CaptureCaps> ExpandDeviceCaps(const GstCaps* caps) {
  std::vector<CaptureCaps> out;
  // ANY caps hold no structures to read, so they give an empty list just as null does.
  if (caps == nullptr || gst_caps_is_any(caps)) return out;
  const guint n = gst_caps_get_size(caps);
  for (guint i = 0; i < n && out.size() < kMaxCapsEntries; ++i) {
    if (!InSystemMemory(caps, i)) continue;
    const GstStructure* s = gst_caps_get_structure(caps, i);
    const std::string media = CleanText(gst_structure_get_name(s));
    const std::vector<std::pair<int, int>> sizes = SizesOf(s);
    const Rate rate = RateOf(s);
    // Every format is crossed with every size at the structure's one rate: two formats and three
    // sizes give six entries.
    for (const std::string& format : FormatsOf(s)) {
      for (const auto& [width, height] : sizes) {
        CaptureCaps c{media, format, width, height, rate.num, rate.den};
        // Structures that differ only in what is not kept here, such as two rate lists with the
        // same nearest rate, would repeat an entry. The search through the whole list stays cheap
        // because kMaxCapsEntries bounds it.
        if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(std::move(c));
        if (out.size() >= kMaxCapsEntries) return out;
      }
    }
  }
  return out;
}

std::string V4l2DeviceId(const std::filesystem::path& node, const std::filesystem::path& by_id) {
  std::error_code ec;
  std::vector<std::string> links;
  // Errors go to `ec` instead of being thrown: without the directory the loop does not run, and
  // the id falls back to the node's path.
  for (std::filesystem::directory_iterator it(by_id, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code eq;
    // The comparison follows links, so a link matches when it leads to this node. A dangling one
    // only sets `eq` and is passed over.
    if (std::filesystem::equivalent(it->path(), node, eq) && !eq)
      links.push_back(it->path().string());
  }
  if (links.empty()) return "v4l2:" + node.string();
  // Several links may lead to one node and a directory has no fixed order; taking the first by
  // name gives the same id each time.
  std::sort(links.begin(), links.end());
  return "v4l2:" + links.front();
}

CaptureDevice TestPatternDevice() {
  CaptureDevice d{
      DeviceKind::kVideo, std::string(kTestPatternName), std::string(kTestPatternId), {}};
  // Three sizes in three formats make nine entries, ordered by size first, so 320x240 I420 leads.
  constexpr std::array<std::pair<int, int>, 3> kSizes{{{320, 240}, {640, 480}, {352, 288}}};
  for (const auto& [width, height] : kSizes) {
    for (const char* format : {"I420", "YUY2", "BGR"})
      d.caps.push_back(CaptureCaps{"video/x-raw", format, width, height, 30, 1});
  }
  return d;
}

CaptureDevice TestToneDevice() {
  return CaptureDevice{
      DeviceKind::kAudio, std::string(kTestToneName), std::string(kTestToneId), {}};
}

// ---- The device source ----

namespace {

// What the monitor's streaming threads reach; outlives the source while a report is under way.
struct Reports {
  std::mutex mutex;
  IDeviceSource::ChangeCallback callback;
};

using ReportsHolder = std::shared_ptr<Reports>;

// The bus calls this when the handler is replaced or the bus goes away. It deletes the heap copy
// of the shared pointer made in the constructor, and the Reports with it if that was the last
// holder.
void ReleaseReports(gpointer data) {
  std::unique_ptr<ReportsHolder> holder(static_cast<ReportsHolder*>(data));
}

// The first kind that fits settles it, so a device is reported at most once and as video if it
// fits both. Describe may be slow and therefore runs before the mutex is taken.
void Report(Reports& reports, GstDevice* device, bool arrived) {
  for (DeviceKind kind : {DeviceKind::kVideo, DeviceKind::kAudio}) {
    if (!IsSourceOf(device, kind)) continue;
    const std::optional<CaptureDevice> d = Describe(device, kind);
    if (!d) return;
    // Held during the call, so that once SetChangeCallback returns the old callback never runs.
    std::lock_guard lock(reports.mutex);
    if (reports.callback) reports.callback(*d, arrived);
    return;
  }
}

// Runs on whatever thread a provider reports from; no main loop is needed. Every message is
// dropped here, so the monitor's bus never fills up.
GstBusSyncReply OnMonitorMessage(GstBus*, GstMessage* message, gpointer data) {
  Reports& reports = **static_cast<ReportsHolder*>(data);
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_DEVICE_ADDED:
    case GST_MESSAGE_DEVICE_REMOVED: {
      GstDevice* raw = nullptr;
      const bool added = GST_MESSAGE_TYPE(message) == GST_MESSAGE_DEVICE_ADDED;
      if (added)
        gst_message_parse_device_added(message, &raw);
      else
        gst_message_parse_device_removed(message, &raw);
      // Parsing hands over a reference to the device, which is given back when this scope ends.
      GstRef<GstDevice> device(raw);
      if (device) Report(reports, device.get(), added);
      break;
    }
    case GST_MESSAGE_DEVICE_CHANGED: {
      GstDevice* raw_new = nullptr;
      GstDevice* raw_old = nullptr;
      gst_message_parse_device_changed(message, &raw_new, &raw_old);
      GstRef<GstDevice> now(raw_new);
      GstRef<GstDevice> before(raw_old);
      // A change is reported as an arrival with the new description; the old device is fetched
      // only so that its reference is released.
      if (now) Report(reports, now.get(), true);
      break;
    }
    default:
      break;
  }
  return GST_BUS_DROP;
}

}  // namespace

struct GstDeviceSource::Impl {
  GstRef<GstDeviceMonitor> monitor;
  GstRef<GstBus> bus;
  // Shared with the bus handler's copy, so a report still running does not lose the mutex and the
  // callback when Impl goes.
  ReportsHolder reports = std::make_shared<Reports>();
  bool running = false;

  // Nothing is cached between calls. Without a monitor the list is empty, and the built-in devices
  // remain.
  std::vector<Listed> List(DeviceKind kind) {
    std::vector<Listed> out;
    if (!monitor) return out;
    // Only what the running providers hold: asking the monitor would probe the providers that
    // could not start, which for a missing sound server means a blocking connection attempt
    // (and a leak inside the sound library) every time the Devices menu opens.
    const StrvPtr names(gst_device_monitor_get_providers(monitor.get()));
    for (gchar** name = names.get(); name != nullptr && *name != nullptr; ++name) {
      GstRef<GstDeviceProvider> provider(gst_device_provider_factory_get_by_name(*name));
      // A factory keeps a single provider and hands out that same one, so this asks about the
      // instance the monitor started and not a fresh one.
      if (!provider || !gst_device_provider_is_started(provider.get())) continue;
      DeviceList list(gst_device_provider_get_devices(provider.get()));
      for (GList* l = list.get(); l != nullptr; l = l->next) {
        GstDevice* device = GST_DEVICE(l->data);
        if (!IsSourceOf(device, kind)) continue;
        std::optional<CaptureDevice> d = Describe(device, kind);
        if (!d) continue;
        out.push_back(Listed{GstRef<GstDevice>(GST_DEVICE(gst_object_ref(device))), std::move(*d)});
      }
    }
    // Done once over all providers together, since two of them may produce the same id.
    MakeIdsUnique(out);
    return out;
  }
};

GstDeviceSource::GstDeviceSource() : impl_(std::make_unique<Impl>()) {
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  GstDeviceMonitor* made = gst_device_monitor_new();
  if (made == nullptr) return;
  // GstRef gives back one reference at the end, so a floating one has to be made ours first.
  if (g_object_is_floating(made)) gst_object_ref_sink(made);
  impl_->monitor.reset(made);
  GstDeviceMonitor* m = impl_->monitor.get();
  // Also the devices one provider hides behind another (a camera behind a sound server's own
  // listing): the station opens cameras through v4l2 itself.
  gst_device_monitor_set_show_all_devices(m, TRUE);
  gst_device_monitor_add_filter(m, "Video/Source", nullptr);
  gst_device_monitor_add_filter(m, "Audio/Source", nullptr);
  impl_->bus.reset(gst_device_monitor_get_bus(m));
  if (impl_->bus) {
    auto holder = std::make_unique<ReportsHolder>(impl_->reports);
    // The bus now owns the holder and frees it through ReleaseReports. Setting the handler before
    // the start means no message finds the bus without it.
    gst_bus_set_sync_handler(impl_->bus.get(), OnMonitorMessage, holder.release(), ReleaseReports);
  }
  impl_->running = gst_device_monitor_start(m) != FALSE;
}

// True both when no monitor could be made and when it did not start; the answer is settled in the
// constructor.
bool GstDeviceSource::MonitorFailed() const { return !impl_->running; }

// The order counts: stopping the monitor ends new reports, taking the mutex waits for a callback
// under way, and a late report then finds no callback. Removing the handler last frees its share
// of Reports.
GstDeviceSource::~GstDeviceSource() {
  if (impl_->running) gst_device_monitor_stop(impl_->monitor.get());
  {
    std::lock_guard lock(impl_->reports->mutex);
    impl_->reports->callback = nullptr;
  }
  if (impl_->bus) gst_bus_set_sync_handler(impl_->bus.get(), nullptr, nullptr, nullptr);
}

std::vector<CaptureDevice> GstDeviceSource::Devices(DeviceKind kind) {
  std::vector<CaptureDevice> out;
  for (Listed& l : impl_->List(kind)) out.push_back(std::move(l.info));
  // Added after the ids were made unique, so the built-in ids stay exactly the constants that
  // CreateElement compares with. The list is therefore never empty.
  out.push_back(kind == DeviceKind::kVideo ? TestPatternDevice() : TestToneDevice());
  return out;
}

// Waits for a running callback to finish. It must not be called from inside the callback, whose
// thread already holds this mutex, nor under a lock the callback needs.
void GstDeviceSource::SetChangeCallback(ChangeCallback callback) {
  std::lock_guard lock(impl_->reports->mutex);
  impl_->reports->callback = std::move(callback);
}

// Gives null when no present device has the id or the element cannot be made, so the caller has to
// check.
GstElement* GstDeviceSource::CreateElement(const CaptureDevice& device) {
  if (device.id == kTestPatternId) {
    GstElement* e = MakeTestPatternSource();
    if (e != nullptr) ApplyStartingSettings(e, "HALV_TEST_PATTERN", kTestPatternSettingNames);
    return e;
  }
  if (device.id == kTestToneId) {
    GstElement* e = gst_element_factory_make("audiotestsrc", nullptr);
    if (e == nullptr) return nullptr;
    // Makes the tone run at the clock's pace like a real device instead of as fast as it can be
    // computed.
    g_object_set(e, "is-live", TRUE, nullptr);
    ApplyStartingSettings(e, "HALV_TEST_TONE", kTestToneSettingNames);
    return e;
  }
  // A real device is made only from the monitor's own description of a device present now;
  // the id is compared, never opened.
  for (Listed& l : impl_->List(device.kind)) {
    // The ids went through MakeIdsUnique as they did for Devices, so "#2" finds the second of two
    // equal devices. The list lives until the loop ends, which keeps the device valid during the
    // call.
    if (l.info.id == device.id) return gst_device_create_element(l.device.get(), nullptr);
  }
  return nullptr;
}

}  // namespace halv
