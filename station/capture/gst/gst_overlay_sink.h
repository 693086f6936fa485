// An X11 video sink that draws into a window we own (GstVideoOverlay), made and started on its
// own before it joins a pipeline, so that a sink that cannot run on this display (no Xv, no GL)
// is found out at build time and its complaints reach no pipeline.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "media/gst_ptr.h"

namespace halv::gst {

struct OverlaySink {
  ElementPtr sink;      // in the READY state with the window handed over; null on failure
  std::string refusal;  // why there is none
};

// Makes the sink `factory` under `name`, takes it to READY, and hands it the native window
// `handle`. The sink leaves the window's events to the station's window (the double click), and
// fills the window with the picture the way the station's own widget does.
OverlaySink MakeOverlaySink(std::string_view factory, const char* name, uintptr_t handle);

// Whether an element factory of this name is registered.
bool ElementInstalled(std::string_view factory);

}  // namespace halv::gst
