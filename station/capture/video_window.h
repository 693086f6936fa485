// The window the live picture is drawn in, as the capture manager reaches it: pictures in from
// the streaming thread, full screen on and off from the user-interface thread.
#pragma once

#include <cstdint>
#include <span>

namespace halv {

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
};

}  // namespace halv
