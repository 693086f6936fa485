// The devices of this machine, from GStreamer's device monitor (cameras through v4l2, sound
// sources through PulseAudio or ALSA), plus the built-in "Test Pattern" and "Test Tone" devices,
// always listed last, so the station has a picture and a sound without a camera.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "station/capture/capture_device.h"

typedef struct _GstElement GstElement;
typedef struct _GstCaps GstCaps;

namespace halv {

class GstDeviceSource : public IDeviceSource {
 public:
  // Starts a device monitor (all devices shown; Video/Source and Audio/Source). Initialises
  // GStreamer when nothing has yet. Without a working monitor only the built-in devices are listed.
  GstDeviceSource();
  ~GstDeviceSource() override;
  GstDeviceSource(const GstDeviceSource&) = delete;
  GstDeviceSource& operator=(const GstDeviceSource&) = delete;

  // Real devices, then the built-in one.
  std::vector<CaptureDevice> Devices(DeviceKind kind) override;
  // Called on the monitor's streaming thread; the callback posts to the UI thread.
  void SetChangeCallback(ChangeCallback callback) override;
  bool MonitorFailed() const override;

  // The source element of a device (new floating ref), null when it cannot be made (also for a
  // device no longer present). For the built-in devices: the Test Pattern's element (a moving
  // ball whose "motion" property stops and starts it, gst_test_pattern.h) / audiotestsrc
  // is-live=true.
  GstElement* CreateElement(const CaptureDevice& device);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The built-in devices, with their formats.
CaptureDevice TestPatternDevice();
CaptureDevice TestToneDevice();

// A device's caps as a list of fixed formats, in the device's order. Ranges of sizes become the
// common sizes that fit (160x120 ... 1280x720); the frame rate is the one nearest 30/1 the
// format allows. Formats the station has no subtype for are kept (the format choice rules them
// out). Caps in memory other than system memory are skipped.
std::vector<CaptureCaps> ExpandDeviceCaps(const GstCaps* caps);

// The stable id of a v4l2 camera: "v4l2:" + the link in `by_id_folder` that leads to `node`
// (the first by name when several do), else "v4l2:" + the node itself.
std::string V4l2DeviceId(const std::filesystem::path& node,
                         const std::filesystem::path& by_id_folder = "/dev/v4l/by-id");

}  // namespace halv
