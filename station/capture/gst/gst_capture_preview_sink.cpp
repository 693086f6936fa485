// The picture branch's X11 sink: xvimagesink, ximagesink or glimagesink drawing straight into the
// native area of the station's video window, chosen by nVideoRenderingType. Wherever the sink
// cannot run (no X11, the element missing, Xv or GL unavailable, a failure while it ran before)
// the picture goes to the station's own widget as it does by default, with one warning event
// that the capture manager writes to the log; the preview itself never fails for it.
#include <gst/video/videooverlay.h>

#include <string>
#include <string_view>
#include <utility>

#include "station/capture/gst/gst_capture_graph.h"
#include "station/capture/gst/gst_overlay_sink.h"
#include "station/capture/gst/preview_sink_choice.h"

namespace halv {

namespace {

constexpr const char* kRendererName = "Video Renderer(1)";
// The picture branch in front of an X11 sink (see RenderPreview): when the sink fails, the queue
// feeding it reports the broken stream too.
constexpr std::string_view kRendererBranchPrefix = "Video Renderer";

bool InRendererBranch(GstObject* object) {
  if (object == nullptr) return false;
  const gst::CharPtr name(gst_object_get_name(object));
  return name && std::string_view(name.get()).starts_with(kRendererBranchPrefix);
}

}  // namespace

GstCaptureGraph::OverlayChoice GstCaptureGraph::MakeOverlaySink(const PreviewPlan& plan) {
  OverlayChoice choice;
  const auto element = OverlaySinkFor(plan.renderer_type);
  if (!element) {
    if (plan.window != nullptr) plan.window->SetRenderMode(VideoRenderMode::kWidget);
    return choice;
  }
  OverlayConditions conditions;
  conditions.have_window = plan.window != nullptr;
  if (plan.window != nullptr) {
    const NativeVideoTarget target = plan.window->NativeHandle();
    conditions.native_handle = target.handle;
    conditions.window_unavailable = target.unavailable;
  }
  conditions.element_installed = gst::ElementInstalled(*element);
  conditions.failed_before = OverlayFailure(*element);
  std::string refusal = OverlayRefusal(*element, conditions);
  if (refusal.empty()) {
    gst::OverlaySink made = gst::MakeOverlaySink(*element, kRendererName, conditions.native_handle);
    if (made.sink) {
      choice.sink = std::move(made.sink);
      choice.element = std::string(*element);
      choice.handle = conditions.native_handle;
      return choice;
    }
    refusal = std::move(made.refusal);
  }

  if (plan.window != nullptr) plan.window->SetRenderMode(VideoRenderMode::kWidget);
  GraphEvent event;
  event.kind = GraphEvent::Kind::kWarning;
  event.element = kRendererName;
  event.text = OverlayFallbackText(*element, refusal);
  PostEvent(std::move(event), nullptr);
  return choice;
}

void GstCaptureGraph::UseOverlaySink(GstElement* sink, const OverlayChoice& choice,
                                     IVideoWindow* window) {
  {
    std::lock_guard lock(overlay_mutex_);
    overlay_sink_ = sink;
    overlay_element_ = choice.element;
    overlay_handle_ = choice.handle;
    overlay_failed_ = false;
  }
  overlay_window_ = window;
  overlay_window_->SetRenderMode(VideoRenderMode::kNativeSink);
  overlay_window_->SetNativeWindowHandler(
      [this](uintptr_t handle, int width, int height) { OnNativeWindow(handle, width, height); });
}

void GstCaptureGraph::DropOverlaySink() {
  if (overlay_window_ != nullptr) overlay_window_->SetNativeWindowHandler({});
  overlay_window_ = nullptr;
  std::lock_guard lock(overlay_mutex_);
  overlay_sink_ = nullptr;
  overlay_element_.clear();
  overlay_handle_ = 0;
}

void GstCaptureGraph::OnNativeWindow(uintptr_t handle, int width, int height) {
  if (handle == 0 || width <= 0 || height <= 0) return;
  // Our own reference, and the lock let go: the sink may post on the bus (whose handler takes the
  // lock) while we wait for it to switch windows or redraw.
  gst::ElementPtr sink;
  bool moved = false;
  {
    std::lock_guard lock(overlay_mutex_);
    if (overlay_sink_ == nullptr) return;
    sink.reset(GST_ELEMENT(gst_object_ref(overlay_sink_)));
    moved = handle != overlay_handle_;
    overlay_handle_ = handle;  // also the answer to the sink's next request for its window
  }
  GstVideoOverlay* overlay = GST_VIDEO_OVERLAY(sink.get());
  GST_OBJECT_LOCK(sink.get());
  const GstState state = GST_STATE(sink.get());
  GST_OBJECT_UNLOCK(sink.get());
  // A stopped sink has let its window go: it asks for the (new) one when it starts again.
  if (state < GST_STATE_READY) return;
  // The sink lets go of the old window before this returns, so that window may then be destroyed.
  if (moved) gst_video_overlay_set_window_handle(overlay, static_cast<guintptr>(handle));
  if (state < GST_STATE_PAUSED) return;
  gst_video_overlay_set_render_rectangle(overlay, 0, 0, width, height);
  gst_video_overlay_expose(overlay);
  // A sink that does not scale (ximagesink) asks for pictures of its window's size: the scaler in
  // front of it negotiates again.
  if (gst::PadPtr pad{gst_element_get_static_pad(sink.get(), "sink")})
    gst_pad_push_event(pad.get(), gst_event_new_reconfigure());
}

GstBusSyncReply GstCaptureGraph::OnPipelineBusMessage(GstBus* bus, GstMessage* message,
                                                      gpointer self) {
  if (static_cast<GstCaptureGraph*>(self)->HandleOverlayMessage(message)) return GST_BUS_DROP;
  return OnBusMessage(bus, message, self);
}

bool GstCaptureGraph::HandleOverlayMessage(GstMessage* message) {
  GraphEvent failure;
  {
    std::lock_guard lock(overlay_mutex_);
    GstObject* source = GST_MESSAGE_SRC(message);
    if (overlay_sink_ == nullptr) return false;
    const bool from_sink = InsideElement(source, overlay_sink_);
    // The handle went over before the sink started; a sink (or a sink inside glimagesink) that
    // asks again gets the same window.
    if (from_sink && gst_is_video_overlay_prepare_window_handle_message(message)) {
      gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(source),
                                          static_cast<guintptr>(overlay_handle_));
      return true;
    }
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR || !(from_sink || InRendererBranch(source)))
      return false;
    // The sink (or the queue it left stuck) failed while drawing. That is no failure of the
    // graph: the sink is not tried again in this run, and the preview is built anew with our
    // widget. Only the first error of this sink's branch says so; the rest follow from it.
    if (overlay_failed_) return true;
    overlay_failed_ = true;
    GError* raw_error = nullptr;
    gchar* raw_debug = nullptr;
    gst_message_parse_error(message, &raw_error, &raw_debug);
    const gst::ErrorPtr error(raw_error);
    const gst::CharPtr debug(raw_debug);
    const std::string reason = error != nullptr && error->message != nullptr ? error->message : "";
    RememberOverlayFailure(overlay_element_, reason);
    failure.kind = GraphEvent::Kind::kRendererFailed;
    failure.element = kRendererName;
    failure.text = overlay_element_ + " failed while drawing (" + OverlayFailure(overlay_element_) +
                   "); the preview is built again";
  }
  PostEvent(std::move(failure), nullptr);
  return true;
}

}  // namespace halv
