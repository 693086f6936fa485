// The playback controller as the main frame's record-index logic needs it: close the clip before
// its file or index goes. The Qt face implements it over the controller.
#pragma once

namespace halv::pelmoray {

class IPlaybackHost {
 public:
  virtual ~IPlaybackHost() = default;
  virtual void CloseClip() = 0;
  virtual bool IsOpen() const = 0;
};

}  // namespace halv::pelmoray
