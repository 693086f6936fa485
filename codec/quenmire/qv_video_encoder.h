// The "QV Video Encoder" element (factory qvvideoenc, plug-in quenmire): a GstVideoEncoder that
// turns raw video (I420, YV12, YUY2, BGR, BGRx, sizes in multiples of 16) into QV01 pictures (caps
// video/x-qv01), one picture per buffer, key pictures marked as sync points. The recording graph
// finds it by its long-name among the video encoders; its settings are the element's properties:
//   quality            0..1, mapped to the quantiser 13 - 11 q (NaN and out-of-range values
//                      refused)
//   keyframe-interval  an intra picture every n pictures (0 and 1: every picture intra); set anew
//                      from the frame rate at every caps negotiation
//   motion-search      zero (zero vector), diamond (diamond search), full (full search)
//   pictures-encoded   read-only, pictures coded since the element last started
// A change while running applies from the next picture; a force-key-unit event makes the next
// picture intra. The coded pictures' times (PTS and duration) and media spans (buffer offsets)
// never run backwards, whatever the input carries (sample_times.h); a flush starts them anew.
//
// Example (one command line), with GST_PLUGIN_PATH=build/run/bin/gstreamer-1.0, where the plug-in
// library is built; it writes 30 coded pictures, one file each:
//   gst-launch-1.0 videotestsrc num-buffers=30 ! video/x-raw,format=I420,width=320,height=240
//     ! qvvideoenc quality=0.8 motion-search=diamond ! multifilesink location=picture%03d.qv01
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

// Factory name of the element and long-name the station looks it up by.
#define HALV_QV_VIDEO_ENCODER_NAME "qvvideoenc"
#define HALV_QV_VIDEO_ENCODER_LONG_NAME "QV Video Encoder"
// Never picked by automatic pipeline building; the recording graph asks for it by name.
#define HALV_QV_VIDEO_ENCODER_RANK GST_RANK_NONE

GType halv_qv_video_encoder_get_type(void);
GType halv_qv_motion_search_get_type(void);

// Registers the element with `plugin` (the plug-in's init function and static registration).
gboolean halv_quenmire_register(GstPlugin* plugin);

// Registers the plug-in "quenmire" inside this process, so programs and tests need no plug-in path
// or registry cache. Call after gst_init; later calls do nothing. TRUE when the element is there.
gboolean halv_quenmire_register_static(void);

G_END_DECLS
