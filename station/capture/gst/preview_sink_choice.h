// Which element draws the live picture: the choice by nVideoRenderingType, the reasons a chosen
// X11 sink cannot run, the log line of a fallback, and the sinks that failed while running.
// Plain logic, so that it is tested without a display.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halv {

// The X11 sink of nVideoRenderingType: 1 "ximagesink", 2 "xvimagesink", 3 "glimagesink"; none for
// 0 and anything else (the station's own widget, the default renderer).
std::optional<std::string_view> OverlaySinkFor(int renderer_type);

// What decides whether the chosen sink may be tried, gathered before the sink is made.
struct OverlayConditions {
  bool have_window = false;        // a window to show the picture in was given
  uintptr_t native_handle = 0;     // the window's native area; 0 none
  std::string window_unavailable;  // why the window has no native area
  bool element_installed = false;  // the element's factory is registered
  std::string failed_before;       // why the sink failed while running earlier; empty: never
};

// Why the sink cannot be tried; empty when it may be (it may still fail to start, see
// OverlayStartRefusal).
std::string OverlayRefusal(std::string_view element, const OverlayConditions& conditions);

// Why a sink that was made refused to start: its own error text when it gave one.
std::string OverlayStartRefusal(std::string_view error_text);

// The line that tells the log about a fallback.
std::string OverlayFallbackText(std::string_view element, std::string_view reason);

// Sinks that failed while running, remembered for the life of the program: a sink that cannot
// draw on this display is not tried at the next build. Thread-safe (the failure is seen on a
// streaming thread, the next build asks on the user-interface thread).
void RememberOverlayFailure(std::string_view element, std::string_view reason);
std::string OverlayFailure(std::string_view element);
void ForgetOverlayFailures();  // for tests

}  // namespace halv
