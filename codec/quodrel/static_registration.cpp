// In-process registration of the plug-in for programs and tests: they then find the element
// without a plug-in path and without trusting a registry cache that may be stale.
#include "codec/quodrel/qv_video_decoder.h"

gboolean halv_quodrel_register_static(void) {
  // Registered once, on the first call from whichever thread makes it.
  static const gboolean registered = gst_plugin_register_static(
      GST_VERSION_MAJOR, GST_VERSION_MINOR, "quodrel", "QV01 video decoder", halv_quodrel_register,
      "1.0", "Proprietary", "halvorantis", "Halvorantis", "Halvorantis");
  return registered;
}
