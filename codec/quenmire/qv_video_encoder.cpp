#include "codec/quenmire/qv_video_encoder.h"

#include <gst/video/gstvideoencoder.h>
#include <gst/video/video.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "codec/encoder.h"
#include "codec/input_convert.h"
#include "codec/qv01.h"

GST_DEBUG_CATEGORY_STATIC(qvenc_debug);
#define GST_CAT_DEFAULT qvenc_debug

namespace {

constexpr int kDefaultQuantizer = 7;
constexpr int kDefaultKeyFrameInterval = 30;
constexpr int64_t kUnitsPerSecond = 10000000;    // frame durations count 100-ns units
constexpr int64_t kDefaultFrameDuration = 333333;  // 30 pictures per second

// Sizes are multiples of 16 up to the largest the picture header can carry.
#define QVENC_SIZE_CAPS "width=(int)[16, 2048, 16], height=(int)[16, 2032, 16], "
#define QVENC_RATE_CAPS "framerate=(fraction)[0/1, 2147483647/1]"

GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-raw, format=(string){ I420, YV12, YUY2, BGR, BGRx }, " QVENC_SIZE_CAPS
                    QVENC_RATE_CAPS));

GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-qv01, " QVENC_SIZE_CAPS QVENC_RATE_CAPS));

enum { PROP_0, PROP_QUALITY, PROP_KEYFRAME_INTERVAL, PROP_MOTION_SEARCH, PROP_PICTURES_ENCODED };

struct CodecStateUnref {
  void operator()(GstVideoCodecState* s) const { gst_video_codec_state_unref(s); }
};
using CodecStatePtr = std::unique_ptr<GstVideoCodecState, CodecStateUnref>;

// What one negotiated stream needs: the core's instance and the buffers it works in, made once per
// format so no picture allocates more than its output buffer.
struct StreamState {
  EncoderParams params{};
  bool encoderReady = false;
  CodecStatePtr input;
  std::vector<uint8_t> planar;  // dense 4:2:0 picture for converted or re-strided input
  std::vector<uint8_t> coded;   // one picture at its worst-case size

  StreamState() = default;
  StreamState(const StreamState&) = delete;
  StreamState& operator=(const StreamState&) = delete;
  ~StreamState() { Release(); }

  void Release() {
    if (encoderReady) EncoderRelease(&params);
    encoderReady = false;
    params = EncoderParams{};
    input.reset();
    planar = {};
    coded = {};
  }
};

// An input picture mapped for reading for as long as the object lives.
class MappedFrame {
 public:
  MappedFrame(const GstVideoInfo* info, GstBuffer* buffer)
      : ok_(gst_video_frame_map(&frame_, const_cast<GstVideoInfo*>(info), buffer, GST_MAP_READ)) {}
  ~MappedFrame() {
    if (ok_) gst_video_frame_unmap(&frame_);
  }
  MappedFrame(const MappedFrame&) = delete;
  MappedFrame& operator=(const MappedFrame&) = delete;
  bool ok() const { return ok_; }
  GstVideoFrame* get() { return &frame_; }

 private:
  GstVideoFrame frame_{};
  bool ok_;
};

}  // namespace

struct HalvQvVideoEncoder {
  GstVideoEncoder parent;

  // Settings, guarded by the object lock; the streaming thread copies them before every picture.
  int quantizer;
  int keyFrameInterval;
  int motionSearch;
  bool forceKeyFrame;

  int picturesEncoded;  // atomic: read by any thread, written by the streaming thread

  StreamState stream;  // streaming thread only; constructed in instance_init
};

struct HalvQvVideoEncoderClass {
  GstVideoEncoderClass parent_class;
};

namespace {

HalvQvVideoEncoder* Self(gpointer object) { return reinterpret_cast<HalvQvVideoEncoder*>(object); }

GstVideoEncoderClass* ParentClass() {
  return static_cast<GstVideoEncoderClass*>(g_type_class_peek(GST_TYPE_VIDEO_ENCODER));
}

// 10 000 000 / frame duration, the frame duration from the rate truncated to 100-ns units; an
// unknown rate (0/1) or one too fast for a whole unit counts as 30 pictures per second.
int KeyFrameIntervalForRate(int fpsN, int fpsD) {
  int64_t duration = 0;
  if (fpsN > 0 && fpsD > 0) duration = kUnitsPerSecond * fpsD / fpsN;
  if (duration <= 0) duration = kDefaultFrameDuration;
  return static_cast<int>(kUnitsPerSecond / duration);
}

void CopyPlane(const uint8_t* source, int sourceStride, uint8_t* target, int width, int height) {
  for (int row = 0; row < height; ++row)
    std::memcpy(target + static_cast<size_t>(row) * width,
                source + static_cast<size_t>(row) * sourceStride, width);
}

// The mapped plane 0 from its first byte to the end of the mapping: converters check their rows
// against it.
std::span<const uint8_t> PackedPlane(GstVideoFrame* frame) {
  const auto* base = static_cast<const uint8_t*>(frame->map[0].data);
  const size_t offset = GST_VIDEO_FRAME_PLANE_OFFSET(frame, 0);
  const size_t size = frame->map[0].size;
  if (offset >= size) return {};
  return {base + offset, size - offset};
}

// Points `source` at the input picture, copying or converting into the stream's planar buffer
// when the input is not 4:2:0 with chroma rows of half the luma row step. False when the input
// cannot be read.
bool PrepareSource(StreamState& stream, GstVideoFrame* frame, PlanarFrame* source) {
  const int width = GST_VIDEO_FRAME_WIDTH(frame);
  const int height = GST_VIDEO_FRAME_HEIGHT(frame);
  PlanarFrame dense;
  dense.y = stream.planar.data();
  dense.u = dense.y + static_cast<size_t>(width) * height;
  dense.v = dense.u + static_cast<size_t>(width) * height / 4;
  dense.stride = width;

  switch (GST_VIDEO_FRAME_FORMAT(frame)) {
    case GST_VIDEO_FORMAT_I420:
    case GST_VIDEO_FORMAT_YV12: {
      auto* y = static_cast<uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(frame, 0));
      auto* u = static_cast<uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(frame, 1));
      auto* v = static_cast<uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(frame, 2));
      const int ys = GST_VIDEO_FRAME_COMP_STRIDE(frame, 0);
      const int us = GST_VIDEO_FRAME_COMP_STRIDE(frame, 1);
      const int vs = GST_VIDEO_FRAME_COMP_STRIDE(frame, 2);
      if (ys >= width && ys % 2 == 0 && us == ys / 2 && vs == ys / 2) {
        *source = PlanarFrame{y, u, v, ys};  // the core reads it in place
        return true;
      }
      if (ys < width || us < width / 2 || vs < width / 2) return false;
      CopyPlane(y, ys, dense.y, width, height);
      CopyPlane(u, us, dense.u, width / 2, height / 2);
      CopyPlane(v, vs, dense.v, width / 2, height / 2);
      *source = dense;
      return true;
    }
    case GST_VIDEO_FORMAT_YUY2:
    case GST_VIDEO_FORMAT_BGR:
    case GST_VIDEO_FORMAT_BGRx: {
      // Raw video in GStreamer is always top-down: the first row in memory is the top.
      const auto plane = PackedPlane(frame);
      const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0);
      int result = -1;
      if (GST_VIDEO_FRAME_FORMAT(frame) == GST_VIDEO_FORMAT_YUY2)
        result = halv::codec::ConvertYuy2ToPlanar(plane, &dense, width, height, stride);
      else if (GST_VIDEO_FRAME_FORMAT(frame) == GST_VIDEO_FORMAT_BGR)
        result = halv::codec::ConvertRgb24ToPlanar(plane, &dense, width, height, stride);
      else
        result = halv::codec::ConvertRgb32ToPlanar(plane, &dense, width, height, stride);
      if (result != 0) return false;
      *source = dense;
      return true;
    }
    default:
      return false;
  }
}

gboolean QvEncStart(GstVideoEncoder* encoder) {
  g_atomic_int_set(&Self(encoder)->picturesEncoded, 0);
  return TRUE;
}

gboolean QvEncStop(GstVideoEncoder* encoder) {
  Self(encoder)->stream.Release();
  return TRUE;
}

gboolean QvEncSetFormat(GstVideoEncoder* encoder, GstVideoCodecState* state) {
  HalvQvVideoEncoder* self = Self(encoder);
  StreamState& stream = self->stream;
  const GstVideoInfo* info = &state->info;
  const int width = GST_VIDEO_INFO_WIDTH(info);
  const int height = GST_VIDEO_INFO_HEIGHT(info);
  const size_t bound = halv::codec::EncoderOutputBound(width, height);
  if (width % 16 != 0 || height % 16 != 0 || bound == 0 || bound > static_cast<size_t>(G_MAXINT)) {
    GST_WARNING_OBJECT(self, "refusing %dx%d: the size must be a multiple of 16", width, height);
    return FALSE;
  }

  const int interval = KeyFrameIntervalForRate(GST_VIDEO_INFO_FPS_N(info), GST_VIDEO_INFO_FPS_D(info));
  GST_OBJECT_LOCK(self);
  self->keyFrameInterval = interval;  // a new format takes its key period from its frame rate
  const int quantizer = self->quantizer;
  const int motionSearch = self->motionSearch;
  GST_OBJECT_UNLOCK(self);

  stream.Release();
  stream.params.width = width;
  stream.params.height = height;
  stream.params.quantizer = quantizer;
  stream.params.key_frame_interval = interval;
  stream.params.motion_search = motionSearch;
  if (EncoderInit(&stream.params) != 0) {
    GST_WARNING_OBJECT(self, "the encoder refused %dx%d", width, height);
    stream.params = EncoderParams{};
    return FALSE;
  }
  stream.encoderReady = true;
  stream.planar.assign(static_cast<size_t>(width) * height * 3 / 2, 0);
  stream.coded.assign(bound, 0);
  stream.input.reset(gst_video_codec_state_ref(state));

  GstCaps* caps = gst_caps_new_simple("video/x-qv01", "width", G_TYPE_INT, width, "height",
                                      G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION,
                                      GST_VIDEO_INFO_FPS_N(info), GST_VIDEO_INFO_FPS_D(info),
                                      nullptr);
  CodecStatePtr output(gst_video_encoder_set_output_state(encoder, caps, state));
  return gst_video_encoder_negotiate(encoder);
}

GstFlowReturn QvEncHandleFrame(GstVideoEncoder* encoder, GstVideoCodecFrame* frame) {
  HalvQvVideoEncoder* self = Self(encoder);
  StreamState& stream = self->stream;
  if (!stream.encoderReady || !stream.input) {
    gst_video_codec_frame_unref(frame);
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr), ("picture before caps"));
    return GST_FLOW_NOT_NEGOTIATED;
  }

  int length = -1;
  {
    MappedFrame mapped(&stream.input->info, frame->input_buffer);
    PlanarFrame source;
    if (!mapped.ok() || !PrepareSource(stream, mapped.get(), &source)) {
      gst_video_codec_frame_unref(frame);
      GST_ELEMENT_ERROR(self, STREAM, FORMAT, (nullptr), ("input picture cannot be read"));
      return GST_FLOW_ERROR;
    }

    GST_OBJECT_LOCK(self);
    stream.params.quantizer = self->quantizer;
    stream.params.key_frame_interval = self->keyFrameInterval;
    stream.params.motion_search = self->motionSearch;
    stream.params.force_key_frame =
        (self->forceKeyFrame || GST_VIDEO_CODEC_FRAME_IS_FORCE_KEYFRAME(frame)) ? 1 : 0;
    self->forceKeyFrame = false;
    GST_OBJECT_UNLOCK(self);

    length = EncodePicture(&stream.params, &source, stream.coded.data(),
                           static_cast<int>(stream.coded.size()));
    stream.params.force_key_frame = 0;
  }

  if (length < 0) {
    // The core codes the next picture intra; this one is dropped, never sent damaged.
    GST_WARNING_OBJECT(self, "picture did not fit its buffer; dropped");
    return gst_video_encoder_finish_frame(encoder, frame);
  }
  frame->output_buffer = gst_video_encoder_allocate_output_buffer(encoder, length);
  if (frame->output_buffer == nullptr) {
    gst_video_codec_frame_unref(frame);
    return GST_FLOW_ERROR;
  }
  gst_buffer_fill(frame->output_buffer, 0, stream.coded.data(), length);
  if (stream.params.key_frame == 1) GST_VIDEO_CODEC_FRAME_SET_SYNC_POINT(frame);
  g_atomic_int_inc(&self->picturesEncoded);
  return gst_video_encoder_finish_frame(encoder, frame);
}

gboolean QvEncProposeAllocation(GstVideoEncoder* encoder, GstQuery* query) {
  gst_query_add_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
  return ParentClass()->propose_allocation(encoder, query);
}

void QvEncSetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  HalvQvVideoEncoder* self = Self(object);
  switch (id) {
    case PROP_QUALITY: {
      // The range check of the property lets NaN through; the mapping refuses it.
      const int quantizer = halv::codec::QuantizerFromQuality(g_value_get_double(value));
      if (quantizer < 0) {
        GST_WARNING_OBJECT(self, "quality %f refused", g_value_get_double(value));
        return;
      }
      GST_OBJECT_LOCK(self);
      self->quantizer = quantizer;
      GST_OBJECT_UNLOCK(self);
      break;
    }
    case PROP_KEYFRAME_INTERVAL:
      GST_OBJECT_LOCK(self);
      self->keyFrameInterval = g_value_get_int(value);
      GST_OBJECT_UNLOCK(self);
      break;
    case PROP_MOTION_SEARCH:
      GST_OBJECT_LOCK(self);
      self->motionSearch = g_value_get_enum(value);
      GST_OBJECT_UNLOCK(self);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
      break;
  }
}

void QvEncGetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  HalvQvVideoEncoder* self = Self(object);
  switch (id) {
    case PROP_QUALITY:
      GST_OBJECT_LOCK(self);
      g_value_set_double(value, halv::codec::QualityFromQuantizer(self->quantizer));
      GST_OBJECT_UNLOCK(self);
      break;
    case PROP_KEYFRAME_INTERVAL:
      GST_OBJECT_LOCK(self);
      g_value_set_int(value, self->keyFrameInterval);
      GST_OBJECT_UNLOCK(self);
      break;
    case PROP_MOTION_SEARCH:
      GST_OBJECT_LOCK(self);
      g_value_set_enum(value, self->motionSearch);
      GST_OBJECT_UNLOCK(self);
      break;
    case PROP_PICTURES_ENCODED:
      g_value_set_int(value, g_atomic_int_get(&self->picturesEncoded));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
      break;
  }
}

void QvEncFinalize(GObject* object) {
  std::destroy_at(&Self(object)->stream);
  G_OBJECT_CLASS(ParentClass())->finalize(object);
}

void QvEncInstanceInit(GTypeInstance* instance, gpointer) {
  HalvQvVideoEncoder* self = Self(instance);
  std::construct_at(&self->stream);
  self->quantizer = kDefaultQuantizer;
  self->keyFrameInterval = kDefaultKeyFrameInterval;
  self->motionSearch = 0;
  self->forceKeyFrame = false;
  self->picturesEncoded = 0;
}

void QvEncClassInit(gpointer klass, gpointer) {
  if (qvenc_debug == nullptr)
    GST_DEBUG_CATEGORY_INIT(qvenc_debug, HALV_QV_VIDEO_ENCODER_NAME, 0, "QV Video Encoder");
  auto* objectClass = G_OBJECT_CLASS(klass);
  auto* elementClass = GST_ELEMENT_CLASS(klass);
  auto* encoderClass = GST_VIDEO_ENCODER_CLASS(klass);

  objectClass->set_property = QvEncSetProperty;
  objectClass->get_property = QvEncGetProperty;
  objectClass->finalize = QvEncFinalize;

  constexpr auto kFlags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                   GST_PARAM_MUTABLE_PLAYING);
  g_object_class_install_property(
      objectClass, PROP_QUALITY,
      g_param_spec_double("quality", "Quality",
                          "Picture quality 0..1 (quantiser 13 - 11 x quality); reads back as "
                          "(13 - quantiser) / 11",
                          0.0, 1.0, halv::codec::QualityFromQuantizer(kDefaultQuantizer), kFlags));
  g_object_class_install_property(
      objectClass, PROP_KEYFRAME_INTERVAL,
      g_param_spec_int("keyframe-interval", "Key-frame interval",
                       "An intra picture every n pictures (0 and 1: every picture); set from the "
                       "frame rate when the input format is set",
                       0, G_MAXINT, kDefaultKeyFrameInterval, kFlags));
  g_object_class_install_property(
      objectClass, PROP_MOTION_SEARCH,
      g_param_spec_enum("motion-search", "Motion search", "How motion vectors are searched",
                        halv_qv_motion_search_get_type(), 0, kFlags));
  g_object_class_install_property(
      objectClass, PROP_PICTURES_ENCODED,
      g_param_spec_int("pictures-encoded", "Pictures encoded",
                       "Pictures coded since the element last started", 0, G_MAXINT, 0,
                       static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));

  gst_element_class_add_static_pad_template(elementClass, &sink_template);
  gst_element_class_add_static_pad_template(elementClass, &src_template);
  gst_element_class_set_static_metadata(elementClass, HALV_QV_VIDEO_ENCODER_LONG_NAME,
                                        "Codec/Encoder/Video",
                                        "Compresses raw video into QV01 pictures", "Halvorantis");

  encoderClass->start = QvEncStart;
  encoderClass->stop = QvEncStop;
  encoderClass->set_format = QvEncSetFormat;
  encoderClass->handle_frame = QvEncHandleFrame;
  encoderClass->propose_allocation = QvEncProposeAllocation;
}

}  // namespace

// The plug-in library and a program that also registers the element in process each carry a copy
// of this code; whichever registers the type first owns it, and the other uses that type (the code
// is the same), instead of failing on a second registration of the same name.
GType halv_qv_video_encoder_get_type(void) {
  static gsize type = 0;
  if (g_once_init_enter(&type)) {
    GType t = g_type_from_name("HalvQvVideoEncoder");
    if (t == 0) {
      const GTypeInfo info = {sizeof(HalvQvVideoEncoderClass), nullptr, nullptr, QvEncClassInit,
                              nullptr, nullptr, sizeof(HalvQvVideoEncoder), 0, QvEncInstanceInit,
                              nullptr};
      t = g_type_register_static(GST_TYPE_VIDEO_ENCODER, "HalvQvVideoEncoder", &info,
                                 static_cast<GTypeFlags>(0));
    }
    g_once_init_leave(&type, t);
  }
  return type;
}

GType halv_qv_motion_search_get_type(void) {
  static gsize type = 0;
  static const GEnumValue values[] = {
      {0, "Zero vector only", "zero"},
      {1, "Diamond search", "diamond"},
      {2, "Full search", "full"},
      {0, nullptr, nullptr},
  };
  if (g_once_init_enter(&type)) {
    GType t = g_type_from_name("HalvQvMotionSearch");
    if (t == 0) t = g_enum_register_static("HalvQvMotionSearch", values);
    g_once_init_leave(&type, t);
  }
  return type;
}

gboolean halv_quenmire_register(GstPlugin* plugin) {
  return gst_element_register(plugin, HALV_QV_VIDEO_ENCODER_NAME, GST_RANK_NONE,
                              halv_qv_video_encoder_get_type());
}
