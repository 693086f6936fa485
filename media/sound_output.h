// The system's sound output for the programs' GStreamer graphs (live sound, alarm sounds): a real
// one or none. A machine without a sound server makes autoaudiosink fall back to a fake sink
// that swallows everything; a program must not take that for an output and say it plays.
#pragma once

#include <gst/gst.h>

#include "media/gst_ptr.h"

namespace halv::gst {

// autoaudiosink under `name` when it opens on a real device; none otherwise.
ElementPtr SystemSoundOutput(const char* name);

// Whether every sink inside `bin` (searched through nested bins) is a fakesink; true for a bin
// without sinks.
bool OnlyFakeSinks(GstBin* bin);

}  // namespace halv::gst
