// The Test Pattern's still picture: a probe on the inner source's pad lets pictures through while
// the ball moves; once motion is off it keeps a copy of the next picture and from then on sends
// that copy's bytes under each new picture's times. A new format, a flush or a new stream drops
// the copy, so a still picture never outlives the format it was taken in.
#include "station/capture/gst/gst_test_pattern.h"

#include <memory>
#include <mutex>

#include "media/gst_ptr.h"

namespace {

struct BufferUnref {
  void operator()(GstBuffer* buffer) const {
    if (buffer != nullptr) gst_buffer_unref(buffer);
  }
};
using BufferPtr = std::unique_ptr<GstBuffer, BufferUnref>;

// The picture held while motion is off. Pictures pass on the streaming thread; flushes may come
// from the thread that seeks.
struct StillPicture {
  std::mutex mutex;
  BufferPtr held;
};

enum { PROP_0, PROP_MOTION };

}  // namespace

struct HalvTestPatternSource {
  GstBin parent;
  GstElement* source;  // the videotestsrc inside (owned by the bin); null when it is missing
  gint motion;         // atomic: set from any thread, read on the streaming thread
  StillPicture still;  // constructed in init, destroyed in finalize
};

struct HalvTestPatternSourceClass {
  GstBinClass parent_class;
};

G_DEFINE_TYPE(HalvTestPatternSource, halv_test_pattern_source, GST_TYPE_BIN)

namespace {

HalvTestPatternSource* Self(gpointer object) {
  return reinterpret_cast<HalvTestPatternSource*>(object);
}

GstPadProbeReturn OnEvent(HalvTestPatternSource* self, GstEvent* event) {
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_CAPS:
    case GST_EVENT_FLUSH_STOP:
    case GST_EVENT_STREAM_START: {
      std::lock_guard lock(self->still.mutex);
      self->still.held.reset();
      break;
    }
    default:
      break;
  }
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn OnPicture(GstPadProbeInfo* info, HalvTestPatternSource* self) {
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  std::lock_guard lock(self->still.mutex);
  BufferPtr& held = self->still.held;
  if (g_atomic_int_get(&self->motion) != 0) {
    held.reset();
    return GST_PAD_PROBE_OK;
  }
  if (!held || gst_buffer_get_size(held.get()) != gst_buffer_get_size(buffer)) {
    // This picture stands from now on. A copy of our own, so no buffer of the source's pool is
    // kept from it.
    held.reset(gst_buffer_copy_deep(buffer));
    return GST_PAD_PROBE_OK;
  }
  // The held bytes (shared, read-only) under this picture's times and flags.
  GstBuffer* repeated = gst_buffer_copy(held.get());
  if (repeated == nullptr) return GST_PAD_PROBE_OK;
  GST_BUFFER_FLAGS(repeated) = GST_BUFFER_FLAGS(buffer);
  gst_buffer_copy_into(repeated, buffer, GST_BUFFER_COPY_TIMESTAMPS, 0, static_cast<gsize>(-1));
  gst_buffer_unref(buffer);
  GST_PAD_PROBE_INFO_DATA(info) = repeated;
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn OnData(GstPad*, GstPadProbeInfo* info, gpointer data) {
  HalvTestPatternSource* self = Self(data);
  if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) != 0)
    return OnPicture(info, self);
  if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_BOTH) != 0)
    return OnEvent(self, GST_PAD_PROBE_INFO_EVENT(info));
  return GST_PAD_PROBE_OK;
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* property) {
  switch (id) {
    case PROP_MOTION:
      g_atomic_int_set(&Self(object)->motion, g_value_get_boolean(value) ? 1 : 0);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, property);
      break;
  }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* property) {
  switch (id) {
    case PROP_MOTION:
      g_value_set_boolean(value, g_atomic_int_get(&Self(object)->motion) != 0);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, property);
      break;
  }
}

void Finalize(GObject* object) {
  std::destroy_at(&Self(object)->still);
  G_OBJECT_CLASS(halv_test_pattern_source_parent_class)->finalize(object);
}

}  // namespace

static void halv_test_pattern_source_class_init(HalvTestPatternSourceClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = SetProperty;
  object_class->get_property = GetProperty;
  object_class->finalize = Finalize;
  g_object_class_install_property(
      object_class, PROP_MOTION,
      g_param_spec_boolean("motion", "Motion",
                           "The ball moves (TRUE) or the picture stands still (FALSE)", TRUE,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                    GST_PARAM_MUTABLE_PLAYING)));
  gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Test Pattern", "Source/Video",
                                        "A moving ball that can be made to stand still",
                                        "Halvorantis");
}

static void halv_test_pattern_source_init(HalvTestPatternSource* self) {
  std::construct_at(&self->still);
  self->motion = 1;
  self->source = nullptr;
  GstElement* source = gst_element_factory_make("videotestsrc", nullptr);
  if (source == nullptr) return;
  gst_util_set_object_arg(G_OBJECT(source), "pattern", "ball");  // moves, so detection finds motion
  g_object_set(source, "is-live", TRUE, nullptr);
  if (!gst_bin_add(GST_BIN(self), source)) return;  // the bin took the floating reference
  halv::gst::PadPtr pad(gst_element_get_static_pad(source, "src"));
  GstPad* ghost = gst_ghost_pad_new("src", pad.get());
  if (ghost == nullptr || !gst_element_add_pad(GST_ELEMENT(self), ghost)) return;
  gst_pad_add_probe(
      pad.get(),
      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                   GST_PAD_PROBE_TYPE_EVENT_FLUSH),
      OnData, self, nullptr);
  self->source = source;
}

namespace halv {

GstElement* MakeTestPatternSource() {
  auto* element =
      static_cast<GstElement*>(g_object_new(halv_test_pattern_source_get_type(), nullptr));
  if (Self(element)->source == nullptr) {
    gst_object_unref(gst_object_ref_sink(element));
    return nullptr;
  }
  return element;
}

}  // namespace halv
