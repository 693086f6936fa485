// The alarms' pictures taken from the capture side's frame grabber: the newest frame of a later
// capture second, as bottom-up RGB24.
#pragma once

#include "station/capture/frame_grabber.h"
#include "station/notify/alarm_picture.h"

namespace halv {

class GrabberAlarmPictures : public IAlarmPictureSource {
 public:
  explicit GrabberAlarmPictures(grabberCallback& grabber) : grabber_(grabber) {}

  // Joins the grabber's consumers while it waits, so frames are kept. Waits by polling the
  // grabber's stamp in short steps and copies only once a new frame is there, so the call never
  // outlasts `wait` by more than one step and one copy.
  std::optional<AlarmPicture> TakePicture(uint32_t after_second,
                                          std::chrono::milliseconds wait) override;

 private:
  grabberCallback& grabber_;
};

}  // namespace halv
