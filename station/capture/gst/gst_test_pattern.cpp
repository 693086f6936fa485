// The Test Pattern's area and still picture, both done by a probe on the inner source's pad.
// Area: with a half chosen, each picture of the whole ball pattern is squeezed to half its width
// or height into that half by a video converter made for the negotiated format, which paints the
// other half black (the pattern's own background). Still: while the ball moves pictures pass; once
// motion is off the probe keeps a copy of the next picture and from then on sends that copy's
// bytes under each new picture's times. A new format, a flush, a new stream or a new area drops
// the copy, so a still picture never outlives the format or area it was taken in.
#include "station/capture/gst/gst_test_pattern.h"

#include <gst/video/video.h>

#include <memory>
#include <mutex>
#include <optional>

#include "media/gst_ptr.h"

namespace {

struct BufferUnref {
  void operator()(GstBuffer* buffer) const {
    if (buffer != nullptr) gst_buffer_unref(buffer);
  }
};
using BufferPtr = std::unique_ptr<GstBuffer, BufferUnref>;

struct ConverterFree {
  void operator()(GstVideoConverter* converter) const {
    if (converter != nullptr) gst_video_converter_free(converter);
  }
};
using ConverterPtr = std::unique_ptr<GstVideoConverter, ConverterFree>;

// The picture held while motion is off, and what squeezing the picture into a half needs.
// Pictures pass on the streaming thread; flushes may come from the thread that seeks, the area
// from any thread.
struct StillPicture {
  std::mutex mutex;
  BufferPtr held;
  std::optional<GstVideoInfo> format;  // the negotiated pictures, once known
  ConverterPtr squeeze;                // for `format` and `squeeze_area`; made when first needed
  int squeeze_area = HALV_TEST_PATTERN_AREA_WHOLE;
};

enum { PROP_0, PROP_MOTION, PROP_AREA, PROP_MOTION_PERIOD };

}  // namespace

struct HalvTestPatternSource {
  GstBin parent;
  GstElement* source;   // the videotestsrc inside (owned by the bin); null when it is missing
  gint motion;          // atomic: set from any thread, read on the streaming thread
  gint area;            // atomic, a HalvTestPatternArea: set from any thread
  guint motion_period;  // atomic, seconds: set from any thread
  StillPicture still;   // constructed in init, destroyed in finalize
};

struct HalvTestPatternSourceClass {
  GstBinClass parent_class;
};

G_DEFINE_TYPE(HalvTestPatternSource, halv_test_pattern_source, GST_TYPE_BIN)

GType halv_test_pattern_area_get_type(void) {
  static const GEnumValue kValues[] = {
      {HALV_TEST_PATTERN_AREA_WHOLE, "The whole picture", "whole"},
      {HALV_TEST_PATTERN_AREA_LEFT, "The left half (the right half stays black)", "left"},
      {HALV_TEST_PATTERN_AREA_RIGHT, "The right half (the left half stays black)", "right"},
      {HALV_TEST_PATTERN_AREA_TOP, "The top half (the bottom half stays black)", "top"},
      {HALV_TEST_PATTERN_AREA_BOTTOM, "The bottom half (the top half stays black)", "bottom"},
      {0, nullptr, nullptr},
  };
  static GType type = 0;
  if (g_once_init_enter(&type)) {
    g_once_init_leave(&type, g_enum_register_static("HalvTestPatternArea", kValues));
  }
  return type;
}

namespace {

HalvTestPatternSource* Self(gpointer object) {
  return reinterpret_cast<HalvTestPatternSource*>(object);
}

GstPadProbeReturn OnEvent(HalvTestPatternSource* self, GstEvent* event) {
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_CAPS: {
      GstCaps* caps = nullptr;
      gst_event_parse_caps(event, &caps);
      GstVideoInfo info;
      std::lock_guard lock(self->still.mutex);
      self->still.held.reset();
      self->still.squeeze.reset();
      self->still.format.reset();
      if (caps != nullptr && gst_video_info_from_caps(&info, caps)) self->still.format = info;
      break;
    }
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

// The converter that squeezes the whole picture into the half `area` names (to half the width
// beside the other half, to half the height above or below it); null for the whole
// picture or before the format is known. Under the still picture's lock.
GstVideoConverter* Squeezer(StillPicture& still, int area) {
  if (area == HALV_TEST_PATTERN_AREA_WHOLE || !still.format) return nullptr;
  if (still.squeeze && still.squeeze_area == area) return still.squeeze.get();
  const GstVideoInfo& format = *still.format;
  const int width = GST_VIDEO_INFO_WIDTH(&format);
  const int height = GST_VIDEO_INFO_HEIGHT(&format);
  const bool beside = area == HALV_TEST_PATTERN_AREA_LEFT || area == HALV_TEST_PATTERN_AREA_RIGHT;
  // The half: its left, top, width and height.
  int x = 0, y = 0, w = width, h = height;
  if (beside) {
    w = width / 2;
    if (area == HALV_TEST_PATTERN_AREA_RIGHT) x = width - w;
  } else {
    h = height / 2;
    if (area == HALV_TEST_PATTERN_AREA_BOTTOM) y = height - h;
  }
  if (w <= 0 || h <= 0) return nullptr;
  GstStructure* config = gst_structure_new(
      "GstVideoConverter", GST_VIDEO_CONVERTER_OPT_DEST_X, G_TYPE_INT, x,
      GST_VIDEO_CONVERTER_OPT_DEST_Y, G_TYPE_INT, y, GST_VIDEO_CONVERTER_OPT_DEST_WIDTH, G_TYPE_INT,
      w, GST_VIDEO_CONVERTER_OPT_DEST_HEIGHT, G_TYPE_INT, h,
      GST_VIDEO_CONVERTER_OPT_RESAMPLER_METHOD, GST_TYPE_VIDEO_RESAMPLER_METHOD,
      GST_VIDEO_RESAMPLER_METHOD_NEAREST, GST_VIDEO_CONVERTER_OPT_FILL_BORDER, G_TYPE_BOOLEAN, TRUE,
      GST_VIDEO_CONVERTER_OPT_BORDER_ARGB, G_TYPE_UINT, 0xff000000u, nullptr);
  still.squeeze.reset(gst_video_converter_new(&format, &format, config));
  still.squeeze_area = area;
  return still.squeeze.get();
}

// `buffer` squeezed into one half, with its times and flags; null when it cannot be.
GstBuffer* Squeezed(GstVideoConverter* squeeze, const GstVideoInfo& format, GstBuffer* buffer) {
  halv::gst::VideoFrameMap in(&format, buffer, GST_MAP_READ);
  if (!in.ok()) return nullptr;
  BufferPtr out(gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&format), nullptr));
  if (!out) return nullptr;
  {
    halv::gst::VideoFrameMap to(&format, out.get(), GST_MAP_WRITE);
    if (!to.ok()) return nullptr;
    gst_video_converter_frame(squeeze, in.get(), to.get());
  }
  GST_BUFFER_FLAGS(out.get()) = GST_BUFFER_FLAGS(buffer);
  gst_buffer_copy_into(out.get(), buffer, GST_BUFFER_COPY_TIMESTAMPS, 0, static_cast<gsize>(-1));
  return out.release();
}

// Whether the ball moves in the picture of time `pts`: with motion on and a period, in the first
// period, the third, and so on, counted from the stream's start (a picture without a time moves).
bool Moving(HalvTestPatternSource* self, GstClockTime pts) {
  if (g_atomic_int_get(&self->motion) == 0) return false;
  const guint period = g_atomic_int_get(&self->motion_period);
  if (period == 0 || !GST_CLOCK_TIME_IS_VALID(pts)) return true;
  return (pts / (period * GST_SECOND)) % 2 == 0;
}

GstPadProbeReturn OnPicture(GstPadProbeInfo* info, HalvTestPatternSource* self) {
  std::lock_guard lock(self->still.mutex);
  BufferPtr& held = self->still.held;
  const bool moving = Moving(self, GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info)));
  if (moving) held.reset();
  if (!held) {
    // A picture of its own: squeezed into its half when one is chosen.
    if (GstVideoConverter* squeeze = Squeezer(self->still, g_atomic_int_get(&self->area))) {
      GstBuffer* whole = GST_PAD_PROBE_INFO_BUFFER(info);
      if (GstBuffer* squeezed = Squeezed(squeeze, *self->still.format, whole)) {
        gst_buffer_unref(whole);
        GST_PAD_PROBE_INFO_DATA(info) = squeezed;
      }
    }
    if (moving) return GST_PAD_PROBE_OK;
    // This picture stands from now on. A copy of our own, so no buffer of the source's pool is
    // kept from it.
    held.reset(gst_buffer_copy_deep(GST_PAD_PROBE_INFO_BUFFER(info)));
    return GST_PAD_PROBE_OK;
  }
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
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
    case PROP_AREA: {
      HalvTestPatternSource* self = Self(object);
      std::lock_guard lock(self->still.mutex);
      if (g_atomic_int_get(&self->area) == g_value_get_enum(value)) break;
      g_atomic_int_set(&self->area, g_value_get_enum(value));
      self->still.held.reset();  // a still picture is taken again in the new area
      break;
    }
    case PROP_MOTION_PERIOD:
      g_atomic_int_set(&Self(object)->motion_period, g_value_get_uint(value));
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
    case PROP_AREA:
      g_value_set_enum(value, g_atomic_int_get(&Self(object)->area));
      break;
    case PROP_MOTION_PERIOD:
      g_value_set_uint(value, g_atomic_int_get(&Self(object)->motion_period));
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
  g_object_class_install_property(
      object_class, PROP_AREA,
      g_param_spec_enum("area", "Ball area",
                        "Where the ball moves: the whole picture, or the left, right, top or "
                        "bottom half (the picture squeezed into that half, the other half black "
                        "and still)",
                        halv_test_pattern_area_get_type(), HALV_TEST_PATTERN_AREA_WHOLE,
                        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                 GST_PARAM_MUTABLE_PLAYING)));
  g_object_class_install_property(
      object_class, PROP_MOTION_PERIOD,
      g_param_spec_uint("motion-period", "Motion period",
                        "Seconds the ball moves, then as many seconds it stands still, over and "
                        "over while motion is on (0: it moves all the time)",
                        0, halv::kTestPatternMaxMotionPeriod, 0,
                        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                 GST_PARAM_MUTABLE_PLAYING)));
  gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Test Pattern", "Source/Video",
                                        "A moving ball that can be made to stand still or kept "
                                        "in one half of the picture",
                                        "Halvorantis");
}

static void halv_test_pattern_source_init(HalvTestPatternSource* self) {
  std::construct_at(&self->still);
  self->motion = 1;
  self->area = HALV_TEST_PATTERN_AREA_WHOLE;
  self->motion_period = 0;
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
