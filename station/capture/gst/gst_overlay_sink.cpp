#include "station/capture/gst/gst_overlay_sink.h"

#include <gst/video/videooverlay.h>

#include <string>

#include "station/capture/gst/preview_sink_choice.h"

namespace halv::gst {

namespace {

void SetIfPresent(GstElement* element, const char* property, gboolean value) {
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), property) != nullptr)
    g_object_set(element, property, value, nullptr);
}

// The text of the first error the element posted on `bus`; empty when it posted none.
std::string FirstError(GstBus* bus) {
  while (MessagePtr message{gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)}) {
    GError* raw_error = nullptr;
    gchar* raw_debug = nullptr;
    gst_message_parse_error(message.get(), &raw_error, &raw_debug);
    const ErrorPtr error(raw_error);
    const CharPtr debug(raw_debug);
    if (error != nullptr && error->message != nullptr && *error->message != '\0')
      return error->message;
  }
  return {};
}

}  // namespace

bool ElementInstalled(std::string_view factory) {
  const std::string name(factory);
  GstElementFactory* found = gst_element_factory_find(name.c_str());
  if (found == nullptr) return false;
  gst_object_unref(found);
  return true;
}

OverlaySink MakeOverlaySink(std::string_view factory, const char* name, uintptr_t handle) {
  OverlaySink out;
  const std::string factory_name(factory);
  ElementPtr sink = MakeElement(factory_name.c_str(), name);
  if (!sink) {
    out.refusal = "the element " + factory_name + " cannot be made";
    return out;
  }
  if (!GST_IS_VIDEO_OVERLAY(sink.get())) {
    out.refusal = factory_name + " cannot draw into a window of ours";
    return out;
  }
  SetIfPresent(sink.get(), "handle-events", FALSE);
  SetIfPresent(sink.get(), "force-aspect-ratio", FALSE);  // fills the area as our widget does
  // Neither late pictures nor a slow display may hold up the camera: the grabber shares it.
  SetIfPresent(sink.get(), "sync", FALSE);
  SetIfPresent(sink.get(), "qos", FALSE);

  // Its own bus while it starts: an error of a sink that cannot run here is ours to read, and
  // never reaches the pipeline's reports.
  BusPtr bus(gst_bus_new());
  gst_element_set_bus(sink.get(), bus.get());
  const bool started =
      gst_element_set_state(sink.get(), GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
  if (started) {
    gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink.get()),
                                        static_cast<guintptr>(handle));
  }
  const std::string error = FirstError(bus.get());
  if (!started || !error.empty()) {
    gst_element_set_state(sink.get(), GST_STATE_NULL);
    gst_element_set_bus(sink.get(), nullptr);
    out.refusal = OverlayStartRefusal(error);
    return out;
  }
  gst_element_set_bus(sink.get(), nullptr);
  out.sink = std::move(sink);
  return out;
}

}  // namespace halv::gst
