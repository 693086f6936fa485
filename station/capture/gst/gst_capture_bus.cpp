// The capture graph's reports: errors, warnings and the end of the stream, taken from the
// pipeline's bus as they are posted, kept for the capture manager, and never left on the bus.
#include <string>

#include "station/capture/gst/gst_capture_graph.h"

namespace halv {

namespace {

// The separator appears only when both parts have text: "No signal" with debug "src.c" gives "No
// signal - src.c", while either one alone is returned as it is.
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
  // The parse calls return allocated copies that the caller must free, so the smart pointers take
  // them over here. For an end of stream both are null and the text stays empty.
  error.reset(raw_error);
  debug.reset(raw_debug);
  GstObject* source = GST_MESSAGE_SRC(message);
  if (source != nullptr) {
    gst::CharPtr name(gst_object_get_name(source));
    if (name) event.element = name.get();
  }
  event.text = Describe(error.get(), debug.get());
  PostEvent(std::move(event), source);
}

void GstCaptureGraph::PostEvent(GraphEvent event, GstObject* source) {
  {
    std::lock_guard lock(events_mutex_);
    // Compared under the mutex that SetWatchedSources takes, so once Release has cleared the
    // watched pointers no check can still be using an element about to be freed.
    event.from_video_source = InsideElement(source, watched_video_);
    event.from_audio_source = InsideElement(source, watched_audio_);
    // Counted apart from the queue because Run compares this number before and after starting;
    // taking or discarding events must not hide an error from it.
    if (event.kind == GraphEvent::Kind::kError) ++errors_seen_;
    // When the queue is full the oldest event gives way, so the latest reports survive if nobody
    // collects them.
    if (events_.size() >= kMaxEvents) events_.pop_front();
    events_.push_back(std::move(event));
  }
  // Called after the lock is released, so the callback can call TakeEvents without deadlocking on
  // events_mutex_.
  if (callbacks_.on_graph_event) callbacks_.on_graph_event();
}

// The ancestor test matters for sources that are bins: an error posted by an element inside one
// still counts as coming from that source. A null on either side gives false.
bool GstCaptureGraph::InsideElement(GstObject* object, GstElement* element) {
  return object != nullptr && element != nullptr &&
         (object == GST_OBJECT(element) || gst_object_has_as_ancestor(object, GST_OBJECT(element)));
}

// These are plain pointers that hold no reference, so they must be cleared before the elements are
// released.
void GstCaptureGraph::SetWatchedSources(GstElement* video, GstElement* audio) {
  std::lock_guard lock(events_mutex_);
  watched_video_ = video;
  watched_audio_ = audio;
}

std::vector<GraphEvent> GstCaptureGraph::TakeEvents() {
  std::lock_guard lock(events_mutex_);
  std::vector<GraphEvent> taken(std::make_move_iterator(events_.begin()),
                                std::make_move_iterator(events_.end()));
  // Emptied under the same lock as the move, so an event posted meanwhile is neither lost nor
  // returned twice.
  events_.clear();
  return taken;
}

}  // namespace halv
