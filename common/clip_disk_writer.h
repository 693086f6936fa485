// The disk side of clip recording: a thread of its own that writes AVI clips (AviWriter) from a
// bounded queue of write orders, so a slow or stalled disk never holds up whoever produces the
// pictures. The producer (one thread) opens, fills and closes clips through the queue; when the
// queue is full a picture is refused and the producer writes an empty chunk in its place. A write
// error closes the clip cleanly (what was written stays playable), is reported once with its errno
// (and, when 'idx1' found no room, the index entries the clip lacks), and every later order for
// that clip is ignored. The clip's event journal is written here too, in order with its chunks,
// so that whoever records the events never waits for the disk either.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/avi_writer.h"
#include "common/clip_event_journal.h"

namespace halv {

// A clip the writer has closed.
struct ClipResult {
  std::string path;
  uint32_t frames = 0;   // video chunks, the empty ones of dropped pictures included
  uint32_t dropped = 0;  // pictures written as empty chunks
  bool write_failed = false;
  bool size_limit = false;  // the failure: the clip reached the largest size an AVI file may have
  std::string error;
  int error_number = 0;  // errno of the first failed write; 0 when none or unknown
  // 'idx1' found no room (a full disk): the clip ends with its 'movi' list, and these are the
  // entries it lacks (AppendClipIndex), travelling with the clip to whoever finishes it.
  std::optional<std::vector<AviIndexEntry>> unwritten_index;
  std::optional<int64_t> split_second;  // wall-clock second of the next clip's first picture
};

class ClipDiskWriter {
 public:
  struct Limits {
    // Bytes of pictures and sound waiting for the disk before pictures are refused. Sound and
    // empty chunks may go on up to twice as much, so the sound stays whole through a short stall.
    size_t max_queued_bytes = size_t{32} << 20;
    // Waited before every chunk is written: a slow disk, for tests.
    std::chrono::microseconds write_delay{0};
    // Called on the disk thread before every chunk and journal is written: a disk that stalls,
    // for tests.
    std::function<void()> before_write;
  };
  using ClosedCallback = std::function<void(ClipResult)>;

  // `on_closed` is called on the writer's thread for every clip that ends (closed, split, failed
  // or not even created).
  ClipDiskWriter(Limits limits, ClosedCallback on_closed);
  // Writes what is queued, closes an open clip and ends the thread.
  ~ClipDiskWriter();
  ClipDiskWriter(const ClipDiskWriter&) = delete;
  ClipDiskWriter& operator=(const ClipDiskWriter&) = delete;

  // Producer side. A new clip (never replacing a file); its id.
  uint64_t Open(const std::string& path, const AviVideoFormat& video,
                const std::optional<AviAudioFormat>& audio);
  // One picture of the open clip; false (nothing queued) when the queue has no room for it.
  bool Picture(std::vector<uint8_t> bytes, bool key, int64_t timestamp_ns);
  // An empty chunk standing for a picture that was dropped.
  void DroppedPicture(int64_t timestamp_ns);
  // Sound of the open clip, whole blocks.
  void Sound(std::vector<uint8_t> bytes);
  // Ends the open clip; `split_second` when the next clip follows it at once.
  void Close(std::optional<int64_t> split_second = std::nullopt);
  // The event journal of the clip at `clip_path` (its whole newest state); returns at once. The
  // disk thread writes it in order with the clip's chunks: at once while that clip is open, as the
  // clip is created when NewClipJournal announced it and it is not created yet, and never for a
  // clip that was not announced, failed to open or already closed (whoever finishes a clip removes
  // its journal after the close: a later write would leave a stale one behind). A journal still
  // queued for the same clip is replaced, so a stalled disk holds at most one per clip. A journal
  // that cannot be written is logged.
  void Journal(const std::string& clip_path, ClipEventJournal journal);
  // A clip is handed over under `clip_path` (a name that may have been handed out before and
  // never been created): whatever journal was kept or left on disk under that name is dropped on
  // the disk thread, and `journal` (none: the clip starts without one) is the clip's own, written
  // as the clip is created (or at once when it already is).
  void NewClipJournal(const std::string& clip_path, std::optional<ClipEventJournal> journal);
  // Whether the clip ended on a write error (the producer then stops filling it).
  bool Failed(uint64_t clip) const;
  // Returns once every order queued so far has been carried out.
  void Drain();

 private:
  enum class Kind { kOpen, kPicture, kDropped, kSound, kClose, kJournal };
  struct Order {
    Kind kind = Kind::kPicture;
    uint64_t clip = 0;
    std::vector<uint8_t> bytes;
    bool key = false;
    int64_t timestamp_ns = 0;
    std::string path;
    AviVideoFormat video;
    std::optional<AviAudioFormat> audio;
    std::optional<int64_t> split_second;
    // kJournal: the clip's journal (none: a new clip without one), and whether the order
    // announces a new clip under the path.
    std::optional<ClipEventJournal> journal;
    bool new_clip = false;
  };
  // Clips announced and not created yet, with the journal each gets as it is created; bounded: a
  // name the producer handed over and then dropped costs no more than its place here.
  static constexpr size_t kMaxAnnouncedClips = 16;
  // Queue cost of an order: its bytes and a share for the bookkeeping.
  static size_t Cost(const Order& order) {
    return order.bytes.size() +
           (order.journal ? order.journal->events.size() * sizeof(RecordEvent) : 0) + 64;
  }

  bool Push(Order order, size_t limit);
  void PushJournal(Order order);
  void Run();
  void Carry(Order& order);
  void CarryJournal(Order& order);
  void WriteJournal(const std::string& clip_path, const ClipEventJournal& journal);
  void BeforeWrite() const;
  void Fail(const std::string& what, int error);
  void Finish(std::optional<int64_t> split_second);

  const Limits limits_;
  const ClosedCallback on_closed_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::deque<Order> orders_;
  size_t queued_bytes_ = 0;
  uint64_t next_clip_ = 1;
  uint64_t busy_ = 0;  // orders taken and not yet carried out
  uint64_t failed_clip_ = 0;
  bool stopping_ = false;

  // The writer thread's own.
  AviWriter writer_;
  uint64_t writing_clip_ = 0;
  uint64_t skipping_clip_ = 0;  // a clip that failed: its orders are ignored
  ClipResult current_;
  std::deque<std::pair<std::string, std::optional<ClipEventJournal>>> announced_;

  std::thread thread_;
};

}  // namespace halv
