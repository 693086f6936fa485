// The disk side of clip recording: a thread of its own that writes AVI clips (AviWriter) from a
// bounded queue of write orders, so a slow or stalled disk never holds up whoever produces the
// pictures. The producer (one thread) opens, fills and closes clips through the queue; when the
// queue is full a picture is refused and the producer writes an empty chunk in its place. A write
// error closes the clip cleanly (what was written stays playable), is reported once, and every
// later order for that clip is ignored.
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
#include <vector>

#include "common/avi_writer.h"

namespace halv {

// A clip the writer has closed.
struct ClipResult {
  std::string path;
  uint32_t frames = 0;   // video chunks, the empty ones of dropped pictures included
  uint32_t dropped = 0;  // pictures written as empty chunks
  bool write_failed = false;
  bool size_limit = false;  // the failure: the clip reached the largest size an AVI file may have
  std::string error;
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
  // Whether the clip ended on a write error (the producer then stops filling it).
  bool Failed(uint64_t clip) const;
  // Returns once every order queued so far has been carried out.
  void Drain();

 private:
  enum class Kind { kOpen, kPicture, kDropped, kSound, kClose };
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
  };
  // Queue cost of an order: its bytes and a share for the bookkeeping.
  static size_t Cost(const Order& order) { return order.bytes.size() + 64; }

  bool Push(Order order, size_t limit);
  void Run();
  void Carry(Order& order);
  void Fail(const std::string& what);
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

  std::thread thread_;
};

}  // namespace halv
