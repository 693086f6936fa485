#include "common/shared_frame_buffer.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "common/byte_order.h"

namespace {

constexpr char kCreateError[] = "Cannot create buffer!";
constexpr char kOpenError[] = "Cannot open buffer!";

constexpr size_t kControlSize = CSharedFrameBuffer::kControlSize;
constexpr size_t kHeader = SharedBlockHeader::kSize;

// The control page: a ready word (written last by the initialiser), the size of the mutex type
// (so a peer built differently is refused), and the mutex on its own cache line.
constexpr size_t kLayoutOffset = 4;
constexpr size_t kMutexOffset = 64;
constexpr uint32_t kReadyMagic = 0x3142584B;  // "KXB1"
static_assert(kMutexOffset + sizeof(pthread_mutex_t) <= kControlSize);

// The seals a creator puts on the file: it never shrinks, and nobody adds others (a reader that
// sealed it against growth or writes would stop the station).
constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_SEAL;

}  // namespace

namespace halv::shm {

Mapping::Mapping(Mapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

Mapping& Mapping::operator=(Mapping&& other) noexcept {
  if (this != &other) {
    Reset();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

bool Mapping::Map(int fd, size_t offset, size_t size) {
  Reset();
  if (fd < 0 || size == 0) return false;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(offset));
  if (p == MAP_FAILED) return false;
  data_ = static_cast<uint8_t*>(p);
  size_ = size;
  return true;
}

bool Mapping::Grow(size_t size) {
  if (!data_ || size < size_) return false;
  if (size == size_) return true;
  void* p = mremap(data_, size_, size, MREMAP_MAYMOVE);
  if (p == MAP_FAILED) return false;
  data_ = static_cast<uint8_t*>(p);
  size_ = size;
  return true;
}

void Mapping::Reset() {
  if (data_) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

namespace {

HandedOverFile Refused(const char* why) {
  HandedOverFile file;
  file.refused = why;
  return file;
}

}  // namespace

HandedOverFile CheckHandedOverFile(int fd) {
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return Refused("it cannot be examined");
  if (!S_ISREG(st.st_mode)) return Refused("it is not a memory file");
  if (st.st_uid != getuid()) return Refused("it belongs to another user");
  // Only a memory file made with sealing allowed carries seals; any other file has none to give.
  const int seals = fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (seals & F_SEAL_SHRINK) == 0)
    return Refused("it is not sealed against shrinking");
  if ((seals & (F_SEAL_WRITE | F_SEAL_FUTURE_WRITE)) != 0)
    return Refused("it is sealed against writing");
  if (st.st_size < static_cast<off_t>(kControlSize + kHeader)) return Refused("it is too small");
  if (static_cast<uint64_t>(st.st_size) > kControlSize + CSharedFrameBuffer::kMaxMapping)
    return Refused("it is too large");
  HandedOverFile file;
  file.size = static_cast<size_t>(st.st_size);
  file.device = st.st_dev;
  file.inode = st.st_ino;
  return file;
}

}  // namespace halv::shm

namespace {

using halv::shm::Mapping;

std::atomic_ref<uint32_t> ReadyWord(const Mapping& control) {
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(control.data()));
}

pthread_mutex_t* MutexOf(const Mapping& control) {
  return reinterpret_cast<pthread_mutex_t*>(control.data() + kMutexOffset);
}

// The shared mutex's deadline on CLOCK_MONOTONIC, `until` being a point on the steady clock (the
// in-process lock's deadline), so one wait bounds both locks together.
struct timespec MonotonicDeadline(std::chrono::steady_clock::time_point until) {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  using std::chrono::steady_clock;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - steady_clock::now());
  const long long ms = std::max<long long>(0, left.count());
  ts.tv_sec += static_cast<time_t>(ms / 1000);
  ts.tv_nsec += static_cast<long>((ms % 1000) * 1000000);
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

// Initialises the control page of a file this process has just made.
bool InitialiseControl(int fd, Mapping& control) {
  if (!control.Map(fd, 0, kControlSize)) return false;
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return false;
  bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
            pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
            // A thread that locks twice gets an error instead of waiting on itself.
            pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK) == 0 &&
            pthread_mutex_init(MutexOf(control), &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  if (!ok) return false;
  halv::PutU32(control.data() + kLayoutOffset, static_cast<uint32_t>(sizeof(pthread_mutex_t)));
  ReadyWord(control).store(kReadyMagic, std::memory_order_release);
  return true;
}

// Maps the control page of a file another process made and initialised before handing it over.
bool AttachControl(int fd, Mapping& control) {
  if (!control.Map(fd, 0, kControlSize)) return false;
  if (ReadyWord(control).load(std::memory_order_acquire) != kReadyMagic ||
      halv::GetU32(control.data() + kLayoutOffset) != sizeof(pthread_mutex_t)) {
    control.Reset();
    return false;
  }
  return true;
}

}  // namespace

// Holds the shared mutex for one operation and releases it on every path out.
class CSharedFrameBuffer::SharedLock {
 public:
  SharedLock(CSharedFrameBuffer& owner, std::chrono::steady_clock::time_point until)
      : owner_(owner), state_(owner.LockShared(MonotonicDeadline(until))) {}
  SharedLock(CSharedFrameBuffer& owner, std::chrono::milliseconds wait)
      : SharedLock(owner, std::chrono::steady_clock::now() + wait) {}
  ~SharedLock() {
    if (state_ != LockState::kFailed) owner_.UnlockShared();
  }
  SharedLock(const SharedLock&) = delete;
  SharedLock& operator=(const SharedLock&) = delete;
  LockState state() const { return state_; }

 private:
  CSharedFrameBuffer& owner_;
  LockState state_;
};

CSharedFrameBuffer::~CSharedFrameBuffer() { Close(); }

int CSharedFrameBuffer::Create(size_t n) {
  std::lock_guard local(local_);
  if (n > kMaxMapping - kHeader) {
    errorText_ = kCreateError;
    return 0;  // a mapping already held stays as it is
  }
  const size_t needed = std::max(n, kMinPayload) + kHeader;
  if (view_ && control_) {
    if (view_.size() >= needed) return 1;
    SharedLock lock(*this, kBlockWait);
    if (lock.state() == LockState::kFailed || !GrowTo(needed)) {
      errorText_ = kCreateError;
      return 0;
    }
    return 1;
  }

  CloseLocked();
  // A fresh file is all zeros: no frame nor password of an earlier run can be in it.
  halv::UniqueFd file(memfd_create("halv-frame-buffer", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  struct stat st {};
  const bool ok =
      file.valid() && ftruncate(file.get(), static_cast<off_t>(kControlSize + needed)) == 0 &&
      fcntl(file.get(), F_ADD_SEALS, kSeals) == 0 && fstat(file.get(), &st) == 0 &&
      InitialiseControl(file.get(), control_) && view_.Map(file.get(), kControlSize, needed);
  if (!ok) {
    CloseLocked();
    errorText_ = kCreateError;
    return 0;
  }
  file_ = std::move(file);
  file_device_ = st.st_dev;
  file_inode_ = st.st_ino;
  return 1;
}

int CSharedFrameBuffer::Adopt(halv::UniqueFd fd) {
  std::lock_guard local(local_);
  const halv::shm::HandedOverFile file = halv::shm::CheckHandedOverFile(fd.get());
  if (!file.refused.empty()) {
    errorText_ = kOpenError;
    return 0;
  }
  if (view_ && file.device == file_device_ && file.inode == file_inode_) return 1;
  // The size checked can only grow later (the file is sealed against shrinking); the block
  // follows the rest under the lock.
  Mapping control;
  Mapping view;
  if (!AttachControl(fd.get(), control) ||
      !view.Map(fd.get(), kControlSize, file.size - kControlSize)) {
    errorText_ = kOpenError;
    return 0;
  }
  CloseLocked();
  file_ = std::move(fd);
  file_device_ = file.device;
  file_inode_ = file.inode;
  control_ = std::move(control);
  view_ = std::move(view);
  return 1;
}

halv::UniqueFd CSharedFrameBuffer::ShareDescriptor() const {
  std::lock_guard local(local_);
  if (!file_.valid()) return {};
  return halv::UniqueFd(fcntl(file_.get(), F_DUPFD_CLOEXEC, 0));
}

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace {

// Waits for the shared mutex until a deadline on the monotonic clock, so a change of the wall
// clock can neither cut a wait short nor stretch it. ThreadSanitizer does not see
// pthread_mutex_clocklock (it reports the unlock as one of an unlocked mutex), so its builds wait
// on the wall clock instead, the monotonic deadline turned into a wall-clock one.
int LockSharedMutex(pthread_mutex_t* m, const struct timespec& deadline) {
#if defined(__SANITIZE_THREAD__)
  struct timespec now_mono {};
  struct timespec now_real {};
  clock_gettime(CLOCK_MONOTONIC, &now_mono);
  clock_gettime(CLOCK_REALTIME, &now_real);
  const int64_t left_ns = (int64_t{deadline.tv_sec} - now_mono.tv_sec) * 1'000'000'000 +
                          (int64_t{deadline.tv_nsec} - now_mono.tv_nsec);
  const int64_t real_ns =
      int64_t{now_real.tv_sec} * 1'000'000'000 + now_real.tv_nsec + (left_ns > 0 ? left_ns : 0);
  const struct timespec real_deadline {
    static_cast<time_t>(real_ns / 1'000'000'000), static_cast<long>(real_ns % 1'000'000'000)
  };
  return pthread_mutex_timedlock(m, &real_deadline);
#else
  return pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &deadline);
#endif
}

}  // namespace

#if defined(__SANITIZE_THREAD__)
namespace {
// Every mapping of the control page puts the shared mutex at another address, so two objects of
// one process hold "different" mutexes as ThreadSanitizer sees them, and their accesses to the
// block look unordered. One address of the process stands for the shared mutex's order.
char shared_mutex_order;
}  // namespace
#endif

CSharedFrameBuffer::LockState CSharedFrameBuffer::LockShared(const struct timespec& deadline) {
  pthread_mutex_t* m = MutexOf(control_);
  int rc = LockSharedMutex(m, deadline);
#if defined(__SANITIZE_THREAD__)
  if (rc == 0 || rc == EOWNERDEAD) __tsan_acquire(&shared_mutex_order);
#endif
  if (rc == 0) return LockState::kHeld;
  if (rc == EOWNERDEAD) {
#if defined(__SANITIZE_THREAD__)
    // The lock is ours, but ThreadSanitizer counts only a plain success as taken.
    __tsan_mutex_pre_lock(m, 0);
    __tsan_mutex_post_lock(m, 0, 0);
#endif
    // The holder died inside an operation, so the block may be half-written: drop it, then make
    // the mutex usable again so the next caller goes through.
    if (view_) halv::PutU32(view_.data() + 8, 0);
    pthread_mutex_consistent(m);
    return LockState::kRecovered;
  }
  return LockState::kFailed;
}

void CSharedFrameBuffer::UnlockShared() {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(&shared_mutex_order);
#endif
  pthread_mutex_unlock(MutexOf(control_));
}

// Called under the shared mutex: maps the whole block as the file now is. The file only ever
// grows; one that turned absurd is refused rather than touched past its end.
bool CSharedFrameBuffer::FollowFileSize() {
  struct stat st {};
  if (fstat(file_.get(), &st) != 0 ||
      st.st_size < static_cast<off_t>(kControlSize + view_.size()) ||
      static_cast<uint64_t>(st.st_size) > kControlSize + kMaxMapping)
    return false;
  return view_.Grow(static_cast<size_t>(st.st_size) - kControlSize);
}

// Called under the shared mutex.
bool CSharedFrameBuffer::GrowTo(size_t block_size) {
  struct stat st {};
  if (fstat(file_.get(), &st) != 0) return false;
  const off_t wanted = static_cast<off_t>(kControlSize + block_size);
  if (st.st_size < wanted && ftruncate(file_.get(), wanted) != 0) return false;
  return FollowFileSize();
}

// Called under the shared mutex: zeros the header and the payload it announces.
void CSharedFrameBuffer::ClearBlock() {
  const uint32_t length = halv::GetU32(view_.data() + 8);
  const size_t payload = std::min<size_t>(length, view_.size() - kHeader);
  halv::WipeBytes({view_.data(), kHeader + payload});
}

uint32_t CSharedFrameBuffer::WithBlock(
    Wait wait, const std::function<uint32_t(std::span<uint8_t> block)>& body) {
  const auto until = std::chrono::steady_clock::now() + wait;
  std::unique_lock local(local_, until);
  if (!local.owns_lock() || !view_ || !control_) return 0;
  SharedLock lock(*this, until);
  if (lock.state() != LockState::kHeld || !FollowFileSize()) return 0;
  return body({view_.data(), view_.size()});
}

uint32_t CSharedFrameBuffer::Write(std::span<const uint8_t> payload, uint32_t stamp1,
                                   uint32_t stamp2, Wait wait) {
  return WithBlock(wait, [&](std::span<uint8_t> view) -> uint32_t {
    if (payload.size() > view.size() - kHeader) return 0;
    uint8_t* block = view.data();
    const uint32_t oldLength = halv::GetU32(block + 8);
    SharedBlockHeader header{stamp1, stamp2, static_cast<uint32_t>(payload.size())};
    header.Store(std::span<uint8_t, kHeader>(block, kHeader));
    if (!payload.empty()) std::memcpy(block + kHeader, payload.data(), payload.size());
    // Nothing of a longer previous block (the password, say) stays behind the new one.
    const size_t oldEnd = std::min<size_t>(oldLength, view.size() - kHeader);
    if (oldEnd > payload.size())
      std::memset(block + kHeader + payload.size(), 0, oldEnd - payload.size());
    return header.dwLength;
  });
}

uint32_t CSharedFrameBuffer::Read(std::span<uint8_t> destination, uint32_t* stamp1,
                                  uint32_t* stamp2, Wait wait) {
  std::optional<SharedBlockHeader> seen;
  const uint32_t length = ReadLocked(destination, nullptr, seen, wait);
  if (seen && stamp1) *stamp1 = seen->dwStamp1;
  if (seen && stamp2) *stamp2 = seen->dwStamp2;
  return length;
}

uint32_t CSharedFrameBuffer::ReadIf(std::span<uint8_t> destination,
                                    const std::function<bool(const SharedBlockHeader&)>& accept,
                                    SharedBlockHeader* header, Wait wait) {
  std::optional<SharedBlockHeader> seen;
  const uint32_t length = ReadLocked(destination, &accept, seen, wait);
  if (seen && header) *header = *seen;
  return length;
}

uint32_t CSharedFrameBuffer::ReadLocked(std::span<uint8_t> destination,
                                        const std::function<bool(const SharedBlockHeader&)>* accept,
                                        std::optional<SharedBlockHeader>& seen, Wait wait) {
  return WithBlock(wait, [&](std::span<uint8_t> view) -> uint32_t {
    const SharedBlockHeader h =
        SharedBlockHeader::Load(std::span<const uint8_t, kHeader>(view.data(), kHeader));
    if (h.dwLength > view.size() - kHeader)
      return 0;  // a corrupt header: its length runs past the object
    seen = h;
    if (accept && *accept && !(*accept)(h)) return 0;
    if (h.dwLength != 0 && h.dwLength <= destination.size())
      std::memcpy(destination.data(), view.data() + kHeader, h.dwLength);
    return h.dwLength;
  });
}

int CSharedFrameBuffer::Wipe(Wait wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  std::unique_lock local(local_, until);
  if (!local.owns_lock() || !view_ || !control_) return 0;
  SharedLock lock(*this, until);
  if (lock.state() == LockState::kFailed || !FollowFileSize()) return 0;
  ClearBlock();
  return 1;
}

void CSharedFrameBuffer::Close() {
  std::lock_guard local(local_);
  CloseLocked();
}

void CSharedFrameBuffer::CloseLocked() {
  view_.Reset();
  control_.Reset();
  file_.reset();
  file_device_ = 0;
  file_inode_ = 0;
}

std::string CSharedFrameBuffer::ErrorText() const {
  std::lock_guard local(local_);
  return errorText_;
}

size_t CSharedFrameBuffer::MappingSize() const {
  std::lock_guard local(local_);
  return view_.size();
}

bool CSharedFrameBuffer::IsOpen() const {
  std::lock_guard local(local_);
  return static_cast<bool>(view_);
}
