// The plug-in library libquenmire.so: the "QV Video Encoder" element for gst-launch-1.0,
// gst-inspect-1.0 and any GStreamer program that finds it on the plug-in path (GST_PLUGIN_PATH).
// GST_PLUGIN_DEFINE names the source module through this macro.
#define PACKAGE "halvorantis"

#include <gst/gst.h>

#include "codec/quenmire/qv_video_encoder.h"

// The macro casts the description to gchar*, which clang's -Wcast-qual reports at this line.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wcast-qual"
#endif
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, quenmire, "QV01 video encoder",
                  halv_quenmire_register, "1.0", "Proprietary", "Halvorantis",
                  "https://halvorantis.invalid/")
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
