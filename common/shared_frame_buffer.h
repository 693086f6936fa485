// CSharedFrameBuffer: one block at a time (the newest frame, the video format or the access
// password) passed from the station to the streaming server through POSIX shared memory, guarded
// by a robust process-shared mutex.
//
// Two objects per user, both mode 0600 and refused when they belong to another user or allow group
// or other access:
//   /KXMemMapFile.<uid>       the block: SharedBlockHeader (12 bytes) at offset 0, payload at 12;
//   /KXMemMapFileMutex.<uid>  one page: a ready word, then the mutex.
// The environment variable HALV_SHM_SUFFIX (letters, digits, '_' and '-', at most 32) or the
// constructor's suffix appends ".<suffix>" to both names, so tests running in parallel, or two
// suites of one user, never share the objects. An unusable suffix makes every open fail.
//
// Names in /dev/shm are open to every user, so another user can make ours first. Create never
// uses such an object: it reports it (Notice) and takes fresh names with a random tag
// ".<16 hex digits>" that nobody can guess beforehand. The tag in use is kept in the file
// "frame-buffer[.<suffix>]" of the private runtime folder, where only this user can read or
// change it; Open and the next Create take the names from there first, the plain names after.
//
// The names are left in place on Close: a streaming server that outlives a station keeps working
// with the station that comes next, and after a crash the next Create takes the leftover objects
// over (the block is cleared, a mutex held by a dead process is recovered). RemoveNames() deletes
// them for a final clean-up.
//
// Both sides learn the real size of the block by fstat under the lock and never trust a stored
// size. A Create with a larger payload than the object holds grows it, and every other user of
// the object follows by remapping; the object never shrinks, so no mapping ever reaches past it.
//
// Thread safety: one object may be used from several threads at once (the server reads frames
// from every client's thread); an in-process lock orders them before the shared mutex.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/shared_blocks.h"
#include "platform/timed_mutex.h"

namespace halv::shm {

// A shared-memory object mapped whole, read-write and shared. Owns the descriptor and the
// mapping; both go when it is reset or destroyed.
class Mapping {
 public:
  Mapping() = default;
  ~Mapping() { Reset(); }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  Mapping(Mapping&& other) noexcept;
  Mapping& operator=(Mapping&& other) noexcept;

  // Takes ownership of `fd` and maps its first `size` bytes; false (fd closed) on failure.
  bool Map(int fd, size_t size);
  // Follows the object to a larger size; the old mapping stays when that fails.
  bool Grow(size_t size);
  void Reset();

  explicit operator bool() const { return data_ != nullptr; }
  int fd() const { return fd_; }
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  int fd_ = -1;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

struct Names {
  std::string block;  // "/KXMemMapFile.<uid>[.<suffix>][.<tag>]"
  std::string mutex;  // "/KXMemMapFileMutex.<uid>[.<suffix>][.<tag>]"
};

// The object names for a user; none when the suffix holds anything but [A-Za-z0-9_-] or is longer
// than 32 characters (it must never reach another folder or another user's objects).
std::optional<Names> MakeNames(uid_t uid, std::string_view suffix);

// The names with a random tag appended; the tag must be 16 lower-case hex digits (none otherwise).
std::optional<Names> TaggedNames(const Names& plain, std::string_view tag);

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
  // No object larger than this is made or mapped, whatever a size read from the system says.
  static constexpr size_t kMaxMapping = size_t{1} << 30;

  // Names from HALV_SHM_SUFFIX (see above).
  CSharedFrameBuffer();
  // Names with this suffix ("" = the plain per-user names).
  explicit CSharedFrameBuffer(std::string_view nameSuffix);
  virtual ~CSharedFrameBuffer();

  CSharedFrameBuffer(const CSharedFrameBuffer&) = delete;
  CSharedFrameBuffer& operator=(const CSharedFrameBuffer&) = delete;

  // Creates (or takes over) the objects with room for a payload of max(n, kMinPayload) bytes and
  // clears the block. With a mapping already held it only grows the object when n needs more
  // room. 1 done, 0 failed with the error text "Cannot create buffer!" (a failed first creation
  // leaves nothing open; a failed growth keeps the mapping as it was).
  int Create(size_t n);
  // Opens the objects a creator made. 1 done (or already open), 0 failed with the error text
  // "Cannot open buffer!", leaving nothing open.
  int Open();

  // Writes one block (opening first when nothing is open). Returns the payload's length, or 0
  // when the objects cannot be opened, the mutex is not obtained within `wait` (or was left by a
  // dead holder), or the payload does not fit in the block (size - 12).
  uint32_t Write(std::span<const uint8_t> payload, uint32_t stamp1, uint32_t stamp2,
                 Wait wait = kBlockWait);

  // Reads the block (opening first when nothing is open). Returns its dwLength and gives out the
  // stamps; the payload is copied only when it fits in `destination`, so an empty destination
  // asks for the length alone and a caller with too little room learns how much it needs.
  // 0 on the failures of Write and for a header whose length overruns the object.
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

  // Unmaps and closes everything; the names stay. Safe to call again.
  void Close();
  // Deletes both names (objects already mapped live on until their last user closes them). 1
  // when neither name exists afterwards.
  int RemoveNames();

  // The text of the last failure.
  std::string ErrorText() const;
  // What the last Create had to work around (objects of another user under our names, and the
  // names taken instead), for the caller's log; empty when nothing was in the way.
  std::string Notice() const;
  // The names of the objects open now; none when closed.
  std::optional<halv::shm::Names> OpenNames() const;
  // Bytes of the block as this side maps it (header included); 0 when closed.
  size_t MappingSize() const;
  bool IsOpen() const;

 private:
  enum class LockState { kHeld, kRecovered, kFailed };
  class SharedLock;

  enum class Outcome { kOk, kRefused, kFailed };
  int OpenLocked();
  Outcome CreateAs(const halv::shm::Names& names, size_t needed);
  Outcome OpenAs(const halv::shm::Names& names);
  // The names to try in order: the recorded tag's, then the plain ones.
  std::vector<halv::shm::Names> KnownNames() const;
  void CloseLocked();
  LockState LockShared(const struct timespec& deadline);
  void UnlockShared();
  bool FollowObjectSize();
  bool GrowTo(size_t needed);
  void ClearBlock();
  uint32_t ReadLocked(std::span<uint8_t> destination,
                      const std::function<bool(const SharedBlockHeader&)>* accept,
                      std::optional<SharedBlockHeader>& seen, Wait wait);
  // Opens the block when needed, takes both locks within `wait` and runs `body` on the block
  // (header included) sized to the object; 0 without running it when any step fails.
  uint32_t WithBlock(Wait wait, const std::function<uint32_t(std::span<uint8_t> block)>& body);

  std::optional<halv::shm::Names> names_;  // the plain names
  std::string recordName_;                 // "frame-buffer[.<suffix>]"
  std::optional<halv::shm::Names> active_;  // the names of the objects held
  std::string notice_;
  mutable halv::TimedMutex local_;  // orders this process's threads; never held across calls
  halv::shm::Mapping mutex_;        // the control page holding the shared mutex
  std::string errorText_;
  halv::shm::Mapping view_;  // the block's object and its mapping
};
