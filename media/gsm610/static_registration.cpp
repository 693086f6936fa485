// In-process registration of the plug-in for programs and tests: they then find the element
// without a plug-in path and without trusting a registry cache that may be stale.
#include "media/gsm610/gsm610_encoder.h"

gboolean halv_gsm610_register_static(void) {
  // Registered once, on the first call from whichever thread makes it.
  static const gboolean registered = gst_plugin_register_static(
      GST_VERSION_MAJOR, GST_VERSION_MINOR, "halvgsm", "Microsoft GSM 6.10 audio encoder",
      halv_gsm610_register, "1.0", "Proprietary", "halvorantis", "Halvorantis",
      "https://halvorantis.invalid/");
  return registered;
}
