// The plug-in library libhalvgsm.so: the "GSM 6.10" audio encoder element for gst-launch-1.0,
// gst-inspect-1.0 and any GStreamer program that finds it on the plug-in path (GST_PLUGIN_PATH).
// GST_PLUGIN_DEFINE names the source module through this macro.
#define PACKAGE "halvorantis"

#include <gst/gst.h>

#include "media/gsm610/gsm610_encoder.h"

// The macro casts the description to gchar*, which clang's -Wcast-qual reports at this line.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wcast-qual"
#endif
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, halvgsm, "Microsoft GSM 6.10 audio encoder",
                  halv_gsm610_register, "1.0", "Proprietary", "Halvorantis",
                  "https://halvorantis.invalid/")
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
