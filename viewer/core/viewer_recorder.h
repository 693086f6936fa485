// CViewerRecorder: the viewer's local recording. The stream client decides when a clip starts
// and ends; this class writes the clip (CKXVFile) into the storage's day folder and puts every
// finished clip with pictures into the storage's record index.
//
// Pictures are written as they arrive on the thread that drives the recorder (the recording
// writer's worker, CRecordingWriter, so that a slow disk never holds up the stream client). A
// picture that cannot be written (a full disk, a failed write) is dropped, and so is every
// following picture up to the next key picture, since the pictures between depend on the lost one;
// drops are counted and logged once per run. A clip whose write failed is finished at once and asks
// for its roll-over, so the next key picture opens a new clip.
//
// Space. Before a clip opens the free space is measured; with too little, recycling (when on)
// deletes the oldest records first. When no room can be made the clip is not opened and the
// listener hears OnStorageFull (the frame then stops recording and tells the user). A low
// reading from CheckSpace() while a clip is open asks for a roll-over, so the next start makes
// room or stops.
//
// Index. A clip enters the index of the folder it was opened in, and only while that folder is
// still the storage's: a clip finished after the storage moved to another folder stays on disk
// (logged); the old folder's index finds it when that folder is opened again, since opening a
// folder adds the clips of its day folders that its index lacks.
//
// Lock. With SetIndexLock every use of the storage (free space, recycling, the day folder, adding
// a clip) runs under that lock, which the owner also takes for its own work on the index from
// another thread; picture writes never hold it.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "common/bitmap_info.h"
#include "common/log_file.h"
#include "common/record_storage.h"
#include "viewer/core/kxv_file.h"
#include "viewer/core/stream_recording_port.h"

namespace halv::viewer {

// What the recorder tells its owner. Calls come on the thread that drives the recorder.
class IRecorderListener {
 public:
  virtual ~IRecorderListener() = default;
  // A clip was opened (true) or finished (false): the info strip's record slot and the
  // free-space timer follow it.
  virtual void OnRecordingChanged(bool recording) = 0;
  // No clip could be opened because the storage has too little space and none could be made.
  virtual void OnStorageFull() = 0;
};

// What happened to the last finished clip.
enum class ClipOutcome {
  kNone,           // no clip finished yet
  kIndexed,        // in the index (AddRecord 1, or -1: added but the save failed)
  kRefused,        // the index refused it (a record already starts at its second)
  kEmpty,          // no picture: the file is gone
  kUnfinished,     // finishing failed: it keeps its provisional name for the next start
  kFolderChanged,  // the storage moved to another folder meanwhile: on disk, not indexed
  kPathTooLong,    // the path does not fit in an index record: on disk, not indexed
};

class CViewerRecorder : public IStreamRecording, public CLogFile {
 public:
  // `clock` and `size_cap` go to the clip writer (tests shorten both).
  explicit CViewerRecorder(CRecordStorage& storage, CKXVFile::Clock clock = {},
                           uint64_t size_cap = CKXVFile::kDefaultSizeCap);
  ~CViewerRecorder() override;
  CViewerRecorder(const CViewerRecorder&) = delete;
  CViewerRecorder& operator=(const CViewerRecorder&) = delete;

  void SetListener(IRecorderListener* listener) { listener_ = listener; }
  // The lock guarding the storage and its index (none: the storage is this thread's alone).
  void SetIndexLock(std::mutex* lock) { index_lock_ = lock; }
  // Minutes per clip, for the clips opened afterwards (nFileLength).
  void SetFileLength(int minutes);

  // ---- IStreamRecording
  bool StartRecording(const BitmapInfoHeader& stream_format, bool event_clip) override;
  void WritePicture(std::span<const uint8_t> picture, bool key, uint32_t server_time) override;
  bool RollOverDue(uint32_t server_time) const override;
  void StopRecording() override;

  // Measures the free space (the frame's timer 1); a low reading while a clip is open asks for
  // a roll-over. True when there is enough.
  bool CheckSpace();

  bool IsRecording() const { return file_.IsOpen(); }
  // Pictures dropped since the recorder was made.
  uint64_t DroppedPictures() const { return dropped_total_; }
  ClipOutcome LastOutcome() const { return last_outcome_; }
  // The last finished clip's path (as indexed or as left on disk).
  const std::string& LastPath() const { return last_path_; }
  const CKXVFile& file() const { return file_; }

 private:
  std::unique_lock<std::mutex> LockIndex() const;
  void Drop();
  void EndDropRun();
  void IndexClosedClip(int closed);

  CRecordStorage& storage_;
  CKXVFile file_;
  IRecorderListener* listener_ = nullptr;
  std::mutex* index_lock_ = nullptr;
  std::string clip_folder_;  // the storage folder the open clip was opened in
  bool space_low_ = false;
  bool dropping_ = false;  // pictures are dropped until the next key picture
  uint64_t drop_run_ = 0;
  uint64_t dropped_total_ = 0;
  ClipOutcome last_outcome_ = ClipOutcome::kNone;
  std::string last_path_;
};

}  // namespace halv::viewer
