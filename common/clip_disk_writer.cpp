/*
 * Turns the producer's calls into orders on a deque, which one thread takes out in order of
 * arrival and carries out with the mutex released. The mutex guards the deque, its byte count, the
 * clip ids handed out and the last failed clip; the AVI writer, the current result and the
 * announced journals belong to the thread alone and need no lock. A clip ends in Finish, whether
 * closed, failed or cut short by the next Open, and Finish hands its result to the callback. From
 * then until the next Open, orders other than journals are skipped.
 */
#include "common/clip_disk_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "common/log_file.h"

namespace halv {

namespace {

// The limit of orders that are never refused (closes, journals).
constexpr size_t kNeverRefused = std::numeric_limits<size_t>::max();

// An error of 0 means no system error is known, and the text then stands without a strerror part.
std::string Reason(const std::string& what, int error) {
  return error != 0 ? what + ": " + std::strerror(error) : what;
}

}  // namespace

// The thread may enter Run before this constructor returns, so thread_ has to stay the last member
// declared: the mutex, queue and writer are ready by then.
ClipDiskWriter::ClipDiskWriter(Limits limits, ClosedCallback on_closed)
    : limits_(limits), on_closed_(std::move(on_closed)), thread_([this] { Run(); }) {}

ClipDiskWriter::~ClipDiskWriter() {
  {
    // Set under the mutex, so that Run cannot miss it between testing its condition and going to
    // sleep.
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
    // The room left is clamped at 0, because closes, journals and sound may have taken the queue
    // past this limit. With a limit of 32 MiB and 40 MiB queued, a plain subtraction would wrap
    // round to a huge room and accept the order.
    if (cost > limit - std::min(limit, queued_bytes_)) return false;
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
    // The id is drawn and the order queued under one lock, so ids rise in queue order. Ids start
    // at 1, which leaves 0 to mean no clip. An open is not held to any limit.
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
  Push(std::move(order), kNeverRefused);  // a clip must always be closed
}

void ClipDiskWriter::PushJournal(Order order) {
  {
    // Never refused, as a close is not: a journal is small and written only at motion starts and
    // ends, and one left out would let a crash lose the clip's events. A plain journal replaces
    // one still queued for the same clip, unless a new clip was announced under that name since.
    std::lock_guard lock(mutex_);
    if (!order.new_clip) {
      // Searched from the back, so the newest journal queued for this path is the one found.
      const auto last = std::find_if(orders_.rbegin(), orders_.rend(), [&order](const Order& o) {
        return o.kind == Kind::kJournal && o.path == order.path;
      });
      if (last != orders_.rend() && !last->new_clip) {
        // The cost is taken off before the swap and added again after it, since Run will subtract
        // the cost of the order as it then is. The journal keeps its old place in the queue, and
        // that order has already been signalled, so no wake is needed.
        queued_bytes_ -= Cost(*last);
        last->journal = std::move(order.journal);
        queued_bytes_ += Cost(*last);
        return;
      }
    }
    queued_bytes_ += Cost(order);
    orders_.push_back(std::move(order));
  }
  wake_.notify_all();
}

void ClipDiskWriter::Journal(const std::string& clip_path, ClipEventJournal journal) {
  Order order;
  order.kind = Kind::kJournal;
  order.path = clip_path;
  order.journal = std::move(journal);
  PushJournal(std::move(order));
}

void ClipDiskWriter::NewClipJournal(const std::string& clip_path,
                                    std::optional<ClipEventJournal> journal) {
  Order order;
  order.kind = Kind::kJournal;
  order.path = clip_path;
  order.journal = std::move(journal);
  order.new_clip = true;
  PushJournal(std::move(order));
}

bool ClipDiskWriter::Failed(uint64_t clip) const {
  std::lock_guard lock(mutex_);
  // failed_clip_ is 0 until a clip fails, hence the test for 0. Only the latest failure is kept,
  // so ask about the current clip.
  return clip != 0 && failed_clip_ == clip;
}

void ClipDiskWriter::Drain() {
  std::unique_lock lock(mutex_);
  // busy_ covers the order already taken off the queue but still being written. Calling this from
  // on_closed while an order is carried out would wait for that very order.
  drained_.wait(lock, [this] { return orders_.empty() && busy_ == 0; });
}

void ClipDiskWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !orders_.empty(); });
    if (orders_.empty()) break;  // stopping, and everything is written
    Order order = std::move(orders_.front());
    orders_.pop_front();
    // Must come before Carry, which moves the journal out of the order and would change its cost.
    queued_bytes_ -= Cost(order);
    ++busy_;
    // Released for the disk work, so the producer can go on queueing during a stall.
    lock.unlock();
    Carry(order);
    lock.lock();
    --busy_;
    if (orders_.empty()) drained_.notify_all();
  }
  lock.unlock();
  // Runs without the mutex, as the callback may call back into methods that lock it.
  if (writer_.IsOpen()) Finish(std::nullopt);
}

void ClipDiskWriter::BeforeWrite() const {
  if (limits_.before_write) limits_.before_write();
  if (limits_.write_delay.count() > 0) std::this_thread::sleep_for(limits_.write_delay);
}

void ClipDiskWriter::WriteJournal(const std::string& clip_path, const ClipEventJournal& journal) {
  BeforeWrite();
  // A failed journal does not fail the clip, whose chunks go on being written.
  if (!WriteEventJournal(clip_path, journal))
    CLogFile::Write("Cannot write the event journal of the record file " + clip_path);
}

void ClipDiskWriter::CarryJournal(Order& order) {
  const bool open_now = writer_.IsOpen() && current_.path == order.path;
  const auto announced = std::find_if(announced_.begin(), announced_.end(),
                                      [&order](const auto& a) { return a.first == order.path; });
  if (order.new_clip) {
    // Whatever was kept or left under this name belongs to no clip of this recording.
    if (announced != announced_.end()) announced_.erase(announced);
    if (open_now && order.journal) {
      // The clip was created before its announcement came: its journal is written at once.
      WriteJournal(order.path, *order.journal);
      return;
    }
    RemoveEventJournal(order.path);
    if (open_now) return;
    // The path is moved only here, after its last use. A seventeenth waiting name pushes out the
    // oldest, whose clip would then start without a journal.
    announced_.emplace_back(std::move(order.path), std::move(order.journal));
    while (announced_.size() > kMaxAnnouncedClips) announced_.pop_front();
    return;
  }
  if (open_now) {
    // A plain order comes from Journal, which sets the journal, so it can be dereferenced
    // unchecked.
    WriteJournal(order.path, *order.journal);
  } else if (announced != announced_.end()) {
    announced->second = std::move(order.journal);  // the newest, for the moment it is created
  }
  // Otherwise closed, failed or never announced: its journal is its finisher's, or nobody's.
}

void ClipDiskWriter::Carry(Order& order) {
  // Orders of a clip that failed (or was never created) are ignored until the next one opens.
  // Journals name their clip and are sorted out on their own.
  if (order.kind != Kind::kOpen && order.kind != Kind::kJournal && skipping_clip_ == writing_clip_)
    return;
  // Journals are left out here because WriteJournal makes this call itself.
  if (order.kind == Kind::kPicture || order.kind == Kind::kSound || order.kind == Kind::kDropped)
    BeforeWrite();

  switch (order.kind) {
    case Kind::kOpen: {
      if (writer_.IsOpen())
        Finish(std::nullopt);  // the producer closes first; never leave one open
      // Set after Finish, which marks the previous clip as skipped. No clip has id 0, so a skip
      // value of 0 lets the new clip's orders through.
      writing_clip_ = order.clip;
      skipping_clip_ = 0;
      current_ = ClipResult{};
      current_.path = order.path;
      // The journal announced for this clip, and only that one.
      std::optional<ClipEventJournal> journal;
      const auto announced =
          std::find_if(announced_.begin(), announced_.end(),
                       [&order](const auto& a) { return a.first == order.path; });
      if (announced != announced_.end()) {
        // Taken out before the file is created, so that a failed open leaves nothing for a later
        // clip of the same name.
        journal = std::move(announced->second);
        announced_.erase(announced);
      }
      // Cleared first because a successful call need not reset errno; a leftover value would be
      // reported as this clip's error.
      errno = 0;
      if (!writer_.Open(order.path, order.video, order.audio ? &*order.audio : nullptr)) {
        const int error = errno;
        Fail(Reason("cannot create the clip", error), error);
        return;
      }
      // Written only once the clip exists, so a failed open leaves no journal behind.
      if (journal) WriteJournal(order.path, *journal);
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
      // A refusal without an errno is taken as the size limit: the writer turns down a picture
      // that would take the clip past kMaxFileBytes without any system call failing.
      if (error == 0) current_.size_limit = true;
      Fail(error != 0 ? Reason("cannot write the clip", error)
                      : std::string("the clip reached the largest size an AVI file may have"),
           error);
      return;
    }
    case Kind::kSound: {
      errno = 0;
      if (!writer_.WriteAudio(order.bytes)) {
        const int error = errno;
        if (error == 0) current_.size_limit = true;
        Fail(error != 0 ? Reason("cannot write the clip's sound", error)
                        : std::string("the clip reached the largest size an AVI file may have"),
             error);
      }
      return;
    }
    case Kind::kClose:
      if (writer_.IsOpen()) Finish(order.split_second);
      skipping_clip_ = writing_clip_;
      return;
    case Kind::kJournal:
      CarryJournal(order);
      return;
  }
}

void ClipDiskWriter::Fail(const std::string& what, int error) {
  // Filled in before Finish, which moves the result away to the callback.
  current_.write_failed = true;
  current_.error = what;
  current_.error_number = error;
  Finish(std::nullopt);
  // Published after the callback has returned, so a producer that sees Failed knows the result was
  // already delivered.
  std::lock_guard lock(mutex_);
  failed_clip_ = writing_clip_;
}

void ClipDiskWriter::Finish(std::optional<int64_t> split_second) {
  const bool was_open = writer_.IsOpen();
  current_.frames = writer_.frames();
  // Close stands before the write_failed test so that it runs for a failed clip too, while the
  // first error is the one kept.
  if (was_open && !writer_.Close() && !current_.write_failed) {
    const int error = writer_.close_error();
    current_.write_failed = true;
    current_.error = Reason("cannot finish the clip", error);
    current_.error_number = error;
  }
  if (was_open) current_.unwritten_index = writer_.TakeUnwrittenIndex();
  // A failed clip gets no split second, even if its close carried one.
  if (!current_.write_failed) current_.split_second = split_second;
  skipping_clip_ = writing_clip_;
  // Also reached for a clip that could not be created, so the callback hears of that one as well.
  if (on_closed_) on_closed_(std::move(current_));
  current_ = ClipResult{};
}

}  // namespace halv
