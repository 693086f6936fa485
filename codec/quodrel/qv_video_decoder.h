// The "QV Video Decoder" element: decodes QV01 pictures (one per buffer, as an AVI demuxer or the
// encoder element hands them over) into I420 pictures at the size the stream carries.
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

// The element's factory name.
#define HALV_QV_VIDEO_DECODER_NAME "qvvideodec"
// Preferred over every stock decoder that might also take the stream (primary + 1).
#define HALV_QV_VIDEO_DECODER_RANK 257

GType halv_qv_video_decoder_get_type(void);

// Registers the element with `plugin` (the plug-in's init function and static registration).
gboolean halv_quodrel_register(GstPlugin* plugin);

// Registers the plug-in "quodrel" inside this process, so programs and tests need no plug-in path
// or registry cache. Call after gst_init; later calls do nothing. TRUE when the element is there.
gboolean halv_quodrel_register_static(void);

G_END_DECLS
