#include "station/core/record_storage_port.h"

#include <limits>
#include <optional>

#include "common/clip_finisher.h"

namespace halv {
namespace {

// A time from a message, or none when the index cannot hold it (it would match a wrong record
// once cut down).
std::optional<RecordTime> IndexTime(int64_t t) {
  if (t < 0 || t > std::numeric_limits<RecordTime>::max()) return std::nullopt;
  return static_cast<RecordTime>(t);
}

}  // namespace

int RecordStoragePort::SetFolder(const std::filesystem::path& folder) {
  // Once, at start-up, before the index is opened: clips a killed station left under their
  // provisional names get their headers, trailer and final names, so opening the index adds them
  // as the finished clips they are. Their index flags each key picture (the picture type of a QV01
  // picture, every JPEG picture), and an event clip keeps its flag and events from the event
  // journal kept beside it while it was written. Later folder changes happen while this station may
  // itself be writing a clip, which must not be taken for a crashed one.
  if (!recovered_) {
    recovered_ = true;
    RecoverUnfinishedClips(folder.string(), {}, RecordedPictureIsKey, nullptr);
  }
  return storage_.SetFolder(folder.string());
}

void RecordStoragePort::SetMinimumFree(int megabytes) {
  storage_.SetMinimumFree(megabytes > 0 ? static_cast<uint64_t>(megabytes) : 0);
}

int RecordStoragePort::ReloadIndex() { return storage_.Index().Reload(); }

void RecordStoragePort::DeleteRecord(int64_t start_time) {
  if (auto t = IndexTime(start_time)) storage_.DeleteAt(*t, 0, 0);
}

void RecordStoragePort::DeleteRecordDay(int64_t day_first_start_time) {
  if (auto t = IndexTime(day_first_start_time)) storage_.DeleteAt(*t, 0, 1);
}

}  // namespace halv
