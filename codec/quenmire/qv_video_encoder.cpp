// The "QV Video Encoder" element: a GstVideoEncoder around the QV01 encoder core. The core is set
// up once per negotiated format, reads 4:2:0 input in place when its rows allow, and codes every
// picture into one output buffer.
#include "codec/quenmire/qv_video_encoder.h"

#include <gst/video/gstvideoencoder.h>
#include <gst/video/video.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "codec/encoder.h"
#include "codec/input_convert.h"
#include "codec/quenmire/sample_times.h"
#include "codec/qv01.h"
#include "media/gst_ptr.h"

GST_DEBUG_CATEGORY_STATIC(halv_qv_video_encoder_debug);
#define GST_CAT_DEFAULT halv_qv_video_encoder_debug

namespace {

using halv::gst::CapsPtr;
using halv::gst::CodecFramePtr;
using halv::gst::CodecStatePtr;
using halv::gst::VideoFrameMap;

constexpr int kDefaultQuantizer = 7;
constexpr int kDefaultKeyFrameInterval = 30;
constexpr int64_t kUnitsPerSecond = 10000000;      // frame durations count 100-ns units
constexpr int64_t kDefaultFrameDuration = 333333;  // 30 pictures per second

// Sizes are multiples of 16 up to the largest the picture header can carry.
#define QVENC_SIZE_CAPS "width=(int)[16, 2048, 16], height=(int)[16, 2032, 16], "
#define QVENC_RATE_CAPS "framerate=(fraction)[0/1, 2147483647/1]"

GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-raw, format=(string){ I420, YV12, YUY2, BGR, BGRx }, " QVENC_SIZE_CAPS
                        QVENC_RATE_CAPS));

GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("video/x-qv01, " QVENC_SIZE_CAPS QVENC_RATE_CAPS));

enum { PROP_0, PROP_QUALITY, PROP_KEYFRAME_INTERVAL, PROP_MOTION_SEARCH, PROP_PICTURES_ENCODED };

// What one negotiated stream needs: the core's instance and the buffers it works in, made once per
// format so no picture allocates more than its output buffer.
struct StreamState {
  EncoderParams params{};
  bool encoder_ready = false;
  CodecStatePtr input;
  std::vector<uint8_t> planar;  // dense 4:2:0 picture for converted or re-strided input
  std::vector<uint8_t> coded;   // one picture at its worst-case size

  StreamState() = default;
  StreamState(const StreamState&) = delete;
  StreamState& operator=(const StreamState&) = delete;
  ~StreamState() { Release(); }

  void Release() {
    if (encoder_ready) EncoderRelease(&params);
    encoder_ready = false;
    params = EncoderParams{};
    input.reset();
    planar = {};
    coded = {};
  }
};

}  // namespace

struct HalvQvVideoEncoder {
  GstVideoEncoder parent;

  // Settings, guarded by the object lock; the streaming thread copies them before every picture.
  int quantizer;
  int key_frame_interval;
  int motion_search;
  bool force_key_frame;

  int pictures_encoded;  // atomic: read by any thread, written by the streaming thread

  StreamState stream;  // streaming thread only; constructed in init, destroyed in finalize
  halv::codec::OutputTimeRepair times;  // streaming thread only; reset at start and flush
};

struct HalvQvVideoEncoderClass {
  GstVideoEncoderClass parent_class;
};

G_DEFINE_TYPE(HalvQvVideoEncoder, halv_qv_video_encoder, GST_TYPE_VIDEO_ENCODER)

namespace {

HalvQvVideoEncoder* Self(gpointer object) { return reinterpret_cast<HalvQvVideoEncoder*>(object); }

// 10 000 000 / frame duration, the frame duration from the rate truncated to 100-ns units; an
// unknown rate (0/1) or one too fast for a whole unit counts as 30 pictures per second.
int KeyFrameIntervalForRate(int fps_n, int fps_d) {
  int64_t duration = 0;
  if (fps_n > 0 && fps_d > 0) duration = kUnitsPerSecond * fps_d / fps_n;
  if (duration <= 0) duration = kDefaultFrameDuration;
  return static_cast<int>(kUnitsPerSecond / duration);
}

void CopyPlane(const uint8_t* source, int source_stride, uint8_t* target, int width, int height) {
  for (int row = 0; row < height; ++row)
    std::memcpy(target + static_cast<size_t>(row) * width,
                source + static_cast<size_t>(row) * source_stride, width);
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

gboolean Start(GstVideoEncoder* encoder) {
  g_atomic_int_set(&Self(encoder)->pictures_encoded, 0);
  Self(encoder)->times.Reset();
  return TRUE;
}

// A flush (a seek) starts a new timeline, which may begin before the old one ended.
gboolean Flush(GstVideoEncoder* encoder) {
  Self(encoder)->times.Reset();
  return TRUE;
}

// Sets the coded picture's times from the input's so that they never run backwards: the
// presentation span (time and duration) and the media span (the buffer offsets).
void RepairOutputTimes(halv::codec::OutputTimeRepair& times, GstVideoCodecFrame* frame) {
  using halv::codec::TimeSpan;
  std::optional<TimeSpan> sample;
  if (GST_CLOCK_TIME_IS_VALID(frame->pts)) {
    const bool has_duration = GST_CLOCK_TIME_IS_VALID(frame->duration);
    sample = TimeSpan{frame->pts, frame->pts + (has_duration ? frame->duration : 0)};
    sample = times.Sample(sample);
    frame->pts = sample->start;
    frame->dts = sample->start;  // one picture per buffer, in order: decoding time is the same
    if (has_duration) frame->duration = sample->end - sample->start;
  } else {
    frame->pts = frame->dts = GST_CLOCK_TIME_NONE;
  }

  GstBuffer* in = frame->input_buffer;
  std::optional<TimeSpan> media;
  if (in != nullptr && GST_BUFFER_OFFSET_IS_VALID(in) && GST_BUFFER_OFFSET_END_IS_VALID(in))
    media = TimeSpan{GST_BUFFER_OFFSET(in), GST_BUFFER_OFFSET_END(in)};
  media = times.Media(media);
  GST_BUFFER_OFFSET(frame->output_buffer) = media ? media->start : GST_BUFFER_OFFSET_NONE;
  GST_BUFFER_OFFSET_END(frame->output_buffer) = media ? media->end : GST_BUFFER_OFFSET_NONE;
}

gboolean Stop(GstVideoEncoder* encoder) {
  Self(encoder)->stream.Release();
  return TRUE;
}

gboolean SetFormat(GstVideoEncoder* encoder, GstVideoCodecState* state) {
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

  const int interval =
      KeyFrameIntervalForRate(GST_VIDEO_INFO_FPS_N(info), GST_VIDEO_INFO_FPS_D(info));
  GST_OBJECT_LOCK(self);
  self->key_frame_interval = interval;  // a new format takes its key period from its frame rate
  const int quantizer = self->quantizer;
  const int motion_search = self->motion_search;
  GST_OBJECT_UNLOCK(self);

  stream.Release();
  stream.params.width = width;
  stream.params.height = height;
  stream.params.quantizer = quantizer;
  stream.params.key_frame_interval = interval;
  stream.params.motion_search = motion_search;
  if (EncoderInit(&stream.params) != 0) {
    GST_WARNING_OBJECT(self, "the encoder refused %dx%d", width, height);
    stream.params = EncoderParams{};
    return FALSE;
  }
  stream.encoder_ready = true;
  stream.planar.assign(static_cast<size_t>(width) * height * 3 / 2, 0);
  stream.coded.assign(bound, 0);
  stream.input.reset(gst_video_codec_state_ref(state));

  CapsPtr caps(gst_caps_new_simple(
      "video/x-qv01", "width", G_TYPE_INT, width, "height", G_TYPE_INT, height, "framerate",
      GST_TYPE_FRACTION, GST_VIDEO_INFO_FPS_N(info), GST_VIDEO_INFO_FPS_D(info), nullptr));
  // The output state takes the caps.
  CodecStatePtr output(gst_video_encoder_set_output_state(encoder, caps.release(), state));
  return gst_video_encoder_negotiate(encoder);
}

GstFlowReturn HandleFrame(GstVideoEncoder* encoder, GstVideoCodecFrame* input_frame) {
  HalvQvVideoEncoder* self = Self(encoder);
  StreamState& stream = self->stream;
  CodecFramePtr frame(input_frame);
  if (!stream.encoder_ready || !stream.input) {
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr), ("picture before caps"));
    return GST_FLOW_NOT_NEGOTIATED;
  }

  int length = -1;
  {
    VideoFrameMap mapped(&stream.input->info, frame->input_buffer, GST_MAP_READ);
    PlanarFrame source;
    if (!mapped.ok() || !PrepareSource(stream, mapped.get(), &source)) {
      GST_ELEMENT_ERROR(self, STREAM, FORMAT, (nullptr), ("input picture cannot be read"));
      return GST_FLOW_ERROR;
    }

    GST_OBJECT_LOCK(self);
    stream.params.quantizer = self->quantizer;
    stream.params.key_frame_interval = self->key_frame_interval;
    stream.params.motion_search = self->motion_search;
    stream.params.force_key_frame =
        (self->force_key_frame || GST_VIDEO_CODEC_FRAME_IS_FORCE_KEYFRAME(frame.get())) ? 1 : 0;
    self->force_key_frame = false;
    GST_OBJECT_UNLOCK(self);

    length = EncodePicture(&stream.params, &source, stream.coded.data(),
                           static_cast<int>(stream.coded.size()));
    stream.params.force_key_frame = 0;
  }

  if (length < 0) {
    // The core codes the next picture intra; this one is dropped, never sent damaged.
    GST_WARNING_OBJECT(self, "picture did not fit its buffer; dropped");
    return gst_video_encoder_finish_frame(encoder, frame.release());
  }
  frame->output_buffer = gst_video_encoder_allocate_output_buffer(encoder, length);
  if (frame->output_buffer == nullptr) return GST_FLOW_ERROR;
  gst_buffer_fill(frame->output_buffer, 0, stream.coded.data(), length);
  if (stream.params.key_frame == 1) GST_VIDEO_CODEC_FRAME_SET_SYNC_POINT(frame.get());
  g_atomic_int_inc(&self->pictures_encoded);
  RepairOutputTimes(self->times, frame.get());
  return gst_video_encoder_finish_frame(encoder, frame.release());
}

gboolean ProposeAllocation(GstVideoEncoder* encoder, GstQuery* query) {
  gst_query_add_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
  return GST_VIDEO_ENCODER_CLASS(halv_qv_video_encoder_parent_class)
      ->propose_allocation(encoder, query);
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* param) {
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
      self->key_frame_interval = g_value_get_int(value);
      GST_OBJECT_UNLOCK(self);
      break;
    case PROP_MOTION_SEARCH:
      GST_OBJECT_LOCK(self);
      self->motion_search = g_value_get_enum(value);
      GST_OBJECT_UNLOCK(self);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
      break;
  }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* param) {
  HalvQvVideoEncoder* self = Self(object);
  switch (id) {
    case PROP_QUALITY:
      GST_OBJECT_LOCK(self);
      g_value_set_double(value, halv::codec::QualityFromQuantizer(self->quantizer));
      GST_OBJECT_UNLOCK(self);
      break;
    case PROP_KEYFRAME_INTERVAL:
      GST_OBJECT_LOCK(self);
      g_value_set_int(value, self->key_frame_interval);
      GST_OBJECT_UNLOCK(self);
      break;
    case PROP_MOTION_SEARCH:
      GST_OBJECT_LOCK(self);
      g_value_set_enum(value, self->motion_search);
      GST_OBJECT_UNLOCK(self);
      break;
    case PROP_PICTURES_ENCODED:
      g_value_set_int(value, g_atomic_int_get(&self->pictures_encoded));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
      break;
  }
}

void Finalize(GObject* object) {
  std::destroy_at(&Self(object)->stream);
  G_OBJECT_CLASS(halv_qv_video_encoder_parent_class)->finalize(object);
}

}  // namespace

static void halv_qv_video_encoder_class_init(HalvQvVideoEncoderClass* klass) {
  GST_DEBUG_CATEGORY_INIT(halv_qv_video_encoder_debug, HALV_QV_VIDEO_ENCODER_NAME, 0,
                          HALV_QV_VIDEO_ENCODER_LONG_NAME);
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GstVideoEncoderClass* encoder_class = GST_VIDEO_ENCODER_CLASS(klass);

  object_class->set_property = SetProperty;
  object_class->get_property = GetProperty;
  object_class->finalize = Finalize;

  constexpr auto kFlags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                   GST_PARAM_MUTABLE_PLAYING);
  g_object_class_install_property(
      object_class, PROP_QUALITY,
      g_param_spec_double("quality", "Quality",
                          "Picture quality 0..1 (quantiser 13 - 11 x quality); reads back as "
                          "(13 - quantiser) / 11",
                          0.0, 1.0, halv::codec::QualityFromQuantizer(kDefaultQuantizer), kFlags));
  g_object_class_install_property(
      object_class, PROP_KEYFRAME_INTERVAL,
      g_param_spec_int("keyframe-interval", "Key-frame interval",
                       "An intra picture every n pictures (0 and 1: every picture); set from the "
                       "frame rate when the input format is set",
                       0, G_MAXINT, kDefaultKeyFrameInterval, kFlags));
  g_object_class_install_property(
      object_class, PROP_MOTION_SEARCH,
      g_param_spec_enum("motion-search", "Motion search", "How motion vectors are searched",
                        halv_qv_motion_search_get_type(), 0, kFlags));
  g_object_class_install_property(
      object_class, PROP_PICTURES_ENCODED,
      g_param_spec_int("pictures-encoded", "Pictures encoded",
                       "Pictures coded since the element last started", 0, G_MAXINT, 0,
                       static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));

  gst_element_class_add_static_pad_template(element_class, &sink_template);
  gst_element_class_add_static_pad_template(element_class, &src_template);
  gst_element_class_set_static_metadata(element_class, HALV_QV_VIDEO_ENCODER_LONG_NAME,
                                        "Codec/Encoder/Video",
                                        "Compresses raw video into QV01 pictures", "Halvorantis");

  encoder_class->start = Start;
  encoder_class->stop = Stop;
  encoder_class->flush = Flush;
  encoder_class->set_format = SetFormat;
  encoder_class->handle_frame = HandleFrame;
  encoder_class->propose_allocation = ProposeAllocation;
}

static void halv_qv_video_encoder_init(HalvQvVideoEncoder* self) {
  std::construct_at(&self->stream);
  std::construct_at(&self->times);
  self->quantizer = kDefaultQuantizer;
  self->key_frame_interval = kDefaultKeyFrameInterval;
  self->motion_search = 0;
  self->force_key_frame = false;
  self->pictures_encoded = 0;
}

// The type of the motion-search property. Like the element type, it may already have been
// registered by the other copy of this code (see halv_quenmire_register); that one is then used.
GType halv_qv_motion_search_get_type(void) {
  static gsize type = 0;
  static const GEnumValue values[] = {
      {0, "Zero vector only", "zero"},
      {1, "Diamond search", "diamond"},
      {2, "Full search", "full"},
      {0, nullptr, nullptr},
  };
  if (g_once_init_enter(&type)) {
    GType found = g_type_from_name("HalvQvMotionSearch");
    if (found == 0) found = g_enum_register_static("HalvQvMotionSearch", values);
    g_once_init_leave(&type, found);
  }
  return type;
}

// The plug-in library and a program that also registers the element in process each carry a copy
// of this code: whichever registers the type first owns it, and the other registers its element
// with that type (the code is the same) instead of failing on a second type of the same name.
gboolean halv_quenmire_register(GstPlugin* plugin) {
  GType type = g_type_from_name("HalvQvVideoEncoder");
  if (type == 0) type = halv_qv_video_encoder_get_type();
  return gst_element_register(plugin, HALV_QV_VIDEO_ENCODER_NAME, HALV_QV_VIDEO_ENCODER_RANK, type);
}
