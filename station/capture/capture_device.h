// The capture devices as the station sees them: what the Devices menu lists, the identity stored
// in [KXCAP], and the formats a camera offers. No GStreamer here, so the capture manager's logic
// can be driven by a fake device list.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace halv {

enum class DeviceKind { kVideo, kAudio };

// One format a video device offers, fixed: one pixel format, one size, one frame rate.
struct CaptureCaps {
  std::string media;  // "video/x-raw" or "image/jpeg"
  std::string
      format;  // the raw format's GStreamer name ("I420", "YUY2", "BGR", ...); empty for JPEG
  int width = 0;
  int height = 0;
  int fps_num = 30;
  int fps_den = 1;

  friend bool operator==(const CaptureCaps&, const CaptureCaps&) = default;
};

struct CaptureDevice {
  DeviceKind kind = DeviceKind::kVideo;
  std::string name;  // what the user sees (the device's display name)
  // Stable identity, stored as VideoDevice2 / AudioDevice2: "test:pattern", "test:tone",
  // "v4l2:<by-id link or path>", "pulse:<source name>". Never handed to anything but a comparison.
  std::string id;
  std::vector<CaptureCaps> caps;  // video devices: the formats in the device's own order

  friend bool operator==(const CaptureDevice&, const CaptureDevice&) = default;
};

// The built-in devices, always listed (last), so a machine without a camera still has a picture
// and a sound: a moving ball, and a tone.
inline constexpr std::string_view kTestPatternName = "Test Pattern";
inline constexpr std::string_view kTestPatternId = "test:pattern";
inline constexpr std::string_view kTestToneName = "Test Tone";
inline constexpr std::string_view kTestToneId = "test:tone";

// Where the devices come from: the system's device monitor plus the built-in devices in the
// program, a fixed list in tests.
class IDeviceSource {
 public:
  virtual ~IDeviceSource() = default;

  // The devices of one kind present now, real ones first, in a stable order.
  virtual std::vector<CaptureDevice> Devices(DeviceKind kind) = 0;

  // Called on any thread when a device arrives (true) or goes away (false). Replaces the previous
  // callback; an empty one stops the reports.
  using ChangeCallback = std::function<void(const CaptureDevice& device, bool arrived)>;
  virtual void SetChangeCallback(ChangeCallback callback) = 0;

  // The system's device monitor could not be made or started: only the built-in devices are
  // listed, and no arrival or removal is reported.
  virtual bool MonitorFailed() const { return false; }
};

}  // namespace halv
