// Owning holders for GStreamer and GLib objects: each drops its reference when it goes away, so
// no path through the graph code can leak an element, a pad or a sample.
#pragma once

#include <gst/gst.h>

#include <memory>

namespace halv::gst {

struct ObjectUnref {
  void operator()(gpointer p) const {
    if (p != nullptr) gst_object_unref(p);
  }
};
struct CapsUnref {
  void operator()(GstCaps* p) const {
    if (p != nullptr) gst_caps_unref(p);
  }
};
struct SampleUnref {
  void operator()(GstSample* p) const {
    if (p != nullptr) gst_sample_unref(p);
  }
};
struct ErrorFree {
  void operator()(GError* p) const {
    if (p != nullptr) g_error_free(p);
  }
};
struct GFree {
  void operator()(gchar* p) const { g_free(p); }
};

using ElementPtr = std::unique_ptr<GstElement, ObjectUnref>;
using PadPtr = std::unique_ptr<GstPad, ObjectUnref>;
using BusPtr = std::unique_ptr<GstBus, ObjectUnref>;
using CapsPtr = std::unique_ptr<GstCaps, CapsUnref>;
using SamplePtr = std::unique_ptr<GstSample, SampleUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using CharPtr = std::unique_ptr<gchar, GFree>;

// Takes ownership of an element that may carry a floating reference (what factories return):
// the floating reference becomes ours; a plain one is adopted as it is.
inline ElementPtr AdoptElement(GstElement* element) {
  if (element != nullptr && g_object_is_floating(element)) gst_object_ref_sink(element);
  return ElementPtr(element);
}

// A new element of a factory under a name; null when the plug-in is missing.
inline ElementPtr MakeElement(const char* factory, const char* name) {
  return AdoptElement(gst_element_factory_make(factory, name));
}

}  // namespace halv::gst
