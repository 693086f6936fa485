/*
 * Checks how a device source lists, reports and opens cameras and sound inputs, first with its
 * built-in test devices and then with devices that a GStreamer provider defined here adds and
 * removes at run time. The provider is registered once per process and starts empty. A test makes
 * a device, adds it to the provider and follows it through the change callback, the device list
 * and the element created for it, which a small pipeline plays until a buffer arrives. Buffers
 * arrive on streaming threads, so what the tests wait for sits behind a mutex and a condition
 * variable, with a ten-second bound. The remaining tests check the expansion of caps into fixed
 * formats and the choice of V4L2 ids without any device.
 */
#include "station/capture/gst/gst_device_source.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace {

using halv::CaptureCaps;
using halv::CaptureDevice;
using halv::DeviceKind;
using halv::GstDeviceSource;

struct GstUnref {
  void operator()(gpointer p) const {
    if (p != nullptr) gst_object_unref(p);
  }
};
template <class T>
using GstRef = std::unique_ptr<T, GstUnref>;

// Caps are mini objects, not GObjects, so gst_object_unref cannot release them and they need a
// deleter of their own.
struct CapsUnref {
  void operator()(GstCaps* c) const { gst_caps_unref(c); }
};
using CapsPtr = std::unique_ptr<GstCaps, CapsUnref>;

// Parsing caps and registering a plugin both need GStreamer initialised. The check lets each
// helper call this without regard to which test runs first.
void InitGst() {
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
}

// Takes `source` (floating) into a pipeline with a fakesink; true when a buffer reaches the sink
// within a few seconds of PLAYING.
bool DeliversBuffers(GstElement* source) {
  if (source == nullptr) return false;
  GstRef<GstElement> pipeline(gst_pipeline_new(nullptr));
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  if (sink == nullptr) return false;
  // The bin takes over the floating references of both elements, so releasing the pipeline frees
  // them. A caller must therefore read whatever it wants from `source` before this function and
  // must not touch it afterwards.
  gst_bin_add_many(GST_BIN(pipeline.get()), source, sink, nullptr);
  if (!gst_element_link(source, sink)) return false;

  // Shared between the streaming thread, which counts, and this thread, which waits. It lives on
  // the stack and is destroyed before the pipeline, so no buffer may reach the probe once the
  // function returns.
  struct Seen {
    std::mutex mutex;
    std::condition_variable cv;
    int buffers = 0;
  } seen;
  GstRef<GstPad> pad(gst_element_get_static_pad(sink, "sink"));
  // The probe sits on the sink's own pad, so a buffer counts only when it has come all the way
  // across the link. Returning OK lets the buffer pass and keeps the probe in place.
  gst_pad_add_probe(
      pad.get(), GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo*, gpointer data) {
        auto* s = static_cast<Seen*>(data);
        std::lock_guard lock(s->mutex);
        ++s->buffers;
        s->cv.notify_all();
        return GST_PAD_PROBE_OK;
      },
      &seen, nullptr);
  if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return false;
  }
  bool got = false;
  {
    // The lock is held only inside this block. Going to NULL waits for the streaming thread, which
    // could itself be waiting for this mutex in the probe; holding it across the state change
    // could deadlock.
    std::unique_lock lock(seen.mutex);
    // The predicate looks at the count, so a buffer that came before the wait began is not missed.
    // On a timeout the result is the predicate's last value, false.
    got = seen.cv.wait_for(lock, std::chrono::seconds(10), [&] { return seen.buffers > 0; });
  }
  // Stops the streaming thread, so that the probe can no longer use `seen` when it goes out of
  // scope.
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  return got;
}

// Gives the short text name of an enum property's current value, such as "ball" for a pattern, so
// tests need not rely on its number. The result is empty when the object has no such property or
// the value is not in the enum.
std::string EnumNick(GObject* object, const char* property) {
  GParamSpec* param = g_object_class_find_property(G_OBJECT_GET_CLASS(object), property);
  if (param == nullptr) return {};
  int value = 0;
  g_object_get(object, property, &value, nullptr);
  GEnumValue* e = g_enum_get_value(G_PARAM_SPEC_ENUM(param)->enum_class, value);
  return e == nullptr ? std::string{} : e->value_nick;
}

// ---- A device provider of the test program's own, so devices can come and go for real ----

struct TestDevice {
  // GObject treats a pointer to an instance as a pointer to its parent type, so the parent must be
  // the first member. The same holds for the class structure and for the provider's pair below.
  GstDevice parent;
};
struct TestDeviceClass {
  GstDeviceClass parent_class;
};

// Runs when an element is asked of a test device. The device's class alone decides between a tone
// and a picture source, so devices made here deliver real buffers without hardware.
GstElement* TestDeviceCreateElement(GstDevice* device, const gchar* name) {
  return gst_element_factory_make(
      gst_device_has_classes(device, "Audio/Source") ? "audiotestsrc" : "videotestsrc", name);
}

void TestDeviceClassInit(gpointer klass, gpointer) {
  GST_DEVICE_CLASS(klass)->create_element = TestDeviceCreateElement;
}

GType TestDeviceType() {
  // A type name can be registered only once per process. The function-local static does it on the
  // first call and hands the same type to later ones.
  static const GType type = g_type_register_static_simple(
      GST_TYPE_DEVICE, "HalvTestDevice", sizeof(TestDeviceClass), TestDeviceClassInit,
      sizeof(TestDevice), nullptr, static_cast<GTypeFlags>(0));
  return type;
}

struct TestProvider {
  GstDeviceProvider parent;
};
struct TestProviderClass {
  GstDeviceProviderClass parent_class;
};

void TestProviderClassInit(gpointer klass, gpointer) {
  GstDeviceProviderClass* pc = GST_DEVICE_PROVIDER_CLASS(klass);
  // Neither probing nor starting brings out a device, so the provider has exactly those that a
  // test adds by hand. Start must still return TRUE, since FALSE would report that monitoring
  // could not begin.
  pc->probe = [](GstDeviceProvider*) -> GList* { return nullptr; };
  pc->start = [](GstDeviceProvider*) -> gboolean { return TRUE; };
  pc->stop = [](GstDeviceProvider*) {};
  // Device classes are matched word by word, so this one string answers to a filter for
  // "Video/Source" as well as to one for "Audio/Source".
  gst_device_provider_class_set_static_metadata(pc, "Halvorantis test devices",
                                                "Video/Audio/Source",
                                                "Devices the tests plug in and out", "Halvorantis");
}

GType TestProviderType() {
  static const GType type = g_type_register_static_simple(
      GST_TYPE_DEVICE_PROVIDER, "HalvTestProvider", sizeof(TestProviderClass),
      TestProviderClassInit, sizeof(TestProvider), nullptr, static_cast<GTypeFlags>(0));
  return type;
}

// The tests fetch the provider by this name, and it is also the prefix of the ids they expect, as
// in "halvtestprovider:Halv Test Camera".
constexpr const char* kProviderName = "halvtestprovider";

void RegisterTestProvider() {
  static std::once_flag once;
  std::call_once(once, [] {
    InitGst();
    const gboolean ok = gst_plugin_register_static(
        GST_VERSION_MAJOR, GST_VERSION_MINOR, "halvtestdevices", "Devices for the station's tests",
        [](GstPlugin* plugin) -> gboolean {
          // A rank above none is needed for device monitors to pick the provider up.
          return gst_device_provider_register(plugin, kProviderName, GST_RANK_PRIMARY,
                                              TestProviderType());
        },
        "1.0", "LGPL", "halvorantis", "halvorantis", "https://halvorantis.invalid/");
    // A failure here leaves only the lambda, not the test. The fixture's own check of `provider_`
    // then stops the test, because an unregistered provider cannot be found by name.
    ASSERT_TRUE(ok);
  });
}

// A new device (our own reference) of the test provider.
GstRef<GstDevice> MakeDevice(const char* name, const char* klass, const char* caps,
                             const char* properties) {
  CapsPtr c(gst_caps_from_string(caps));
  GstStructure* props = gst_structure_from_string(properties, nullptr);
  // The device keeps its own copies or references of the caps and the properties, so both are
  // released here once it is built.
  GstDevice* d = GST_DEVICE(g_object_new(TestDeviceType(), "display-name", name, "device-class",
                                         klass, "caps", c.get(), "properties", props, nullptr));
  gst_structure_free(props);
  // A new device has a floating reference. Sinking it makes the returned pointer a real owner, so
  // the device outlives its removal from the provider and the test can still name it in that call.
  return GstRef<GstDevice>(GST_DEVICE(gst_object_ref_sink(d)));
}

struct Change {
  CaptureDevice device;
  bool arrived;
};

// Collects the reports of a change callback so that a test can wait for them from its own thread.
class Changes {
 public:
  void Add(const CaptureDevice& d, bool arrived) {
    std::lock_guard lock(mutex_);
    changes_.push_back({d, arrived});
    cv_.notify_all();
  }
  // Waits until at least `n` changes were seen; the list as it is then.
  std::vector<Change> WaitFor(size_t n) {
    std::unique_lock lock(mutex_);
    // A timeout is not an error here: the list comes back shorter than `n`, so callers check its
    // size before they index it.
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return changes_.size() >= n; });
    return changes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Change> changes_;
};

// ---- Tests ----

TEST(GstDeviceSourceTest, BuiltInDevicesAreListedLastWithTheirFormats) {
  GstDeviceSource source;
  const std::vector<CaptureDevice> video = source.Devices(DeviceKind::kVideo);
  ASSERT_FALSE(video.empty());
  // A machine may have real cameras, so the built-in device is looked for at the end of the list
  // and not at a fixed index.
  EXPECT_EQ(video.back(), halv::TestPatternDevice());
  EXPECT_EQ(video.back().name, "Test Pattern");
  EXPECT_EQ(video.back().id, "test:pattern");
  const std::vector<CaptureCaps> first_four = {{"video/x-raw", "I420", 320, 240, 30, 1},
                                               {"video/x-raw", "YUY2", 320, 240, 30, 1},
                                               {"video/x-raw", "BGR", 320, 240, 30, 1},
                                               {"video/x-raw", "I420", 640, 480, 30, 1}};
  ASSERT_EQ(video.back().caps.size(), 9u);
  EXPECT_EQ(std::vector<CaptureCaps>(video.back().caps.begin(), video.back().caps.begin() + 4),
            first_four);
  // The order checked is by size first, then by format. With three formats to a size, index 8 = 2
  // * 3 + 2 is the third format (BGR) at the third size (352x288), the last of the nine.
  EXPECT_EQ(video.back().caps[8], (CaptureCaps{"video/x-raw", "BGR", 352, 288, 30, 1}));

  const std::vector<CaptureDevice> audio = source.Devices(DeviceKind::kAudio);
  ASSERT_FALSE(audio.empty());
  EXPECT_EQ(audio.back().name, "Test Tone");
  EXPECT_EQ(audio.back().id, "test:tone");
  for (const CaptureDevice& d : video) EXPECT_EQ(d.kind, DeviceKind::kVideo) << d.name;
  for (const CaptureDevice& d : audio) EXPECT_EQ(d.kind, DeviceKind::kAudio) << d.name;
}

TEST(GstDeviceSourceTest, BuiltInDevicesMakeWorkingLiveSources) {
  GstDeviceSource source;
  GstElement* video = source.CreateElement(halv::TestPatternDevice());
  ASSERT_NE(video, nullptr);
  // The ball in a bin of the Test Pattern's own, moving until told otherwise.
  ASSERT_TRUE(GST_IS_BIN(video));
  // The element is a bin, so "is-live" and "pattern" are read from the source inside it, while
  // "motion" further down belongs to the bin itself.
  GstIterator* sources = gst_bin_iterate_sources(GST_BIN(video));
  GValue inner = G_VALUE_INIT;
  ASSERT_EQ(gst_iterator_next(sources, &inner), GST_ITERATOR_OK);
  GObject* pattern = G_OBJECT(g_value_get_object(&inner));
  gboolean live = FALSE;
  g_object_get(pattern, "is-live", &live, nullptr);
  EXPECT_TRUE(live);
  EXPECT_EQ(EnumNick(pattern, "pattern"), "ball");
  // The value holds a reference to the inner source. It is dropped before the bin is handed over
  // to the pipeline.
  g_value_unset(&inner);
  gst_iterator_free(sources);
  gboolean motion = FALSE;
  g_object_get(video, "motion", &motion, nullptr);
  EXPECT_TRUE(motion);
  EXPECT_TRUE(DeliversBuffers(video));

  GstElement* audio = source.CreateElement(halv::TestToneDevice());
  ASSERT_NE(audio, nullptr);
  g_object_get(audio, "is-live", &live, nullptr);
  EXPECT_TRUE(live);
  EXPECT_TRUE(DeliversBuffers(audio));
}

// HALV_TEST_PATTERN and HALV_TEST_TONE give the built-in devices their starting values; a part
// that does not fit is left out and the rest still applies.
TEST(GstDeviceSourceTest, BuiltInDevicesTakeStartingValuesFromTheEnvironment) {
  GstDeviceSource source;
  // Each variable mixes parts that apply with one that does not: "speed" for the picture and
  // "motion-period" for the tone. The checks below read the parts that must still take effect.
  ASSERT_EQ(::setenv("HALV_TEST_PATTERN", "motion-period=4,area=right,speed=9", 1), 0);
  ASSERT_EQ(::setenv("HALV_TEST_TONE", "freq=1000,motion-period=4", 1), 0);
  // These elements are never put into a pipeline, so their floating references are sunk here for
  // the smart pointers to own and release.
  GstRef<GstElement> video(
      GST_ELEMENT(gst_object_ref_sink(source.CreateElement(halv::TestPatternDevice()))));
  GstRef<GstElement> audio(
      GST_ELEMENT(gst_object_ref_sink(source.CreateElement(halv::TestToneDevice()))));
  ::unsetenv("HALV_TEST_PATTERN");
  ::unsetenv("HALV_TEST_TONE");
  // Both variables are already unset at this point, so a failing check cannot leave them behind
  // for the tests that follow.
  ASSERT_TRUE(video && audio);
  guint period = 0;
  g_object_get(video.get(), "motion-period", &period, nullptr);
  EXPECT_EQ(period, 4u);
  EXPECT_EQ(EnumNick(G_OBJECT(video.get()), "area"), "right");
  double freq = 0;
  g_object_get(audio.get(), "freq", &freq, nullptr);
  EXPECT_DOUBLE_EQ(freq, 1000.0);

  // Without the variables, the devices as they always are.
  GstRef<GstElement> plain(
      GST_ELEMENT(gst_object_ref_sink(source.CreateElement(halv::TestPatternDevice()))));
  // `period` still holds 4 from the first element, so the 0 expected next can only come from this
  // read.
  g_object_get(plain.get(), "motion-period", &period, nullptr);
  EXPECT_EQ(period, 0u);
}

TEST(GstDeviceSourceTest, DeviceNotPresentMakesNoElement) {
  GstDeviceSource source;
  // An id is only compared with the devices present: a path in it is never opened.
  const CaptureDevice absent{DeviceKind::kVideo, "Cam", "v4l2:/dev/video0", {}};
  const CaptureDevice hostile{DeviceKind::kVideo, "x", "filesrc location=/etc/passwd", {}};
  // A list of one holds just the built-in pattern. With a real camera attached, the id of `absent`
  // might belong to a present device, so that check is left out.
  if (source.Devices(DeviceKind::kVideo).size() == 1) {
    EXPECT_EQ(source.CreateElement(absent), nullptr);
  }
  EXPECT_EQ(source.CreateElement(hostile), nullptr);
}

class DeviceArrivalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestProvider();
    // A provider factory hands out one shared instance, so this is the same object that a device
    // source in the process monitors. Devices added through it reach that source, and they stay
    // until removed, which is why each test takes its own out again.
    provider_.reset(gst_device_provider_factory_get_by_name(kProviderName));
    ASSERT_TRUE(provider_);
  }
  GstRef<GstDeviceProvider> provider_;
};

TEST_F(DeviceArrivalTest, ArrivalAndRemovalReachTheCallbackAndTheList) {
  GstDeviceSource source;
  Changes changes;
  source.SetChangeCallback([&](const CaptureDevice& d, bool arrived) { changes.Add(d, arrived); });

  // Two kinds of format in one device: raw pictures with a single rate, and JPEG with a choice of
  // 15/1 and 30/1. The expected list keeps their order, takes 30/1 for the JPEG entry and leaves
  // its pixel format empty.
  GstRef<GstDevice> cam = MakeDevice("Halv Test Camera", "Video/Source",
                                     "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1;"
                                     "image/jpeg,width=1280,height=720,framerate={15/1,30/1}",
                                     "props");
  gst_device_provider_device_add(provider_.get(), cam.get());
  std::vector<Change> seen = changes.WaitFor(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].arrived);
  EXPECT_EQ(seen[0].device.kind, DeviceKind::kVideo);
  EXPECT_EQ(seen[0].device.name, "Halv Test Camera");
  EXPECT_EQ(seen[0].device.id, "halvtestprovider:Halv Test Camera");
  const std::vector<CaptureCaps> caps = {{"video/x-raw", "YUY2", 640, 480, 30, 1},
                                         {"image/jpeg", "", 1280, 720, 30, 1}};
  EXPECT_EQ(seen[0].device.caps, caps);

  std::vector<CaptureDevice> video = source.Devices(DeviceKind::kVideo);
  ASSERT_GE(video.size(), 2u);
  EXPECT_EQ(video.front(), seen[0].device);  // real devices first
  EXPECT_EQ(video.back().id, "test:pattern");
  EXPECT_TRUE(DeliversBuffers(source.CreateElement(video.front())));

  gst_device_provider_device_remove(provider_.get(), cam.get());
  seen = changes.WaitFor(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[1].arrived);
  // The removal must carry the same id as the arrival, since that is how a receiver can tell which
  // device has gone.
  EXPECT_EQ(seen[1].device.id, seen[0].device.id);
  video = source.Devices(DeviceKind::kVideo);
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(video.front().id, "test:pattern");
  EXPECT_EQ(source.CreateElement(seen[0].device), nullptr);  // gone: nothing to open
}

TEST_F(DeviceArrivalTest, SoundMonitorsAreNotSourcesAndSilencedCallbacksStayQuiet) {
  GstDeviceSource source;
  Changes changes;
  source.SetChangeCallback([&](const CaptureDevice& d, bool arrived) { changes.Add(d, arrived); });

  // The monitor and the microphone share class and caps; only the "device.class" property tells
  // them apart.
  GstRef<GstDevice> monitor = MakeDevice("Monitor of Speakers", "Audio/Source", "audio/x-raw",
                                         "props,device.class=monitor");
  GstRef<GstDevice> mic =
      MakeDevice("Halv Test Mic", "Audio/Source", "audio/x-raw", "props,device.class=sound");
  // The monitor goes in first. Were it reported, its entry would come ahead of the microphone's,
  // and the checks on the first report would fail.
  gst_device_provider_device_add(provider_.get(), monitor.get());
  gst_device_provider_device_add(provider_.get(), mic.get());
  std::vector<Change> seen = changes.WaitFor(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].device.name, "Halv Test Mic");
  EXPECT_EQ(seen[0].device.kind, DeviceKind::kAudio);

  std::vector<CaptureDevice> audio = source.Devices(DeviceKind::kAudio);
  ASSERT_EQ(audio.size(), 2u);
  EXPECT_EQ(audio[0].name, "Halv Test Mic");
  EXPECT_EQ(audio[1].id, "test:tone");
  EXPECT_TRUE(DeliversBuffers(source.CreateElement(audio[0])));

  // After the callback is cleared, no report comes (reports are made while the provider posts).
  source.SetChangeCallback({});
  gst_device_provider_device_remove(provider_.get(), mic.get());
  gst_device_provider_device_remove(provider_.get(), monitor.get());
  // The microphone's arrival already satisfies the wait, so this returns at once. It needs no
  // delay to catch a stray report, because one would have been made during the removals above.
  EXPECT_EQ(changes.WaitFor(1).size(), 1u);
  EXPECT_EQ(source.Devices(DeviceKind::kAudio).size(), 1u);
}

TEST_F(DeviceArrivalTest, DevicesWithTheSameNameGetDistinctIds) {
  GstDeviceSource source;
  // Both devices have the same name, class and caps, so an id built from provider and name alone
  // would be the same for the two.
  GstRef<GstDevice> a =
      MakeDevice("Twin", "Video/Source", "video/x-raw,format=I420,width=320,height=240", "props");
  GstRef<GstDevice> b =
      MakeDevice("Twin", "Video/Source", "video/x-raw,format=I420,width=320,height=240", "props");
  gst_device_provider_device_add(provider_.get(), a.get());
  gst_device_provider_device_add(provider_.get(), b.get());
  const std::vector<CaptureDevice> video = source.Devices(DeviceKind::kVideo);
  ASSERT_EQ(video.size(), 3u);
  EXPECT_NE(video[0].id, video[1].id);
  // Opens the second twin, to show that the altered id can be found again and not merely listed.
  EXPECT_TRUE(DeliversBuffers(source.CreateElement(video[1])));
  gst_device_provider_device_remove(provider_.get(), a.get());
  gst_device_provider_device_remove(provider_.get(), b.get());
}

TEST(ExpandDeviceCapsTest, FixedFormatsInTheDevicesOrder) {
  InitGst();
  struct Case {
    const char* caps;
    std::vector<CaptureCaps> expected;
  };
  // Each entry pairs a device's caps with the exact list expected, order included. The rate is the
  // closest to 30/1: [1/1,25/1] gives 25/1; {60/1,15/1,10/1} gives 15/1, being 15 away where 60/1
  // is 30 away; [50/1,60/1] gives 50/1; and a list with both 30000/1001 and a range up to 30/1
  // gives 30/1 exactly. Caps without a rate get 30/1.
  const Case cases[] = {
      {"video/x-raw,format=YUY2,width=640,height=480,framerate=30/1;"
       "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1",
       {{"video/x-raw", "YUY2", 640, 480, 30, 1}, {"video/x-raw", "YUY2", 320, 240, 30, 1}}},
      // Ranges of sizes: the common sizes that fit; rates: the one nearest 30/1.
      {"video/x-raw,format=I420,width=[160,400],height=[120,300],framerate=[1/1,25/1]",
       {{"video/x-raw", "I420", 160, 120, 25, 1},
        {"video/x-raw", "I420", 176, 144, 25, 1},
        {"video/x-raw", "I420", 320, 240, 25, 1},
        {"video/x-raw", "I420", 352, 288, 25, 1}}},
      {"video/x-raw,format={I420,NV12},width=320,height=240,framerate={60/1,15/1,10/1}",
       {{"video/x-raw", "I420", 320, 240, 15, 1}, {"video/x-raw", "NV12", 320, 240, 15, 1}}},
      {"video/x-raw,format=UYVY,width=720,height=576,framerate=[50/1,60/1]",
       {{"video/x-raw", "UYVY", 720, 576, 50, 1}}},
      {"video/x-raw,format=YUY2,width=640,height=480,framerate={30000/1001,[1/1,30/1]}",
       {{"video/x-raw", "YUY2", 640, 480, 30, 1}}},
      {"image/jpeg,width=1280,height=720", {{"image/jpeg", "", 1280, 720, 30, 1}}},
      // Kept for the format choice to rule out.
      {"video/x-bayer,format=bggr,width=640,height=480,framerate=30/1",
       {{"video/x-bayer", "bggr", 640, 480, 30, 1}}},
      // Not in system memory, absurd sizes, duplicates.
      {"video/x-raw(memory:DMABuf),format=I420,width=320,height=240", {}},
      {"video/x-raw,format=I420,width=0,height=240;video/x-raw,format=I420,width=99999,height=2",
       {}},
      {"video/x-raw,format=I420,width=320,height=240;video/x-raw,format=I420,width=320,height=240",
       {{"video/x-raw", "I420", 320, 240, 30, 1}}},
      {"video/x-raw,format=I420,width=[2000,4000],height=[2000,4000]", {}},
      {"ANY", {}},
      {"EMPTY", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caps);
    CapsPtr caps(gst_caps_from_string(c.caps));
    // "ANY" and "EMPTY" also parse to valid caps, so this holds for them too; it is their
    // expansion that must be empty.
    ASSERT_TRUE(caps);
    EXPECT_EQ(halv::ExpandDeviceCaps(caps.get()), c.expected);
  }
  EXPECT_TRUE(halv::ExpandDeviceCaps(nullptr).empty());

  // Every size in a range and many formats: the list stays bounded.
  CapsPtr many(gst_caps_from_string(
      "video/x-raw,format={I420,YV12,YUY2,UYVY,BGR,BGRx,RGB16,RGB15,NV12,NV21,GRAY8,Y41B,Y42B,"
      "Y444,v308,AYUV,ARGB,RGBA,ABGR,BGRA,xRGB,RGBx,xBGR,GRAY16_LE,GRAY16_BE,NV16,NV24,IYU1,"
      "YVU9,YUV9,v210,v216,UYVP,A420,RGB8P,YVYU,IYU2},width=[1,8192],height=[1,8192]"));
  // The caps name 37 formats and give no rate, so each size adds 37 entries. Six sizes would give
  // 222 and seven give 259, so the limit of 256 cuts the list once seven common sizes fit.
  EXPECT_EQ(halv::ExpandDeviceCaps(many.get()).size(), 256u);
}

TEST(V4l2DeviceIdTest, PrefersTheFirstByIdLinkToTheNode) {
  halv::testing::TempDir dir;
  const auto node = dir / "video0";
  const auto other = dir / "video1";
  // Plain empty files serve as device nodes, because the id depends only on paths and on where the
  // links lead.
  ASSERT_TRUE(halv::testing::WriteFileBytes(node, ""));
  ASSERT_TRUE(halv::testing::WriteFileBytes(other, ""));
  const auto by_id = dir / "by-id";
  std::filesystem::create_directories(by_id);
  // The link that sorts later is made first, so the expected choice, "usb-A_Cam-video-index0",
  // follows from the names and not from the order of creation.
  std::filesystem::create_symlink(node, by_id / "usb-B_Cam-video-index0");
  std::filesystem::create_symlink(node, by_id / "usb-A_Cam-video-index0");
  // Differs from the link above only in its last digit but leads to the other node, so a link has
  // to be matched by its target.
  std::filesystem::create_symlink(other, by_id / "usb-A_Cam-video-index1");
  // A link whose target does not exist must be passed over without spoiling the search for the
  // others.
  std::filesystem::create_symlink(dir / "gone", by_id / "usb-dangling");

  EXPECT_EQ(halv::V4l2DeviceId(node, by_id), "v4l2:" + (by_id / "usb-A_Cam-video-index0").string());
  EXPECT_EQ(halv::V4l2DeviceId(other, by_id),
            "v4l2:" + (by_id / "usb-A_Cam-video-index1").string());
  const auto lone = dir / "video2";
  ASSERT_TRUE(halv::testing::WriteFileBytes(lone, ""));
  // With no link leading to the node, the id falls back to the node's own path; a missing folder
  // of links, checked next, gives the same fallback.
  EXPECT_EQ(halv::V4l2DeviceId(lone, by_id), "v4l2:" + lone.string());
  EXPECT_EQ(halv::V4l2DeviceId(node, dir / "no-such-folder"), "v4l2:" + node.string());
}

}  // namespace
