#include "common/clip_disk_writer.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/held_clip_index.h"

namespace halv {

namespace {

std::string Reason(const std::string& what, int error) {
  return error != 0 ? what + ": " + std::strerror(error) : what;
}

}  // namespace

ClipDiskWriter::ClipDiskWriter(Limits limits, ClosedCallback on_closed)
    : limits_(limits), on_closed_(std::move(on_closed)), thread_([this] { Run(); }) {}

ClipDiskWriter::~ClipDiskWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

bool ClipDiskWriter::Push(Order order, size_t limit) {
  const size_t cost = Cost(order);
  {
    std::lock_guard lock(mutex_);
    if (queued_bytes_ + cost > limit) return false;
    queued_bytes_ += cost;
    orders_.push_back(std::move(order));
  }
  wake_.notify_all();
  return true;
}

uint64_t ClipDiskWriter::Open(const std::string& path, const AviVideoFormat& video,
                              const std::optional<AviAudioFormat>& audio) {
  Order order;
  order.kind = Kind::kOpen;
  order.path = path;
  order.video = video;
  order.audio = audio;
  uint64_t clip = 0;
  {
    std::lock_guard lock(mutex_);
    clip = next_clip_++;
    order.clip = clip;
    queued_bytes_ += Cost(order);
    orders_.push_back(std::move(order));
  }
  wake_.notify_all();
  return clip;
}

bool ClipDiskWriter::Picture(std::vector<uint8_t> bytes, bool key, int64_t timestamp_ns) {
  Order order;
  order.kind = Kind::kPicture;
  order.bytes = std::move(bytes);
  order.key = key;
  order.timestamp_ns = timestamp_ns;
  return Push(std::move(order), limits_.max_queued_bytes);
}

void ClipDiskWriter::DroppedPicture(int64_t timestamp_ns) {
  Order order;
  order.kind = Kind::kDropped;
  order.timestamp_ns = timestamp_ns;
  Push(std::move(order), 2 * limits_.max_queued_bytes);
}

void ClipDiskWriter::Sound(std::vector<uint8_t> bytes) {
  Order order;
  order.kind = Kind::kSound;
  order.bytes = std::move(bytes);
  Push(std::move(order), 2 * limits_.max_queued_bytes);
}

void ClipDiskWriter::Close(std::optional<int64_t> split_second) {
  Order order;
  order.kind = Kind::kClose;
  order.split_second = split_second;
  {
    // Never refused: a clip must always be closed.
    std::lock_guard lock(mutex_);
    queued_bytes_ += Cost(order);
    orders_.push_back(std::move(order));
  }
  wake_.notify_all();
}

bool ClipDiskWriter::Failed(uint64_t clip) const {
  std::lock_guard lock(mutex_);
  return clip != 0 && failed_clip_ == clip;
}

void ClipDiskWriter::Drain() {
  std::unique_lock lock(mutex_);
  drained_.wait(lock, [this] { return orders_.empty() && busy_ == 0; });
}

void ClipDiskWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !orders_.empty(); });
    if (orders_.empty()) break;  // stopping, and everything is written
    Order order = std::move(orders_.front());
    orders_.pop_front();
    queued_bytes_ -= Cost(order);
    ++busy_;
    lock.unlock();
    Carry(order);
    lock.lock();
    --busy_;
    if (orders_.empty()) drained_.notify_all();
  }
  lock.unlock();
  if (writer_.IsOpen()) Finish(std::nullopt);
}

void ClipDiskWriter::Carry(Order& order) {
  // Orders of a clip that failed (or was never created) are ignored until the next one opens.
  if (order.kind != Kind::kOpen && skipping_clip_ == writing_clip_) return;
  if ((order.kind == Kind::kPicture || order.kind == Kind::kSound ||
       order.kind == Kind::kDropped) &&
      limits_.write_delay.count() > 0)
    std::this_thread::sleep_for(limits_.write_delay);

  switch (order.kind) {
    case Kind::kOpen: {
      if (writer_.IsOpen())
        Finish(std::nullopt);  // the producer closes first; never leave one open
      writing_clip_ = order.clip;
      skipping_clip_ = 0;
      current_ = ClipResult{};
      current_.path = order.path;
      errno = 0;
      if (!writer_.Open(order.path, order.video, order.audio ? &*order.audio : nullptr)) {
        const int error = errno;
        if (error != 0) NoteClipWriteError(order.path, error);
        Fail(Reason("cannot create the clip", error));
      }
      return;
    }
    case Kind::kPicture:
    case Kind::kDropped: {
      errno = 0;
      const bool empty = order.kind == Kind::kDropped;
      if (writer_.WriteVideo(order.bytes, order.key && !empty, order.timestamp_ns)) {
        if (empty) ++current_.dropped;
        return;
      }
      const int error = errno;
      if (error == 0) current_.size_limit = true;
      if (error != 0) NoteClipWriteError(current_.path, error);
      Fail(error != 0 ? Reason("cannot write the clip", error)
                      : std::string("the clip reached the largest size an AVI file may have"));
      return;
    }
    case Kind::kSound: {
      errno = 0;
      if (!writer_.WriteAudio(order.bytes)) {
        const int error = errno;
        if (error == 0) current_.size_limit = true;
        if (error != 0) NoteClipWriteError(current_.path, error);
        Fail(error != 0 ? Reason("cannot write the clip's sound", error)
                        : std::string("the clip reached the largest size an AVI file may have"));
      }
      return;
    }
    case Kind::kClose:
      if (writer_.IsOpen()) Finish(order.split_second);
      skipping_clip_ = writing_clip_;
      return;
  }
}

void ClipDiskWriter::Fail(const std::string& what) {
  current_.write_failed = true;
  current_.error = what;
  Finish(std::nullopt);
  std::lock_guard lock(mutex_);
  failed_clip_ = writing_clip_;
}

void ClipDiskWriter::Finish(std::optional<int64_t> split_second) {
  const bool was_open = writer_.IsOpen();
  current_.frames = writer_.frames();
  if (was_open && !writer_.Close() && !current_.write_failed) {
    const int error = errno;
    if (error != 0) NoteClipWriteError(current_.path, error);
    current_.write_failed = true;
    current_.error = Reason("cannot finish the clip", error);
  }
  if (!current_.write_failed) current_.split_second = split_second;
  skipping_clip_ = writing_clip_;
  if (on_closed_) on_closed_(std::move(current_));
  current_ = ClipResult{};
}

}  // namespace halv
