// The "QV Video Decoder" element (factory qvvideodec, plug-in quodrel): a GstVideoDecoder that
// turns QV01 pictures (caps video/x-qv01, or video/x-avi-unknown with the QV01 FOURCC as an AVI
// demuxer states them; one picture per buffer) into I420 pictures at the size the stream carries.
// Its rank puts it ahead of every stock decoder, so decodebin, uridecodebin and playbin pick it
// for the suite's recordings. It has no properties of its own. P pictures without a reference (at
// the start, after a flush or a change of size) are skipped until a key picture comes; a damaged
// picture is skipped with a warning on the bus.
//
// Example (one command line), with GST_PLUGIN_PATH=build/run/bin/gstreamer-1.0, where the plug-in
// library is built; it codes 30 test pictures, decodes them and writes each as a PNG file:
//   gst-launch-1.0 videotestsrc num-buffers=30 ! video/x-raw,width=320,height=240 ! qvvideoenc
//     ! qvvideodec ! videoconvert ! pngenc ! multifilesink location=picture%03d.png
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

// Factory name of the element and its long-name.
#define HALV_QV_VIDEO_DECODER_NAME "qvvideodec"
#define HALV_QV_VIDEO_DECODER_LONG_NAME "QV Video Decoder"
// Preferred over every stock decoder that might also take the stream (primary + 1).
#define HALV_QV_VIDEO_DECODER_RANK 257

GType halv_qv_video_decoder_get_type(void);

// Registers the element with `plugin` (the plug-in's init function and static registration).
gboolean halv_quodrel_register(GstPlugin* plugin);

// Registers the plug-in "quodrel" inside this process, so programs and tests need no plug-in path
// or registry cache. Call after gst_init; later calls do nothing. TRUE when the element is there.
gboolean halv_quodrel_register_static(void);

G_END_DECLS
