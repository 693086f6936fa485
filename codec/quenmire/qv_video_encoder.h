// The "QV Video Encoder" element: a GstVideoEncoder that turns raw video (I420, YV12, YUY2, BGR,
// BGRx, sizes in multiples of 16) into QV01 pictures (caps video/x-qv01). The recording graph finds
// it by its long-name among the video encoders; its settings are the element's properties:
//   quality            0..1, mapped to the quantiser 13 - 11 q (NaN and out-of-range values refused)
//   keyframe-interval  an intra picture every n pictures (0 and 1: every picture intra); set anew
//                      from the frame rate at every caps negotiation
//   motion-search      0 zero vector, 1 diamond search, 2 full search
//   pictures-encoded   read-only, pictures coded since the element last started
// A change while running applies from the next picture; a force-key-unit event makes the next
// picture intra.
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

// Factory name of the element and long-name the station looks it up by.
#define HALV_QV_VIDEO_ENCODER_NAME "qvvideoenc"
#define HALV_QV_VIDEO_ENCODER_LONG_NAME "QV Video Encoder"

GType halv_qv_video_encoder_get_type(void);
GType halv_qv_motion_search_get_type(void);

// Registers the element with a plug-in (the plug-in library's init function).
gboolean halv_quenmire_register(GstPlugin* plugin);

// Registers the plug-in "quenmire" inside this process (programs and tests), so the element is
// found without a plug-in path or registry cache. Safe to call more than once and from any thread
// after gst_init.
gboolean halv_quenmire_register_static(void);

G_END_DECLS
