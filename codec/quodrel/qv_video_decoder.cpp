// The "QV Video Decoder" element: a GstVideoDecoder around the QV01 decoder core. One picture per
// input buffer; the output size follows the pictures themselves (an AVI demuxer states none for an
// unknown FOURCC), and a change of size renegotiates instead of writing past the old buffers.
#include "codec/quodrel/qv_video_decoder.h"

#include <gst/video/gstvideodecoder.h>
#include <gst/video/video.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <span>

#include "codec/bit_reader.h"
#include "codec/decoder.h"
#include "codec/picture_header.h"
#include "codec/qv01.h"
#include "media/gst_ptr.h"

GST_DEBUG_CATEGORY_STATIC(halv_qv_video_decoder_debug);
#define GST_CAT_DEFAULT halv_qv_video_decoder_debug

namespace {

using halv::gst::BufferMap;
using halv::gst::CodecStatePtr;
using halv::gst::VideoFrameMap;

// 825251409 is "QV01" as the little-endian FOURCC an AVI demuxer reports for a stream it does not
// know. Plain H.263 is deliberately absent: this is not a full H.263 decoder and, at this rank, it
// would take every H.263 clip away from the stock decoder.
GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-avi-unknown, fourcc = (int) 825251409; video/x-qv01"));

GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("I420")));

static_assert(kQv01Fourcc == 825251409u, "the sink caps carry the QV01 FOURCC as a number");

// What one streaming run needs: the core's decoder context and the negotiated input, which the
// output states refer to.
struct StreamState {
  DecoderParams params{};
  CodecStatePtr input;

  StreamState() = default;
  StreamState(const StreamState&) = delete;
  StreamState& operator=(const StreamState&) = delete;
  ~StreamState() { Release(); }

  void Release() {
    DecoderRelease(&params);  // nothing to release when there is no context
    params = DecoderParams{};
    input.reset();
  }
};

}  // namespace

struct HalvQvVideoDecoder {
  GstVideoDecoder parent;

  StreamState stream;  // streaming thread only; constructed in init, destroyed in finalize
};

struct HalvQvVideoDecoderClass {
  GstVideoDecoderClass parent_class;
};

G_DEFINE_TYPE(HalvQvVideoDecoder, halv_qv_video_decoder, GST_TYPE_VIDEO_DECODER)

namespace {

HalvQvVideoDecoder* Self(gpointer object) { return reinterpret_cast<HalvQvVideoDecoder*>(object); }

// True when the picture is a P picture the context has nothing to predict from: the first
// picture of a run or of a new size. Such pictures are skipped until a key picture arrives.
bool LacksReference(const DecoderParams& params, std::span<const uint8_t> data) {
  const halv::codec::DecoderContext* ctx = params.context;
  if (ctx == nullptr) return true;
  halv::codec::BitReader reader(data);
  halv::codec::PictureHeader header;
  if (halv::codec::ReadPictureHeader(reader, ctx->last_header, &header) != 0)
    return false;  // a damaged header: the core refuses it and the caller warns
  if (header.picture_type != halv::codec::kPictureInter) return false;
  return !ctx->have_reference || header.width != ctx->width || header.height != ctx->height;
}

// Copies the decoder's contiguous I420 frame into the output frame row by row, honouring the
// strides downstream chose.
void CopyPicture(const PlanarFrame& picture, int width, int height, GstVideoFrame* out) {
  const uint8_t* planes[3] = {picture.y, picture.u, picture.v};
  for (int p = 0; p < 3; ++p) {
    const int src_stride = p == 0 ? picture.stride : picture.stride / 2;
    const int src_width = p == 0 ? width : width / 2;
    const int src_height = p == 0 ? height : height / 2;
    const int rows = std::min(src_height, GST_VIDEO_FRAME_COMP_HEIGHT(out, p));
    const int cols = std::min(src_width, GST_VIDEO_FRAME_COMP_WIDTH(out, p));
    auto* dst = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(out, p));
    const int dst_stride = GST_VIDEO_FRAME_PLANE_STRIDE(out, p);
    for (int row = 0; row < rows; ++row)
      std::memcpy(dst + static_cast<ptrdiff_t>(row) * dst_stride,
                  planes[p] + static_cast<ptrdiff_t>(row) * src_stride, static_cast<size_t>(cols));
  }
}

// Sets (and negotiates) the output state when there is none or the picture size changed.
bool EnsureOutputSize(HalvQvVideoDecoder* self, int width, int height) {
  GstVideoDecoder* decoder = &self->parent;
  const CodecStatePtr current(gst_video_decoder_get_output_state(decoder));
  if (current && GST_VIDEO_INFO_WIDTH(&current->info) == width &&
      GST_VIDEO_INFO_HEIGHT(&current->info) == height)
    return true;
  GST_DEBUG_OBJECT(self, "picture size %dx%d", width, height);
  const CodecStatePtr state(
      gst_video_decoder_set_output_state(decoder, GST_VIDEO_FORMAT_I420, static_cast<guint>(width),
                                         static_cast<guint>(height), self->stream.input.get()));
  if (!state) return false;
  return gst_video_decoder_negotiate(decoder) != FALSE;
}

GstFlowReturn DropDamaged(HalvQvVideoDecoder* self, GstVideoCodecFrame* frame, gsize size) {
  GST_ELEMENT_WARNING(self, STREAM, DECODE, ("A damaged video picture was skipped."),
                      ("picture of %" G_GSIZE_FORMAT " bytes refused by the decoder", size));
  return gst_video_decoder_drop_frame(&self->parent, frame);
}

gboolean Start(GstVideoDecoder* decoder) {
  HalvQvVideoDecoder* self = Self(decoder);
  self->stream.Release();
  if (DecoderInit(&self->stream.params) != 0) {
    GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("The video decoder could not be set up."),
                      ("DecoderInit failed"));
    return FALSE;
  }
  return TRUE;
}

gboolean Stop(GstVideoDecoder* decoder) {
  Self(decoder)->stream.Release();
  return TRUE;
}

gboolean SetFormat(GstVideoDecoder* decoder, GstVideoCodecState* state) {
  // The size comes from the pictures; the output state is set when the first one is decoded.
  Self(decoder)->stream.input.reset(gst_video_codec_state_ref(state));
  return TRUE;
}

// A flush keeps the decoder context: the base class waits for the next key picture anyway.
gboolean Flush(GstVideoDecoder*) { return TRUE; }

// Every frame goes back to the base class, finished or dropped, which takes it over.
GstFlowReturn HandleFrame(GstVideoDecoder* decoder, GstVideoCodecFrame* frame) {
  HalvQvVideoDecoder* self = Self(decoder);
  DecoderParams& params = self->stream.params;
  PlanarFrame* picture = nullptr;
  {
    const BufferMap in(frame->input_buffer, GST_MAP_READ);
    if (!in.ok()) {
      gst_video_decoder_drop_frame(decoder, frame);
      GST_ELEMENT_ERROR(self, RESOURCE, READ, (nullptr), ("cannot map the input buffer"));
      return GST_FLOW_ERROR;
    }
    const std::span<const uint8_t> data = in.bytes();
    if (data.empty() || data.size() > static_cast<size_t>(INT_MAX))
      return DropDamaged(self, frame, data.size());
    if (LacksReference(params, data)) {
      GST_DEBUG_OBJECT(self, "P picture without a reference: waiting for a key picture");
      return gst_video_decoder_drop_frame(decoder, frame);
    }
    const int used = DecodePicture(&params, &picture, data.data(), static_cast<int>(data.size()));
    if (used < 0 || picture == nullptr) return DropDamaged(self, frame, data.size());
  }

  const int width = params.width;
  const int height = params.height;
  if (!EnsureOutputSize(self, width, height)) {
    gst_video_decoder_drop_frame(decoder, frame);
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr),
                      ("downstream refuses I420 at %dx%d", width, height));
    return GST_FLOW_NOT_NEGOTIATED;
  }
  const GstFlowReturn ret = gst_video_decoder_allocate_output_frame(decoder, frame);
  if (ret != GST_FLOW_OK) {
    gst_video_decoder_drop_frame(decoder, frame);
    return ret;
  }
  {
    const CodecStatePtr state(gst_video_decoder_get_output_state(decoder));
    // Mapping checks that the buffer holds the whole picture of the state's size.
    VideoFrameMap out(&state->info, frame->output_buffer, GST_MAP_WRITE);
    if (!out.ok()) {
      gst_video_decoder_drop_frame(decoder, frame);
      GST_ELEMENT_ERROR(self, RESOURCE, WRITE, (nullptr), ("cannot map the output buffer"));
      return GST_FLOW_ERROR;
    }
    CopyPicture(*picture, width, height, out.get());
  }
  if (params.key_frame == 1) GST_VIDEO_CODEC_FRAME_SET_SYNC_POINT(frame);
  return gst_video_decoder_finish_frame(decoder, frame);
}

void Finalize(GObject* object) {
  std::destroy_at(&Self(object)->stream);
  G_OBJECT_CLASS(halv_qv_video_decoder_parent_class)->finalize(object);
}

}  // namespace

static void halv_qv_video_decoder_class_init(HalvQvVideoDecoderClass* klass) {
  GST_DEBUG_CATEGORY_INIT(halv_qv_video_decoder_debug, HALV_QV_VIDEO_DECODER_NAME, 0,
                          HALV_QV_VIDEO_DECODER_LONG_NAME);
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GstVideoDecoderClass* decoder_class = GST_VIDEO_DECODER_CLASS(klass);

  object_class->finalize = Finalize;

  gst_element_class_add_static_pad_template(element_class, &sink_template);
  gst_element_class_add_static_pad_template(element_class, &src_template);
  gst_element_class_set_static_metadata(
      element_class, HALV_QV_VIDEO_DECODER_LONG_NAME, "Codec/Decoder/Video",
      "Decodes QV01 video pictures into I420 pictures", "Halvorantis");

  decoder_class->start = Start;
  decoder_class->stop = Stop;
  decoder_class->set_format = SetFormat;
  decoder_class->flush = Flush;
  decoder_class->handle_frame = HandleFrame;
}

static void halv_qv_video_decoder_init(HalvQvVideoDecoder* self) {
  std::construct_at(&self->stream);
  GstVideoDecoder* decoder = &self->parent;
  gst_video_decoder_set_packetized(decoder, TRUE);
  // After start and after a flush, delta pictures wait for a key picture.
  gst_video_decoder_set_needs_sync_point(decoder, TRUE);
}

// The plug-in library and a program that also registers the element in process each carry a copy
// of this code: whichever registers the type first owns it, and the other registers its element
// with that type (the code is the same) instead of failing on a second type of the same name.
gboolean halv_quodrel_register(GstPlugin* plugin) {
  GType type = g_type_from_name("HalvQvVideoDecoder");
  if (type == 0) type = halv_qv_video_decoder_get_type();
  return gst_element_register(plugin, HALV_QV_VIDEO_DECODER_NAME, HALV_QV_VIDEO_DECODER_RANK, type);
}
