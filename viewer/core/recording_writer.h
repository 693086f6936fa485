// CRecordingWriter: the viewer's local recording off the event-loop thread. It is the stream
// client's recording port: every call only queues work (a copy of the picture's bytes) and
// returns; one worker thread of its own drives a CViewerRecorder over the queue, in order, so a
// slow or stuck disk holds up the worker and never the picture on screen or the window.
//
// Queue. Bounded by bytes (kDefaultQueueBytes, 16 MiB: about 40 s of full-size pictures at the
// best quality): a picture counts its own bytes plus kJobOverhead, every other job kJobOverhead.
// A picture that does not fit is dropped, and so is every following picture up to the next key
// picture, since the pictures between depend on the lost one; each run of drops is counted and
// logged once ("... N pictures dropped ...") when it ends.
//
// Starting. StartRecording means "accepted": the clip is opened on the worker. An open that fails
// there (no room on the storage, the file cannot be made) makes RollOverDue answer true for that
// clip, so the client stops it; for retry_after afterwards StartRecording refuses at once, without
// a disk access, so the client's next try comes no sooner. A start is refused too while the queue
// is full.
//
// RollOverDue answers from state the calling thread keeps itself (the server second of the clip's
// first queued picture, the file length) and from what the worker publishes through an atomic
// (the clip it wants ended: failed open, failed write, size cap, low space).
//
// Listener. IRecorderListener calls come on the worker thread; the owner hands them over to its
// own thread (CMainFrame posts them to its window).
//
// Lock. The writer owns the recording lock: the recorder takes it around every use of the storage
// and its index, and the owner takes it (LockIndex) around its own work on the index. It never
// covers a picture write, so the owner's index work does not wait for the disk.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/bitmap_info.h"
#include "common/log_file.h"
#include "common/record_storage.h"
#include "viewer/core/kxv_file.h"
#include "viewer/core/stream_recording_port.h"
#include "viewer/core/viewer_recorder.h"

namespace halv::viewer {

struct RecordingWriterOptions {
  // Clock and size cap of the clips (tests shorten both).
  CKXVFile::Clock clip_clock;
  uint64_t size_cap = CKXVFile::kDefaultSizeCap;
  size_t queue_bytes = size_t{16} << 20;
  // How long StartRecording refuses after an open failed on the worker.
  std::chrono::milliseconds retry_after{10000};
  // Runs on the worker before each picture is written, with no lock held (tests stall it).
  std::function<void()> before_write;
};

class CRecordingWriter : public IStreamRecording, public CLogFile {
 public:
  static constexpr size_t kDefaultQueueBytes = size_t{16} << 20;
  // What a queued job costs against the bound besides a picture's bytes.
  static constexpr size_t kJobOverhead = 128;

  // `listener` (may be null) hears the recorder's reports on the worker thread. The worker starts
  // at once.
  CRecordingWriter(CRecordStorage& storage, IRecorderListener* listener,
                   RecordingWriterOptions options = {});
  // Shutdown().
  ~CRecordingWriter() override;
  CRecordingWriter(const CRecordingWriter&) = delete;
  CRecordingWriter& operator=(const CRecordingWriter&) = delete;

  // ---- IStreamRecording (the event-loop thread; none waits for the disk)
  bool StartRecording(const BitmapInfoHeader& stream_format, bool event_clip) override;
  void WritePicture(std::span<const uint8_t> picture, bool key, uint32_t server_time) override;
  bool RollOverDue(uint32_t server_time) const override;
  void StopRecording() override;

  // Queued as well: the free-space check (the frame's timer 1) and the clip length in minutes.
  void CheckSpace();
  void SetFileLength(int minutes);
  // Runs `task` on the worker after what is queued (the frame's storage-folder change: the open
  // clip finished into its own folder's index before the storage moves).
  void Post(std::function<void(CViewerRecorder&)> task);

  // The recording lock, held for the caller's work on the storage and its index.
  std::unique_lock<std::mutex> LockIndex() { return std::unique_lock<std::mutex>(index_lock_); }

  // Waits until everything queued so far is done (tests; the shutdown). Not from the worker.
  void Flush();
  // Finishes the queued work and the open clip (indexed), then joins the worker; every later call
  // is ignored. Idempotent.
  void Shutdown();

  // Pictures dropped because the queue was full, since the writer was made.
  uint64_t DroppedPictures() const;
  // Bytes queued now against the bound.
  size_t QueuedBytes() const;
  // The recorder the worker drives: only while the writer is idle (after Flush) or shut down.
  CViewerRecorder& Recorder() { return recorder_; }

 private:
  struct Job {
    enum class Kind { kStart, kPicture, kStop, kCheckSpace, kFileLength, kLog, kTask };
    Kind kind = Kind::kStop;
    uint64_t clip = 0;
    BitmapInfoHeader format;
    bool flag = false;  // event clip, or key picture
    uint32_t time = 0;
    int minutes = 0;
    std::vector<uint8_t> bytes;
    std::string text;
    std::function<void(CViewerRecorder&)> task;
    size_t cost = kJobOverhead;
  };

  // Caller side, under mutex_.
  void PushLocked(Job job);
  void EndDropRunLocked();
  // Worker side.
  void Run();
  void Execute(Job& job);
  void Publish(uint64_t clip);
  static int64_t NowMs();

  RecordingWriterOptions options_;
  std::mutex index_lock_;
  CViewerRecorder recorder_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Job> queue_;
  size_t queued_bytes_ = 0;
  bool busy_ = false;
  bool stopping_ = false;
  // The caller's view of the clip.
  uint64_t clip_ = 0;  // the clip last accepted
  bool clip_open_ = false;
  bool have_first_ = false;
  uint32_t first_time_ = 0;
  int file_length_ = CKXVFile::kDefaultFileLength;
  bool dropping_ = false;
  uint64_t drop_run_ = 0;
  uint64_t dropped_total_ = 0;

  // Published by the worker.
  std::atomic<uint64_t> end_clip_{0};  // the clip the worker wants ended (0: none)
  std::atomic<int64_t> open_failed_ms_{
      -1};                    // steady ms of the last failed open, -1 after a success
  uint64_t worker_clip_ = 0;  // worker only: the clip the recorder holds

  std::thread worker_;
};

}  // namespace halv::viewer
