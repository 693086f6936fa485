// The "GSM 6.10" element (factory gsm610enc, plug-in halvgsm): a GstAudioEncoder that turns 8000 Hz
// mono S16LE sound into Microsoft's GSM 6.10 (caps audio/ms-gsm, the AVI and WAV format tag 0x31):
// blocks of 65 bytes, each two GSM 06.10 frames of 160 samples packed the way that format packs
// them, one block of 320 samples (40 ms) per output buffer, timestamped by its first sample. At the
// end of the stream (and at a drain) a partial block is filled up with silence, so no sound is
// lost; that last buffer then lasts the whole 40 ms of its block.
//
// The recording graph finds it by its long-name among the audio encoders
// (media/compressor_catalog.h).
//
// Example (one command line), with GST_PLUGIN_PATH=build/run/bin/gstreamer-1.0:
//   gst-launch-1.0 audiotestsrc num-buffers=50 ! audio/x-raw,rate=8000,channels=1
//     ! gsm610enc ! filesink location=sound.gsm
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

// Factory name of the element and long-name the station looks it up by.
#define HALV_GSM610_ENCODER_NAME "gsm610enc"
#define HALV_GSM610_ENCODER_LONG_NAME "GSM 6.10"
// Never picked by automatic pipeline building; the recording graph asks for it by name.
#define HALV_GSM610_ENCODER_RANK GST_RANK_NONE

// One block: 320 samples in, 65 bytes out.
#define HALV_GSM610_BLOCK_SAMPLES 320
#define HALV_GSM610_BLOCK_BYTES 65

GType halv_gsm610_encoder_get_type(void);

// Registers the element with `plugin` (the plug-in's init function and static registration).
gboolean halv_gsm610_register(GstPlugin* plugin);

// Registers the plug-in "halvgsm" inside this process, so programs and tests need no plug-in path
// or registry cache. Call after gst_init; later calls do nothing. TRUE when the element is there.
gboolean halv_gsm610_register_static(void);

G_END_DECLS
