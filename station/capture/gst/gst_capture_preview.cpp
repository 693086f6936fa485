// The preview part of the capture graph: the tee behind the video source, the grabber branch
// that feeds the frame consumers in the DIB layout, and the picture branch: to the view's widget,
// or to an X11 sink drawing in the view's native area (gst_capture_preview_sink.cpp).
#include <algorithm>
#include <array>
#include <new>
#include <utility>
#include <vector>

#include "media/appsink_frame.h"
#include "station/capture/frame_grabber.h"
#include "station/capture/gst/gst_capture_graph.h"
#include "station/capture/video_caps_format.h"

namespace halv {

namespace {

constexpr const char* kPreviewFormat = "BGRx";

// Fixed caps of one camera format. The frame rate only where it is one (some cameras offer 0/1).
gst::CapsPtr FixedCaps(const CaptureCaps& c, bool with_rate) {
  GstStructure* s = gst_structure_new_empty(c.media.c_str());
  if (s == nullptr) return nullptr;
  if (!c.format.empty()) gst_structure_set(s, "format", G_TYPE_STRING, c.format.c_str(), nullptr);
  gst_structure_set(s, "width", G_TYPE_INT, c.width, "height", G_TYPE_INT, c.height, nullptr);
  if (with_rate && c.fps_num > 0 && c.fps_den > 0)
    gst_structure_set(s, "framerate", GST_TYPE_FRACTION, c.fps_num, c.fps_den, nullptr);
  gst::CapsPtr caps(gst_caps_new_empty());
  gst_caps_append_structure(caps.get(), s);
  return caps;
}

gst::ElementPtr LeakyQueue(const char* name) {
  gst::ElementPtr queue = gst::MakeElement("queue", name);
  if (queue) {
    // A busy consumer loses frames instead of holding up the camera or the other branch.
    g_object_set(queue.get(), "max-size-buffers", 1u, "max-size-bytes", 0u, "max-size-time",
                 guint64{0}, nullptr);
    gst_util_set_object_arg(G_OBJECT(queue.get()), "leaky", "downstream");
  }
  return queue;
}

gst::ElementPtr FrameSink(const char* name, GstCaps* caps) {
  gst::ElementPtr sink = gst::MakeElement("appsink", name);
  if (sink) {
    g_object_set(sink.get(), "sync", FALSE, "max-buffers", 1u, "drop", TRUE, "emit-signals", FALSE,
                 "enable-last-sample", FALSE, "caps", caps, nullptr);
  }
  return sink;
}

}  // namespace

GraphResult GstCaptureGraph::RenderPreview(const PreviewPlan& plan) {
  if (!pipeline_ || !video_source_ || !video_branch_.empty()) return GraphResult::kFail;
  const auto format = CurrentFormat();
  if (!format || format->width <= 0 || format->height <= 0) return GraphResult::kFail;
  const bool jpeg = format->media == "image/jpeg";
  if (!jpeg && format->media != "video/x-raw") return GraphResult::kFail;

  // The grabber takes the camera's own format where the station's converters read it, else
  // RGB24 made by a converter. A format the station has no layout for is converted too, which
  // is a success, but not exactly what was asked.
  const bool unknown_raw = !jpeg && !VideoFormatFromCaps(*format);
  const bool convert = plan.force_rgb24 || jpeg || unknown_raw;
  CaptureCaps grabber_caps = *format;
  if (convert) grabber_caps = {"video/x-raw", "BGR", format->width, format->height, 0, 1};
  const auto grabber_format = VideoFormatFromCaps(grabber_caps);
  // A frame the grabber would refuse reaches no consumer: no preview is better than one that
  // silently feeds nothing.
  if (!grabber_format || grabber_format->header.biSizeImage > grabberCallback::kMaxFrameBytes)
    return GraphResult::kFail;
  std::vector<uint8_t> packed;
  try {
    packed.assign(grabber_format->header.biSizeImage, 0);
  } catch (const std::bad_alloc&) {
    return GraphResult::kFail;
  }

  gst::CapsPtr source_caps = FixedCaps(*format, true);
  gst::CapsPtr grabber_sink_caps = FixedCaps(grabber_caps, false);
  gst::CapsPtr preview_caps(
      gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, kPreviewFormat, nullptr));
  if (!source_caps || !grabber_sink_caps || !preview_caps) return GraphResult::kFail;
  g_object_set(video_format_filter_.get(), "caps", source_caps.get(), nullptr);

  GstElement* decoder =
      jpeg ? Adopt(gst::MakeElement("jpegdec", "MJPG Decoder(1)"), video_branch_) : nullptr;
  GstElement* tee = Adopt(gst::MakeElement("tee", "SmartTee(1)"), video_branch_);
  GstElement* grab_queue = Adopt(LeakyQueue("Sample Graber Queue"), video_branch_);
  GstElement* converter =
      convert ? Adopt(gst::MakeElement("videoconvert", "Color Converter"), video_branch_) : nullptr;
  GstElement* grabber = Adopt(FrameSink("Sample Graber", grabber_sink_caps.get()), video_branch_);
  GstElement* show_queue = Adopt(LeakyQueue("Video Renderer Queue"), video_branch_);
  GstElement* show_converter =
      Adopt(gst::MakeElement("videoconvert", "Video Renderer Converter"), video_branch_);
  // The picture goes to an X11 sink in the window's native area when the plan asks for one that
  // runs here, else to our widget through an appsink. An X sink gets a scaler in front: ximagesink
  // draws pictures as they come, so they are made the size of its window.
  OverlayChoice overlay = MakeOverlaySink(plan);
  const bool native = overlay.sink != nullptr;
  GstElement* show_scaler =
      native ? Adopt(gst::MakeElement("videoscale", "Video Renderer Scaler"), video_branch_)
             : nullptr;
  GstElement* renderer =
      native ? Adopt(std::move(overlay.sink), video_branch_)
             : Adopt(FrameSink("Video Renderer(1)", preview_caps.get()), video_branch_);

  bool ok = tee && grab_queue && grabber && show_queue && show_converter && renderer &&
            (!jpeg || decoder) && (!convert || converter) && (!native || show_scaler);
  if (ok) {
    GstElement* upstream = video_format_filter_.get();
    if (decoder) {
      ok = gst_element_link(upstream, decoder);
      upstream = decoder;
    }
    ok = ok && gst_element_link(upstream, tee) && gst_element_link(tee, grab_queue);
    ok = ok && (converter ? gst_element_link_many(grab_queue, converter, grabber, nullptr)
                          : gst_element_link(grab_queue, grabber));
    ok = ok && (native ? gst_element_link_many(tee, show_queue, show_converter, show_scaler,
                                               renderer, nullptr)
                       : gst_element_link_many(tee, show_queue, show_converter, renderer, nullptr));
  }
  if (!ok) {
    RemoveAll(video_branch_);
    if (plan.window != nullptr) plan.window->SetRenderMode(VideoRenderMode::kWidget);
    return GraphResult::kFail;
  }
  if (native) {
    UseOverlaySink(renderer, overlay, plan.window);
  } else {
    GstAppSinkCallbacks show_callbacks{};
    show_callbacks.new_sample = &GstCaptureGraph::OnPreviewSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(renderer), &show_callbacks, this, nullptr);
  }

  GstAppSinkCallbacks grab_callbacks{};
  grab_callbacks.new_sample = &GstCaptureGraph::OnGrabberSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(grabber), &grab_callbacks, this, nullptr);

  grabber_format_ = grabber_format;
  grabber_gst_format_ = gst_video_format_from_string(grabber_caps.format.c_str());
  grabber_frame_ = std::move(packed);
  return unknown_raw && !plan.force_rgb24 ? GraphResult::kOkNotExact : GraphResult::kOk;
}

GstFlowReturn GstCaptureGraph::OnGrabberSample(GstAppSink* sink, gpointer self) {
  gst::SamplePtr sample(gst_app_sink_pull_sample(sink));
  if (sample) static_cast<GstCaptureGraph*>(self)->HandleGrabberSample(sample.get());
  return GST_FLOW_OK;  // a dropped sample is no reason to stop the camera
}

GstFlowReturn GstCaptureGraph::OnPreviewSample(GstAppSink* sink, gpointer self) {
  gst::SamplePtr sample(gst_app_sink_pull_sample(sink));
  if (sample) static_cast<GstCaptureGraph*>(self)->HandlePreviewSample(sample.get());
  return GST_FLOW_OK;
}

void GstCaptureGraph::HandleGrabberSample(GstSample* sample) {
  if (!grabber_format_ || !callbacks_.on_grabber_sample) return;
  // Consumers were told one format; a sample of any other is dropped, never passed on.
  const uint32_t size = grabber_format_->header.biSizeImage;
  if (grabber_frame_.size() < size) return;
  if (!gst::PackSample(sample, grabber_gst_format_, *grabber_format_, grabber_frame_)) return;
  callbacks_.on_grabber_sample(std::span<const uint8_t>(grabber_frame_).first(size));
}

void GstCaptureGraph::HandlePreviewSample(GstSample* sample) {
  if (!callbacks_.on_preview_frame) return;
  gst::WithBgrxRows(sample, [this](const gst::BgrxRows& rows) {
    callbacks_.on_preview_frame(rows.width, rows.height, rows.stride, rows.bytes);
  });
}

}  // namespace halv
