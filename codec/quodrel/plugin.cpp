// The plug-in module libquodrel.so: the "QV Video Decoder" element for pipelines built outside
// the suite's own programs (gst-launch-1.0, gst-inspect-1.0, GST_PLUGIN_PATH).
// GST_PLUGIN_DEFINE names the package through this macro.
#define PACKAGE "halvorantis"

#include <gst/gst.h>

#include "codec/quodrel/qv_video_decoder.h"

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, quodrel, "QV01 video decoder",
                  halv_quodrel_register, "1.0", "Proprietary", "halvorantis", "Halvorantis")
