// The viewer's recording on a worker thread of its own, fed through a bounded queue.
#include "viewer/core/recording_writer.h"

#include <algorithm>
#include <string>
#include <utility>

namespace halv::viewer {

// The recorder is built from options_, not from the moved-from parameter, which works because
// options_ is declared before recorder_.
CRecordingWriter::CRecordingWriter(CRecordStorage& storage, IRecorderListener* listener,
                                   RecordingWriterOptions options)
    : options_(std::move(options)), recorder_(storage, options_.clip_clock, options_.size_cap) {
  recorder_.SetListener(listener);
  recorder_.SetIndexLock(&index_lock_);
  // The thread starts last, since it may use the recorder at once and needs the listener and index
  // lock in place.
  worker_ = std::thread([this] { Run(); });
}

CRecordingWriter::~CRecordingWriter() { Shutdown(); }

int64_t CRecordingWriter::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The caller holds mutex_. No bound is checked here: StartRecording and WritePicture check it
// themselves, while stop, log and other small jobs are queued even when the queue is full.
void CRecordingWriter::PushLocked(Job job) {
  queued_bytes_ += job.cost;
  queue_.push_back(std::move(job));
  wake_.notify_one();
}

// Called before the job that ends the run is queued, so the log line keeps its place between the
// pictures before and after the gap.
void CRecordingWriter::EndDropRunLocked() {
  dropping_ = false;
  if (drop_run_ == 0) return;
  // The worker writes the line: the log may lie on the same slow disk.
  Job log;
  log.kind = Job::Kind::kLog;
  log.text = "CRecordingWriter::WritePicture(Fail:" + std::to_string(drop_run_) +
             " pictures dropped up to a key picture, the recording queue was full)";
  PushLocked(std::move(log));
  drop_run_ = 0;
}

bool CRecordingWriter::StartRecording(const BitmapInfoHeader& stream_format, bool event_clip) {
  const std::lock_guard lock(mutex_);
  if (stopping_) return false;
  const int64_t failed = open_failed_ms_.load();
  // A negative value means that no open has failed since the last success, so there is no waiting
  // time to respect.
  if (failed >= 0 && NowMs() - failed < options_.retry_after.count()) return false;
  if (queued_bytes_ + kJobOverhead > options_.queue_bytes) return false;
  EndDropRunLocked();
  Job job;
  job.kind = Job::Kind::kStart;
  // Clip numbers start at 1, which leaves 0 free to mean "no clip" in end_clip_ and worker_clip_.
  job.clip = ++clip_;
  job.format = stream_format;
  job.flag = event_clip;
  PushLocked(std::move(job));
  clip_open_ = true;
  have_first_ = false;
  return true;
}

void CRecordingWriter::WritePicture(std::span<const uint8_t> picture, bool key,
                                    uint32_t server_time) {
  const std::lock_guard lock(mutex_);
  // Pictures for a clip that the worker wants ended are ignored here without counting as dropped,
  // because no lack of queue room caused it.
  if (stopping_ || !clip_open_ || end_clip_.load() == clip_) return;
  const size_t cost = picture.size() + kJobOverhead;
  // During a run a picture between keys is dropped even when it would fit. A key picture ends the
  // run only if it fits itself; otherwise the run goes on to the next key.
  if ((dropping_ && !key) || queued_bytes_ + cost > options_.queue_bytes) {
    dropping_ = true;
    ++drop_run_;
    ++dropped_total_;
    return;
  }
  EndDropRunLocked();
  Job job;
  job.kind = Job::Kind::kPicture;
  job.clip = clip_;
  job.flag = key;
  job.time = server_time;
  job.bytes.assign(picture.begin(), picture.end());
  job.cost = cost;
  PushLocked(std::move(job));
  // Only a picture that was really queued starts the length count; dropped ones before it do not.
  if (!have_first_) {
    have_first_ = true;
    first_time_ = server_time;
  }
}

bool CRecordingWriter::RollOverDue(uint32_t server_time) const {
  const std::lock_guard lock(mutex_);
  if (!clip_open_) return false;
  // Comparing clip numbers instead of using a flag means that a late wish about an earlier clip
  // cannot end the current one.
  if (end_clip_.load() == clip_) return true;
  // The picture at `server_time` would end the clip past its length.
  if (!have_first_ || server_time <= first_time_) return false;
  // Whole minutes are compared: with a length of 5, 359 seconds give 5 and the clip goes on, 360
  // give 6 and it is due. The check above keeps the unsigned subtraction from wrapping when the
  // server time steps back.
  return (server_time - first_time_) / 60 > static_cast<uint32_t>(std::max(file_length_, 0));
}

void CRecordingWriter::StopRecording() {
  const std::lock_guard lock(mutex_);
  if (stopping_) return;
  EndDropRunLocked();
  clip_open_ = false;
  have_first_ = false;
  // Stops in a row finish one clip.
  if (!queue_.empty() && queue_.back().kind == Job::Kind::kStop) return;
  Job job;
  job.kind = Job::Kind::kStop;
  job.clip = clip_;
  PushLocked(std::move(job));
}

void CRecordingWriter::CheckSpace() {
  const std::lock_guard lock(mutex_);
  if (stopping_) return;
  Job job;
  job.kind = Job::Kind::kCheckSpace;
  // The number lets the worker ignore the result for RollOverDue if this clip is no longer the one
  // it holds.
  job.clip = clip_;
  PushLocked(std::move(job));
}

void CRecordingWriter::SetFileLength(int minutes) {
  const std::lock_guard lock(mutex_);
  if (stopping_ || minutes <= 0) return;
  // RollOverDue uses the new length immediately, while the recorder gets it only after the jobs
  // already queued.
  file_length_ = minutes;
  Job job;
  job.kind = Job::Kind::kFileLength;
  job.minutes = minutes;
  PushLocked(std::move(job));
}

void CRecordingWriter::Post(std::function<void(CViewerRecorder&)> task) {
  const std::lock_guard lock(mutex_);
  if (stopping_) return;
  Job job;
  job.kind = Job::Kind::kTask;
  job.task = std::move(task);
  PushLocked(std::move(job));
}

void CRecordingWriter::Flush() {
  std::unique_lock lock(mutex_);
  // An empty queue is not enough, since the job being executed has already been taken out of it.
  // On the worker itself this would wait forever for its own busy_ to clear.
  idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void CRecordingWriter::Shutdown() {
  {
    const std::lock_guard lock(mutex_);
    if (stopping_) return;
    EndDropRunLocked();
    Job stop;
    stop.kind = Job::Kind::kStop;
    // The stop job goes in before stopping_ is set, so it becomes the last job and closes the open
    // clip after its pictures.
    PushLocked(std::move(stop));
    clip_open_ = false;
    stopping_ = true;
    wake_.notify_one();
  }
  // Joined with mutex_ released, because the worker needs it to take the remaining jobs and to
  // leave its loop.
  if (worker_.joinable()) worker_.join();
}

uint64_t CRecordingWriter::DroppedPictures() const {
  const std::lock_guard lock(mutex_);
  return dropped_total_;
}

size_t CRecordingWriter::QueuedBytes() const {
  const std::lock_guard lock(mutex_);
  return queued_bytes_;
}

// Jobs are taken under mutex_ but executed without it, so callers can go on queueing during a slow
// write. Stopping alone does not end the loop; the queue must be empty too.
void CRecordingWriter::Run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, with everything done
      job = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
    }
    Execute(job);
    {
      const std::lock_guard lock(mutex_);
      // The bytes count until they are on disk: a stalled write keeps the queue full.
      queued_bytes_ -= job.cost;
      busy_ = false;
      if (queue_.empty()) idle_.notify_all();
    }
  }
}

void CRecordingWriter::Publish(uint64_t clip) {
  // RollOverDue(0) is the recorder's own wish for a new clip, apart from the length rule the
  // caller applies itself: a failed write, the size cap, low space.
  if (clip != 0 && recorder_.IsRecording() && recorder_.RollOverDue(0)) end_clip_.store(clip);
}

void CRecordingWriter::Execute(Job& job) {
  switch (job.kind) {
    case Job::Kind::kStart:
      worker_clip_ = job.clip;
      if (recorder_.StartRecording(job.format, job.flag)) {
        open_failed_ms_.store(-1);
      } else {
        // The failure time is stored before the clip number, so a caller that sees the clip marked
        // for ending and tries a new start already meets the retry delay.
        open_failed_ms_.store(NowMs());
        end_clip_.store(job.clip);
      }
      return;
    case Job::Kind::kPicture:
      if (job.clip != worker_clip_) return;  // a picture of a clip that never opened here
      if (options_.before_write) options_.before_write();
      recorder_.WritePicture(job.bytes, job.flag, job.time);
      Publish(job.clip);
      return;
    case Job::Kind::kStop:
      recorder_.StopRecording();
      worker_clip_ = 0;
      return;
    case Job::Kind::kCheckSpace:
      recorder_.CheckSpace();
      // The clip may have been stopped or replaced since the check was queued. If both numbers are
      // 0, Publish does nothing.
      if (job.clip == worker_clip_) Publish(job.clip);
      return;
    case Job::Kind::kFileLength:
      recorder_.SetFileLength(job.minutes);
      return;
    case Job::Kind::kLog:
      Write(job.text);
      return;
    case Job::Kind::kTask:
      if (job.task) job.task(recorder_);
      return;
  }
}

}  // namespace halv::viewer
