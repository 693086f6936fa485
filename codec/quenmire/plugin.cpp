// The plug-in library libquenmire.so: the "QV Video Encoder" element for gst-launch, gst-inspect
// and any GStreamer program that finds it on the plug-in path.
#include "codec/quenmire/qv_video_encoder.h"

#define PACKAGE "halvorantis"

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, quenmire, "QV01 video encoder",
                  halv_quenmire_register, "1.0", "Proprietary", "Halvorantis",
                  "https://halvorantis.invalid/")
