// The capture graph's reports: errors, warnings and the end of the stream, taken from the
// pipeline's bus as they are posted, kept for the capture manager, and never left on the bus.
#include <string>

#include "station/capture/gst/gst_capture_graph.h"

namespace halv {

namespace {

// True when `element` is `source` or inside it (a device element may be a bin).
bool FromElement(GstObject* element, GstElement* source) {
  return source != nullptr && element != nullptr &&
         (element == GST_OBJECT(source) || gst_object_has_as_ancestor(element, GST_OBJECT(source)));
}

std::string Describe(GError* error, const gchar* debug) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "";
  if (debug != nullptr && *debug != '\0') {
    if (!text.empty()) text += " - ";
    text += debug;
  }
  return text;
}

}  // namespace

GstBusSyncReply GstCaptureGraph::OnBusMessage(GstBus*, GstMessage* message, gpointer self) {
  static_cast<GstCaptureGraph*>(self)->HandleBusMessage(message);
  return GST_BUS_DROP;
}

void GstCaptureGraph::HandleBusMessage(GstMessage* message) {
  GraphEvent event;
  gst::ErrorPtr error;
  gst::CharPtr debug;
  GError* raw_error = nullptr;
  gchar* raw_debug = nullptr;
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
      event.kind = GraphEvent::Kind::kError;
      gst_message_parse_error(message, &raw_error, &raw_debug);
      break;
    case GST_MESSAGE_WARNING:
      event.kind = GraphEvent::Kind::kWarning;
      gst_message_parse_warning(message, &raw_error, &raw_debug);
      break;
    case GST_MESSAGE_EOS:
      event.kind = GraphEvent::Kind::kEndOfStream;
      break;
    default:
      return;  // state changes and the like: nobody needs them
  }
  error.reset(raw_error);
  debug.reset(raw_debug);
  GstObject* source = GST_MESSAGE_SRC(message);
  if (source != nullptr) {
    gst::CharPtr name(gst_object_get_name(source));
    if (name) event.element = name.get();
  }
  event.text = Describe(error.get(), debug.get());
  {
    std::lock_guard lock(events_mutex_);
    event.from_video_source = FromElement(source, watched_video_);
    event.from_audio_source = FromElement(source, watched_audio_);
    if (events_.size() >= kMaxEvents) events_.pop_front();
    events_.push_back(std::move(event));
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) ++errors_seen_;
  }
  if (callbacks_.on_graph_event) callbacks_.on_graph_event();
}

void GstCaptureGraph::SetWatchedSources(GstElement* video, GstElement* audio) {
  std::lock_guard lock(events_mutex_);
  watched_video_ = video;
  watched_audio_ = audio;
}

std::vector<GraphEvent> GstCaptureGraph::TakeEvents() {
  std::lock_guard lock(events_mutex_);
  std::vector<GraphEvent> taken(std::make_move_iterator(events_.begin()),
                                std::make_move_iterator(events_.end()));
  events_.clear();
  return taken;
}

}  // namespace halv
