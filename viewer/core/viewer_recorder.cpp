// The viewer's local recording: clips written with CKXVFile into the record storage and indexed.
#include "viewer/core/viewer_recorder.h"

#include <algorithm>
#include <array>
#include <string>

#include "common/riff.h"

namespace halv::viewer {

CViewerRecorder::CViewerRecorder(CRecordStorage& storage, CKXVFile::Clock clock, uint64_t size_cap)
    : storage_(storage), file_(std::move(clock), size_cap) {}

CViewerRecorder::~CViewerRecorder() {
  // A clip still open at the end is finished and indexed, as a stop would.
  if (file_.IsOpen()) {
    EndDropRun();
    IndexClosedClip(file_.Close());
  }
}

void CViewerRecorder::SetFileLength(int minutes) { file_.SetFileLength(minutes); }

std::unique_lock<std::mutex> CViewerRecorder::LockIndex() const {
  return index_lock_ != nullptr ? std::unique_lock<std::mutex>(*index_lock_)
                                : std::unique_lock<std::mutex>();
}

bool CViewerRecorder::StartRecording(const BitmapInfoHeader& stream_format, bool event_clip) {
  if (file_.IsOpen()) StopRecording();
  std::string folder;
  std::string day_folder;
  bool room = true;
  {
    const std::unique_lock<std::mutex> lock = LockIndex();
    folder = storage_.GetFolder();
    if (folder.empty()) return false;
    // Room first: the oldest records go (when recycling is on) before a new clip is opened.
    room = storage_.HasEnoughSpace() != 0 || storage_.Recycle() != 0;
    if (room) day_folder = storage_.GetDayFolder();
  }
  if (!room) {
    Write("CViewerRecorder::StartRecording(Fail:not enough free space on " + folder + ")");
    if (listener_ != nullptr) listener_->OnStorageFull();
    return false;
  }
  space_low_ = false;
  if (file_.Open(day_folder, event_clip) != CKXVFile::kOpenOk) {
    Write("CViewerRecorder::StartRecording(Fail:cannot create a clip in " + day_folder + ")");
    return false;
  }
  std::array<uint8_t, BitmapInfoHeader::kSize> format{};
  stream_format.Store(format.data());
  if (file_.SetVideoFormat(FourCC("IYUV"), format) != 1) {
    file_.Close();  // no picture: the file goes
    return false;
  }
  clip_folder_ = folder;
  dropping_ = false;
  if (listener_ != nullptr) listener_->OnRecordingChanged(true);
  return true;
}

void CViewerRecorder::Drop() {
  dropping_ = true;
  ++drop_run_;
  ++dropped_total_;
}

void CViewerRecorder::EndDropRun() {
  if (drop_run_ == 0) return;
  Write("CViewerRecorder::WritePicture(Fail:" + std::to_string(drop_run_) +
        " pictures dropped up to a key picture)");
  drop_run_ = 0;
}

void CViewerRecorder::WritePicture(std::span<const uint8_t> picture, bool key,
                                   uint32_t server_time) {
  if (!file_.IsOpen()) return;
  // A clip starts with a key picture, and after a lost picture the next one written is a key.
  if ((dropping_ || file_.GetFrameCount() == 0) && !key) {
    Drop();
    return;
  }
  if (file_.WriteFrame(picture, key) != 1) {
    Drop();
    return;
  }
  if (dropping_) {
    dropping_ = false;
    EndDropRun();
  }
  if (file_.GetFrameCount() == 1) {
    file_.SetStartTime(server_time);
    file_.SetEndTime(server_time);
  } else {
    // A server clock set back never makes the clip end before it starts.
    file_.SetEndTime(std::max(file_.GetEndTime(), server_time));
  }
}

bool CViewerRecorder::RollOverDue(uint32_t server_time) const {
  if (!file_.IsOpen() || file_.GetFrameCount() == 0) return false;
  if (file_.IsFileTooLong() || space_low_) return true;
  // The picture at `server_time` would be the clip's end.
  const uint32_t start = file_.GetStartTime();
  if (server_time <= start) return false;
  return (server_time - start) / 60 > static_cast<uint32_t>(std::max(file_.GetFileLength(), 0));
}

bool CViewerRecorder::CheckSpace() {
  bool enough = true;
  {
    const std::unique_lock<std::mutex> lock = LockIndex();
    enough = storage_.HasEnoughSpace() != 0;
  }
  if (!enough && file_.IsOpen()) space_low_ = true;
  return enough;
}

void CViewerRecorder::StopRecording() {
  if (!file_.IsOpen()) return;
  EndDropRun();
  IndexClosedClip(file_.Close());
  dropping_ = false;
  space_low_ = false;
  if (listener_ != nullptr) listener_->OnRecordingChanged(false);
}

void CViewerRecorder::IndexClosedClip(int closed) {
  last_path_ = file_.GetPath();
  if (file_.GetFrameCount() == 0) {
    last_outcome_ = ClipOutcome::kEmpty;
    return;
  }
  if (closed != 1) {
    // The next start's crash recovery finishes and indexes it.
    last_outcome_ = ClipOutcome::kUnfinished;
    Write("CViewerRecorder::StopRecording(Fail:clip not finished, left for recovery:" + last_path_ +
          ")");
    return;
  }
  // A clip whose final rename was refused is whole under its provisional name: it is indexed
  // under that name (the crash recovery leaves a finished clip alone, so it is never added twice).
  RecordDbEntry entry;
  if (!entry.SetPath(last_path_)) {
    last_outcome_ = ClipOutcome::kPathTooLong;
    Write("CViewerRecorder::StopRecording(Fail:path too long for the index:" + last_path_ + ")");
    return;
  }
  entry.event = file_.IsEvent() ? 1 : 0;
  entry.start = file_.GetStartTime();
  // A record covers at least its start second, as the clip's own header counts at least one:
  // a record with end == start could never be found by its time, and a second clip starting in
  // the same second would slip past the index's check for a record already there.
  entry.end = std::max(file_.GetEndTime(), file_.GetStartTime() + 1);
  entry.size = file_.GetFileSize();
  // The folder check and the addition under one hold of the lock: the owner cannot switch the
  // storage in between.
  bool folder_changed = false;
  int added = 0;
  {
    const std::unique_lock<std::mutex> lock = LockIndex();
    folder_changed = storage_.GetFolder() != clip_folder_;
    if (!folder_changed) added = storage_.AddRecord(entry);
    if (!folder_changed && added == 0) {
      // The record before it ends in the second this clip began (a clip of one second, then a
      // new one at once): this one is filed from that record's end.
      const RecordDbEntry* before = storage_.Index().FindRecord(entry.start);
      if (before != nullptr && before->end > entry.start && before->end < entry.end) {
        entry.start = before->end;
        added = storage_.AddRecord(entry);
      }
    }
  }
  if (folder_changed) {
    last_outcome_ = ClipOutcome::kFolderChanged;
    Write(
        "CViewerRecorder::StopRecording(clip kept outside the index, the storage folder "
        "changed:" +
        last_path_ + ")");
    return;
  }
  last_outcome_ = added == 0 ? ClipOutcome::kRefused : ClipOutcome::kIndexed;
  if (added == 0)
    Write("CViewerRecorder::StopRecording(Fail:the index refused " + last_path_ + ")");
  else if (added < 0)
    Write("CViewerRecorder::StopRecording(Fail:the index could not be saved)");
}

}  // namespace halv::viewer
