// The plug-in library libquodrel.so: the "QV Video Decoder" element for gst-launch-1.0,
// gst-inspect-1.0 and any GStreamer program that finds it on the plug-in path (GST_PLUGIN_PATH).
// GST_PLUGIN_DEFINE names the source module through this macro.
#define PACKAGE "halvorantis"

#include <gst/gst.h>

#include "codec/quodrel/qv_video_decoder.h"

// The macro casts the description to gchar*, which clang's -Wcast-qual reports at this line.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wcast-qual"
#endif
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, quodrel, "QV01 video decoder",
                  halv_quodrel_register, "1.0", "Proprietary", "halvorantis", "Halvorantis")
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
