/*
 * Runs the snapshot dialog on the grabber's newest RGB24 frame and passes the caption settings
 * through to snap_. The grabber is asked for its format, then for the frame size, and only then
 * for the pixels. The dialog also gets the copy function, so it can fetch newer frames while it is
 * open.
 */
#include "station/ui/station_snap.h"

#include <QApplication>

#include <new>
#include <vector>

#include "common/log_file.h"
#include "station/capture/frame_grabber.h"

namespace halv {

namespace {

// A frame consumer of the grabber for one scope, so it keeps frames while the dialog is shown.
class ConsumerScope {
 public:
  // Tied to scope so that the early returns also give the registration back; copying is deleted
  // because a copy would remove the consumer twice.
  explicit ConsumerScope(grabberCallback& grabber) : grabber_(grabber) { grabber_.AddConsumer(); }
  ~ConsumerScope() { grabber_.RemoveConsumer(); }
  ConsumerScope(const ConsumerScope&) = delete;
  ConsumerScope& operator=(const ConsumerScope&) = delete;

 private:
  grabberCallback& grabber_;
};

}  // namespace

void StationSnap::LoadSettings(const std::filesystem::path& settings_path) {
  snap_.LoadSettings(settings_path);
}

void StationSnap::SaveSettings(const std::filesystem::path& settings_path) {
  snap_.SaveSettings(settings_path);
}

void StationSnap::ShowSnapshotDB() {
  ShowSnapshotDB([](CSnapshotDlg& dialog) { return dialog.exec(); });
}

int StationSnap::ShowSnapshotDB(const std::function<int(CSnapshotDlg&)>& run) {
  ConsumerScope consumer(grabber_);
  const auto header = grabber_.GetVideoFormatRGB24();
  if (!header) {
    CLogFile::Write("CSnap::ShowSnapshotDB(Faill on grabberCallback.GetVideoFormatRGB24())");
    return 0;
  }
  // The empty buffer makes this a size query: the result only sets how many bytes to allocate.
  const int size = grabber_.GetCurrentVideoFrameRGB24({}, nullptr, nullptr);
  if (size <= 0) {
    CLogFile::Write("CSnap::ShowSnapshotDB(bitmap size == 0)");
    return 0;
  }
  SnapshotFrame frame;
  frame.header = *header;
  try {
    frame.bits.assign(static_cast<size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  grabber_.ResetFrameEvent();

  // Each copy asks only for a frame newer than the one shown; the caption takes its second.
  uint32_t second = 0;
  uint32_t sequence = 0;
  // second and sequence are captured by reference and keep their values between calls, so the
  // function must not be used after this method returns.
  auto copy_newest = [this, &second, &sequence](SnapshotFrame& into) {
    if (grabber_.GetCurrentVideoFrameRGB24(into.bits, &second, &sequence) <= 0) return false;
    into.time = static_cast<std::time_t>(second);
    into.sequence = sequence;
    return true;
  };
  // A failed first copy is only logged: the dialog still opens, on the zero-filled buffer.
  if (!copy_newest(frame)) CLogFile::Write("grabberCallback.GetCurrentVideoFrameRGB24() return 0");

  CSnapshotDlg dialog(CSnapshotDlg::Program::kStation, std::move(frame), snap_.Settings(),
                      copy_newest, language_, QApplication::activeWindow());
  return run(dialog);
}

}  // namespace halv
