// CSharedFrameBuffer: one block at a time (the newest frame, the video format or the access
// password) passed from the station to the streaming server through shared memory, guarded by a
// robust process-shared mutex.
//
// The memory has no name anywhere: the creator (the station) makes an anonymous memory file
// (memfd_create) and hands its descriptor to the reader (the streaming server) over the message
// bus, which only programs of the same user reach. Nobody else can open, plant or block it. One
// file holds both parts, each mapped on its own so that the mutex never moves while it is held:
//   offset 0     the control page (kControlSize bytes): a ready word, the size of the mutex type
//                (so a peer built differently is refused), then the mutex on its own cache line;
//   offset 4096  the block: SharedBlockHeader (12 bytes), then the payload.
// The file is sealed against shrinking and against further seals (F_SEAL_SHRINK | F_SEAL_SEAL),
// so no mapping of either side can ever reach past its end (a SIGBUS otherwise), and the reader
// cannot stop the creator from growing it. A Create for a larger payload grows the same file in
// place; every other user follows by remapping, learning the size by fstat under the lock, never
// from a stored size. A restarted station makes a new file and hands it over again; the reader
// keeps the mapping it has until then.
//
// Thread safety: one object may be used from several threads at once (the server reads frames
// from every client's thread); an in-process lock orders them before the shared mutex.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "common/shared_blocks.h"
#include "platform/timed_mutex.h"
#include "platform/unique_fd.h"

namespace halv::shm {

// A part of a file mapped read-write and shared. Owns the mapping, not the descriptor.
class Mapping {
 public:
  Mapping() = default;
  ~Mapping() { Reset(); }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  Mapping(Mapping&& other) noexcept;
  Mapping& operator=(Mapping&& other) noexcept;

  // Maps `size` bytes of `fd` from `offset` (a multiple of the page size); false on failure.
  bool Map(int fd, size_t offset, size_t size);
  // Follows the file to a larger size; the old mapping stays when that fails.
  bool Grow(size_t size);
  void Reset();

  explicit operator bool() const { return data_ != nullptr; }
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// What CheckHandedOverFile found out about a file, from one look at it.
struct HandedOverFile {
  std::string refused;  // empty when the file passed; otherwise why it was refused
  size_t size = 0;      // its size when checked; sealed against shrinking, it never gets smaller
  dev_t device = 0;     // which file it is
  ino_t inode = 0;
};

// Checks a file handed over as a frame buffer before anything maps it: a regular file of this
// user, sealed against shrinking and writable, with room for the control page and a block header
// and no larger than the largest mapping.
HandedOverFile CheckHandedOverFile(int fd);

}  // namespace halv::shm

class CSharedFrameBuffer {
 public:
  using Wait = std::chrono::milliseconds;
  // Format and password blocks may wait this long for the mutex; frames, written every 60 ms
  // from the station's window thread, should pass kFrameWait and be skipped instead.
  static constexpr Wait kBlockWait{5000};
  static constexpr Wait kFrameWait{20};
  // The smallest payload room: a 640 x 480 picture of 3 bytes per pixel.
  static constexpr size_t kMinPayload = 921600;
  // No block larger than this is made or mapped, whatever a size read from the system says.
  static constexpr size_t kMaxMapping = size_t{1} << 30;
  // The control page in front of the block.
  static constexpr size_t kControlSize = 4096;

  CSharedFrameBuffer() = default;
  virtual ~CSharedFrameBuffer();

  CSharedFrameBuffer(const CSharedFrameBuffer&) = delete;
  CSharedFrameBuffer& operator=(const CSharedFrameBuffer&) = delete;

  // Makes a new file with room for a payload of max(n, kMinPayload) bytes, the block cleared.
  // With a file already held it only grows that file when n needs more room (the descriptor
  // handed over stays valid). 1 done, 0 failed with the error text "Cannot create buffer!" (a
  // failed first creation leaves nothing open; a failed growth keeps the mapping as it was).
  int Create(size_t n);
  // Takes a file its creator handed over (see CheckHandedOverFile). The same file as the one held
  // keeps the mapping; another replaces it. 1 done, 0 refused with the error text
  // "Cannot open buffer!" (the mapping held before stays).
  int Adopt(halv::UniqueFd fd);
  // A new descriptor of the file held, to hand over; invalid when nothing is open.
  halv::UniqueFd ShareDescriptor() const;

  // Writes one block. Returns the payload's length, or 0 when nothing is open, the mutex is not
  // obtained within `wait` (or was left by a dead holder), or the payload does not fit in the
  // block (size - 12).
  uint32_t Write(std::span<const uint8_t> payload, uint32_t stamp1, uint32_t stamp2,
                 Wait wait = kBlockWait);

  // Reads the block. Returns its dwLength and gives out the stamps; the payload is copied only
  // when it fits in `destination`, so an empty destination asks for the length alone and a caller
  // with too little room learns how much it needs. 0 on the failures of Write and for a header
  // whose length overruns the block.
  uint32_t Read(std::span<uint8_t> destination = {}, uint32_t* stamp1 = nullptr,
                uint32_t* stamp2 = nullptr, Wait wait = kBlockWait);

  // Read under one hold of the mutex, copying only when `accept` takes the header (for a reader
  // that wants a frame of a given length and newer stamps). `header` receives the header whenever
  // the mutex was obtained and the header is sound. Returns dwLength when accepted (copied when it
  // fits, as Read), 0 otherwise. `accept` runs under the shared mutex: keep it short, and never
  // call back into this object from it.
  uint32_t ReadIf(std::span<uint8_t> destination,
                  const std::function<bool(const SharedBlockHeader&)>& accept,
                  SharedBlockHeader* header, Wait wait = kBlockWait);

  // Overwrites header and payload with zeros, so a secret such as the password block does not
  // stay in shared memory once the reader has taken it. 1 done, 0 failed.
  int Wipe(Wait wait = kBlockWait);

  // Unmaps and closes everything. Safe to call again.
  void Close();

  // The text of the last failure.
  std::string ErrorText() const;
  // Bytes of the block as this side maps it (header included); 0 when closed.
  size_t MappingSize() const;
  bool IsOpen() const;

 private:
  enum class LockState { kHeld, kRecovered, kFailed };
  class SharedLock;

  void CloseLocked();
  LockState LockShared(const struct timespec& deadline);
  void UnlockShared();
  bool FollowFileSize();
  bool GrowTo(size_t block_size);
  void ClearBlock();
  uint32_t ReadLocked(std::span<uint8_t> destination,
                      const std::function<bool(const SharedBlockHeader&)>* accept,
                      std::optional<SharedBlockHeader>& seen, Wait wait);
  // Takes both locks within `wait` and runs `body` on the block (header included) sized to the
  // file; 0 without running it when nothing is open or any step fails.
  uint32_t WithBlock(Wait wait, const std::function<uint32_t(std::span<uint8_t> block)>& body);

  mutable halv::TimedMutex local_;  // orders this process's threads; never held across calls
  halv::UniqueFd file_;             // the memory file
  halv::shm::Mapping control_;      // its control page, holding the shared mutex
  halv::shm::Mapping view_;         // its block
  // Which file is held, to know it again when it is handed over anew.
  dev_t file_device_ = 0;
  ino_t file_inode_ = 0;
  std::string errorText_;
};
