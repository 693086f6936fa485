// The window the live picture is drawn in, as the capture manager reaches it: pictures in from
// the streaming thread, full screen on and off from the user-interface thread.
//
// The picture is drawn one of two ways. By default the graph hands every picture to ShowFrame
// and the station's own widget paints it. With an X11 video sink chosen (nVideoRenderingType
// 1..3) the graph asks for a native window (NativeHandle), lets the sink draw straight into it and
// says so with SetRenderMode; ShowFrame then gets nothing until the mode is the widget again.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace halv {

// Who draws the live picture.
enum class VideoRenderMode {
  kWidget,      // the station's own widget, from ShowFrame
  kNativeSink,  // a video sink of the graph, into the native window of NativeHandle
};

// A native window a video sink can draw into, or why there is none.
struct NativeVideoTarget {
  uintptr_t handle = 0;     // the X11 window id; 0 when there is none
  std::string unavailable;  // why there is none ("the display is not X11 (wayland)")
};

class IVideoWindow {
 public:
  virtual ~IVideoWindow() = default;

  // Any thread: the newest picture, 32-bit B,G,R,x pixels, rows top-down `stride` bytes apart.
  // The data is copied before the call returns; a picture not yet drawn is replaced by a newer one.
  virtual void ShowFrame(int width, int height, int stride, std::span<const uint8_t> pixels) = 0;
  // User-interface thread: no picture any more (the view's inner fill is drawn).
  virtual void ClearFrame() = 0;

  // User-interface thread: the picture alone on the whole screen, or back in the view.
  virtual void SetFullScreen(bool on) = 0;
  virtual bool IsFullScreen() const = 0;

  // User-interface thread: the native child window over the video rectangle that a video sink
  // draws into, made on the first call and kept. It stays hidden until
  // SetRenderMode(kNativeSink). A window without native children says why not.
  virtual NativeVideoTarget NativeHandle() { return {0, "the window has no native video area"}; }
  // User-interface thread: who draws the picture from now on. kNativeSink shows the native
  // window over the video rectangle; kWidget hides it and the widget paints again.
  virtual void SetRenderMode(VideoRenderMode /*mode*/) {}
  virtual VideoRenderMode RenderMode() const { return VideoRenderMode::kWidget; }
  // User-interface thread: called with the native window the sink must draw into and its size in
  // pixels each time either changes: the main window resized, or full screen on and off (full
  // screen has a native window of its own, so the sink moves there and back). An empty function
  // stops the calls; the graph clears it before its sink goes away.
  virtual void SetNativeWindowHandler(
      std::function<void(uintptr_t handle, int width, int height)> /*handler*/) {}
};

}  // namespace halv
