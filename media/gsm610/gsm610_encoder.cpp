// The "GSM 6.10" element: a GstAudioEncoder around libgsm in its WAV-style packing. The base class
// gathers 320 samples per call; each block is coded as two 160-sample frames, the first packed
// into 32 bytes plus a half byte the second frame carries, the second into 33, 65 bytes in all.
#include "media/gsm610/gsm610_encoder.h"

#include <gsm.h>
#include <gst/audio/audio.h>
#include <gst/audio/gstaudioencoder.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "media/gst_ptr.h"

GST_DEBUG_CATEGORY_STATIC(halv_gsm610_encoder_debug);
#define GST_CAT_DEFAULT halv_gsm610_encoder_debug

namespace {

using halv::gst::BufferMap;
using halv::gst::CapsPtr;

constexpr int kRate = 8000;
constexpr int kFrameSamples = 160;
constexpr int kBlockSamples = HALV_GSM610_BLOCK_SAMPLES;
constexpr size_t kBlockBytes = HALV_GSM610_BLOCK_BYTES;
constexpr size_t kSecondFrameOffset = 32;  // the first frame's 32 bytes, then the second's 33
constexpr size_t kBytesPerSample = 2;
constexpr GstClockTime kBlockDuration = GST_SECOND * kBlockSamples / kRate;  // 40 ms

static_assert(2 * kFrameSamples == kBlockSamples);
static_assert(kSecondFrameOffset + sizeof(gsm_frame) == kBlockBytes);

GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format=(string)S16LE, rate=(int)8000, channels=(int)1, "
                    "layout=(string)interleaved"));

GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("audio/ms-gsm, rate=(int)8000, channels=(int)1"));

struct GsmDestroy {
  void operator()(gsm_state* coder) const {
    if (coder != nullptr) gsm_destroy(coder);
  }
};
using GsmPtr = std::unique_ptr<gsm_state, GsmDestroy>;

// A coder in the WAV-style packing; none when libgsm cannot make one or was built without that
// packing.
GsmPtr NewCoder() {
  GsmPtr coder(gsm_create());
  if (!coder) return nullptr;
  int on = 1;
  if (gsm_option(coder.get(), GSM_OPT_WAV49, &on) < 0) return nullptr;
  if (gsm_option(coder.get(), GSM_OPT_WAV49, nullptr) != 1) return nullptr;
  return coder;
}

// What one stream needs; touched by the streaming thread only (and by start and stop, which the
// base class never runs at the same time as it).
struct StreamState {
  GsmPtr coder;
  std::array<gsm_signal, kBlockSamples> block{};
};

}  // namespace

struct HalvGsm610Encoder {
  GstAudioEncoder parent;
  StreamState stream;  // constructed in init, destroyed in finalize
};

struct HalvGsm610EncoderClass {
  GstAudioEncoderClass parent_class;
};

G_DEFINE_TYPE(HalvGsm610Encoder, halv_gsm610_encoder, GST_TYPE_AUDIO_ENCODER)

namespace {

HalvGsm610Encoder* Self(gpointer object) { return reinterpret_cast<HalvGsm610Encoder*>(object); }

// A fresh coder: the next block starts from a clean filter state with an even frame index.
bool ResetCoder(HalvGsm610Encoder* self) {
  self->stream.coder = NewCoder();
  if (!self->stream.coder) {
    GST_ELEMENT_ERROR(self, LIBRARY, INIT, (nullptr), ("libgsm cannot make a WAV49 coder"));
    return false;
  }
  return true;
}

gboolean Start(GstAudioEncoder* encoder) { return ResetCoder(Self(encoder)) ? TRUE : FALSE; }

gboolean Stop(GstAudioEncoder* encoder) {
  Self(encoder)->stream.coder.reset();
  return TRUE;
}

gboolean SetFormat(GstAudioEncoder* encoder, GstAudioInfo* info) {
  HalvGsm610Encoder* self = Self(encoder);
  if (GST_AUDIO_INFO_FORMAT(info) != GST_AUDIO_FORMAT_S16LE || GST_AUDIO_INFO_RATE(info) != kRate ||
      GST_AUDIO_INFO_CHANNELS(info) != 1) {
    GST_WARNING_OBJECT(self, "refusing %d Hz, %d channels: 8000 Hz mono S16LE only",
                       GST_AUDIO_INFO_RATE(info), GST_AUDIO_INFO_CHANNELS(info));
    return FALSE;
  }
  if (!ResetCoder(self)) return FALSE;
  // One whole block per call; the last, partial block of a stream comes shorter and is filled up.
  gst_audio_encoder_set_frame_samples_min(encoder, kBlockSamples);
  gst_audio_encoder_set_frame_samples_max(encoder, kBlockSamples);
  gst_audio_encoder_set_frame_max(encoder, 1);
  gst_audio_encoder_set_latency(encoder, kBlockDuration, kBlockDuration);
  CapsPtr caps(gst_caps_new_simple("audio/ms-gsm", "rate", G_TYPE_INT, kRate, "channels",
                                   G_TYPE_INT, 1, nullptr));
  return gst_audio_encoder_set_output_format(encoder, caps.get());
}

// Codes up to one block of little-endian samples into `out`, silence after the last sample given.
void EncodeBlock(StreamState& stream, std::span<const uint8_t> samples, std::span<uint8_t> out) {
  const size_t count = std::min(samples.size() / kBytesPerSample, stream.block.size());
  for (size_t i = 0; i < count; ++i) {
    const auto low = static_cast<uint16_t>(samples[2 * i]);
    const auto high = static_cast<uint16_t>(samples[2 * i + 1]);
    stream.block[i] = static_cast<gsm_signal>(static_cast<uint16_t>(low | (high << 8)));
  }
  std::fill(stream.block.begin() + static_cast<std::ptrdiff_t>(count), stream.block.end(), 0);
  // The first frame writes 33 bytes, its last one a half byte that the second frame's first byte
  // carries again; the second frame therefore starts at byte 32.
  gsm_encode(stream.coder.get(), stream.block.data(), out.data());
  gsm_encode(stream.coder.get(), stream.block.data() + kFrameSamples,
             out.data() + kSecondFrameOffset);
}

GstFlowReturn HandleFrame(GstAudioEncoder* encoder, GstBuffer* input) {
  HalvGsm610Encoder* self = Self(encoder);
  StreamState& stream = self->stream;
  if (input == nullptr) return GST_FLOW_OK;  // a drain with nothing held back
  if (!stream.coder) {
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr), ("sound before caps"));
    return GST_FLOW_NOT_NEGOTIATED;
  }
  BufferMap mapped(input, GST_MAP_READ);
  if (!mapped.ok()) {
    GST_ELEMENT_ERROR(self, STREAM, FORMAT, (nullptr), ("input sound cannot be read"));
    return GST_FLOW_ERROR;
  }
  // One block at a time, each its own output buffer, whatever the base class hands over.
  std::span<const uint8_t> rest = mapped.bytes();
  rest = rest.first(rest.size() - rest.size() % kBytesPerSample);
  GstFlowReturn flow = GST_FLOW_OK;
  while (!rest.empty() && flow == GST_FLOW_OK) {
    const size_t take = std::min(rest.size(), kBlockSamples * kBytesPerSample);
    GstBuffer* output = gst_audio_encoder_allocate_output_buffer(encoder, kBlockBytes);
    if (output == nullptr) return GST_FLOW_ERROR;
    {
      GstMapInfo map;
      if (!gst_buffer_map(output, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(output);
        return GST_FLOW_ERROR;
      }
      EncodeBlock(stream, rest.first(take), {map.data, map.size});
      gst_buffer_unmap(output, &map);
    }
    flow =
        gst_audio_encoder_finish_frame(encoder, output, static_cast<gint>(take / kBytesPerSample));
    rest = rest.subspan(take);
  }
  return flow;
}

// Every buffer holds one block, which plays 40 ms even when its end was filled with silence.
GstFlowReturn PrePush(GstAudioEncoder*, GstBuffer** buffer) {
  *buffer = gst_buffer_make_writable(*buffer);
  GST_BUFFER_DURATION(*buffer) = kBlockDuration;
  return GST_FLOW_OK;
}

void Flush(GstAudioEncoder* encoder) {
  HalvGsm610Encoder* self = Self(encoder);
  if (self->stream.coder) ResetCoder(self);
}

void Finalize(GObject* object) {
  std::destroy_at(&Self(object)->stream);
  G_OBJECT_CLASS(halv_gsm610_encoder_parent_class)->finalize(object);
}

}  // namespace

static void halv_gsm610_encoder_class_init(HalvGsm610EncoderClass* klass) {
  GST_DEBUG_CATEGORY_INIT(halv_gsm610_encoder_debug, HALV_GSM610_ENCODER_NAME, 0,
                          HALV_GSM610_ENCODER_LONG_NAME);
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GstAudioEncoderClass* encoder_class = GST_AUDIO_ENCODER_CLASS(klass);

  object_class->finalize = Finalize;

  gst_element_class_add_static_pad_template(element_class, &sink_template);
  gst_element_class_add_static_pad_template(element_class, &src_template);
  gst_element_class_set_static_metadata(
      element_class, HALV_GSM610_ENCODER_LONG_NAME, "Codec/Encoder/Audio",
      "Compresses 8000 Hz mono sound into Microsoft GSM 6.10 blocks", "Halvorantis");

  encoder_class->start = Start;
  encoder_class->stop = Stop;
  encoder_class->set_format = SetFormat;
  encoder_class->handle_frame = HandleFrame;
  encoder_class->pre_push = PrePush;
  encoder_class->flush = Flush;
}

static void halv_gsm610_encoder_init(HalvGsm610Encoder* self) {
  std::construct_at(&self->stream);
  // Filling the partial block at the end up with silence needs the leftover handed over at a drain.
  gst_audio_encoder_set_drainable(GST_AUDIO_ENCODER(self), TRUE);
}

// The plug-in library and a program that also registers the element in process each carry a copy
// of this code: whichever registers the type first owns it, and the other registers its element
// with that type (the code is the same) instead of failing on a second type of the same name.
gboolean halv_gsm610_register(GstPlugin* plugin) {
  GType type = g_type_from_name("HalvGsm610Encoder");
  if (type == 0) type = halv_gsm610_encoder_get_type();
  return gst_element_register(plugin, HALV_GSM610_ENCODER_NAME, HALV_GSM610_ENCODER_RANK, type);
}
