#include "common/shared_frame_buffer.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "common/byte_order.h"
#include "platform/file_replace.h"
#include "platform/paths.h"

namespace halv::shm {

Mapping::Mapping(Mapping&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

Mapping& Mapping::operator=(Mapping&& other) noexcept {
  if (this != &other) {
    Reset();
    fd_ = std::exchange(other.fd_, -1);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

bool Mapping::Map(int fd, size_t size) {
  Reset();
  fd_ = fd;
  if (fd < 0 || size == 0) return Reset(), false;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return Reset(), false;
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
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  data_ = nullptr;
  size_ = 0;
}

std::optional<Names> MakeNames(uid_t uid, std::string_view suffix) {
  if (suffix.size() > 32) return std::nullopt;
  for (char c : suffix) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    if (!ok) return std::nullopt;
  }
  std::string tail = ".";
  tail += std::to_string(uid);
  if (!suffix.empty()) {
    tail += '.';
    tail += suffix;
  }
  return Names{"/KXMemMapFile" + tail, "/KXMemMapFileMutex" + tail};
}

namespace {
bool IsTag(std::string_view tag) {
  return tag.size() == 16 && std::all_of(tag.begin(), tag.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}
}  // namespace

std::optional<Names> TaggedNames(const Names& plain, std::string_view tag) {
  if (!IsTag(tag)) return std::nullopt;
  const std::string tail = "." + std::string(tag);
  return Names{plain.block + tail, plain.mutex + tail};
}

}  // namespace halv::shm

namespace {

using halv::shm::Mapping;
using halv::shm::Names;

constexpr char kCreateError[] = "Cannot create buffer!";
constexpr char kOpenError[] = "Cannot open buffer!";

// The control page: a ready word (written last by the initialiser), the size of the mutex type
// (so a peer built differently is refused), and the mutex on its own cache line.
constexpr size_t kControlSize = 4096;
constexpr size_t kLayoutOffset = 4;
constexpr size_t kMutexOffset = 64;
constexpr uint32_t kReadyMagic = 0x3142584B;  // "KXB1"
static_assert(kMutexOffset + sizeof(pthread_mutex_t) <= kControlSize);

// How long an opener waits for a creator that is still sizing or initialising the control page.
constexpr auto kInitWait = std::chrono::milliseconds(1000);
constexpr auto kPollStep = std::chrono::milliseconds(2);

constexpr size_t kHeader = SharedBlockHeader::kSize;

std::atomic_ref<uint32_t> ReadyWord(const Mapping& control) {
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(control.data()));
}

pthread_mutex_t* MutexOf(const Mapping& control) {
  return reinterpret_cast<pthread_mutex_t*>(control.data() + kMutexOffset);
}

// Ours alone: the same user, no access for group or others. Anything else could let another
// user read the password block or feed frames.
bool PrivateToUs(const struct stat& st) {
  return st.st_uid == geteuid() && (st.st_mode & 077) == 0;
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

// Initialises a control page this process has just created exclusively.
bool InitialiseControl(int fd, Mapping& control) {
  if (ftruncate(fd, static_cast<off_t>(kControlSize)) != 0) return close(fd), false;
  if (!control.Map(fd, kControlSize)) return false;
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

// kRefused: the object is there but not ours alone (or laid out by a different build);
// kMissing: it cannot be opened at all.
enum class Attach { kOk, kRefused, kMissing, kNotReady };

// Maps a control page another process created, waiting briefly while its creator still sizes
// and initialises it.
Attach AttachControl(const std::string& name, Mapping& control) {
  int fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return errno == EACCES ? Attach::kRefused : Attach::kMissing;
  const auto deadline = std::chrono::steady_clock::now() + kInitWait;
  for (;;) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !PrivateToUs(st)) return close(fd), Attach::kRefused;
    if (st.st_size >= static_cast<off_t>(kControlSize)) break;
    if (std::chrono::steady_clock::now() >= deadline) return close(fd), Attach::kNotReady;
    std::this_thread::sleep_for(kPollStep);
  }
  if (!control.Map(fd, kControlSize)) return Attach::kMissing;
  while (ReadyWord(control).load(std::memory_order_acquire) != kReadyMagic) {
    if (std::chrono::steady_clock::now() >= deadline) return control.Reset(), Attach::kNotReady;
    std::this_thread::sleep_for(kPollStep);
  }
  if (halv::GetU32(control.data() + kLayoutOffset) != sizeof(pthread_mutex_t))
    return control.Reset(), Attach::kRefused;
  return Attach::kOk;
}

// The creator's way in: O_EXCL decides which process initialises the mutex; everyone else waits
// for the ready word. A page that never becomes ready was left by a creator that died while
// making it, and is replaced once.
Attach CreateOrAttachControl(const std::string& name, Mapping& control) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      if (InitialiseControl(fd, control)) return Attach::kOk;
      control.Reset();
      shm_unlink(name.c_str());
      return Attach::kMissing;
    }
    if (errno == EACCES) return Attach::kRefused;
    if (errno != EEXIST) return Attach::kMissing;
    switch (const Attach a = AttachControl(name, control)) {
      case Attach::kNotReady:
        shm_unlink(name.c_str());
        break;
      default:
        return a;
    }
  }
  return Attach::kMissing;
}

// A random tag for fresh names; none when the system gives no randomness.
std::optional<std::string> FreshTag() {
  uint8_t bytes[8];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string tag;
  for (uint8_t b : bytes) {
    tag += kHex[b >> 4];
    tag += kHex[b & 15];
  }
  return tag;
}

// Where the tag in use is kept: only this user can reach the runtime folder.
std::optional<std::filesystem::path> TagRecordPath(const std::string& record_name) {
  auto folder = halv::paths::RuntimeFolder();
  if (!folder) return std::nullopt;
  return *folder / record_name;
}

std::optional<std::string> ReadTag(const std::string& record_name) {
  auto path = TagRecordPath(record_name);
  if (!path) return std::nullopt;
  int fd = open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  char text[32] = {};
  const ssize_t n = read(fd, text, sizeof text);
  close(fd);
  if (n < 16) return std::nullopt;
  std::string tag(text, 16);
  if (!halv::shm::TaggedNames({}, tag) || (n > 16 && text[16] != '\n')) return std::nullopt;
  return tag;
}

// Records `tag` (empty: the plain names, the record goes). False when it cannot be kept.
bool RecordTag(const std::string& record_name, const std::string& tag) {
  auto path = TagRecordPath(record_name);
  if (!path) return tag.empty();
  if (tag.empty()) {
    std::error_code ec;
    std::filesystem::remove(*path, ec);
    return !ec;
  }
  return halv::ReplaceFileContents(*path, tag + "\n");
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

namespace {
std::string_view SuffixFromEnvironment() {
  const char* suffix = std::getenv("HALV_SHM_SUFFIX");
  return suffix ? suffix : "";
}
}  // namespace

CSharedFrameBuffer::CSharedFrameBuffer() : CSharedFrameBuffer(SuffixFromEnvironment()) {}

CSharedFrameBuffer::CSharedFrameBuffer(std::string_view nameSuffix)
    : names_(halv::shm::MakeNames(geteuid(), nameSuffix)),
      recordName_(nameSuffix.empty() ? "frame-buffer" : "frame-buffer." + std::string(nameSuffix)) {}

CSharedFrameBuffer::~CSharedFrameBuffer() { Close(); }

int CSharedFrameBuffer::Create(size_t n) {
  std::lock_guard local(local_);
  if (n > kMaxMapping - kHeader) {
    errorText_ = kCreateError;
    return 0;  // a mapping already held stays as it is
  }
  const size_t needed = std::max(n, kMinPayload) + kHeader;
  if (view_ && mutex_) {
    if (view_.size() >= needed) return 1;
    SharedLock lock(*this, kBlockWait);
    if (lock.state() == LockState::kFailed || !GrowTo(needed)) {
      errorText_ = kCreateError;
      return 0;
    }
    return 1;
  }

  CloseLocked();
  notice_.clear();
  if (!names_) {
    errorText_ = kCreateError;
    return 0;
  }
  // Objects we may not use are passed over, never touched: another user may have made them
  // under our names to stop the station, or to read what it publishes.
  std::string passedOver;
  for (const Names& names : KnownNames()) {
    const Outcome outcome = CreateAs(names, needed);
    if (outcome == Outcome::kOk) return active_ = names, 1;
    CloseLocked();
    if (outcome == Outcome::kRefused) passedOver += (passedOver.empty() ? "" : ", ") + names.block;
  }
  if (!passedOver.empty()) {
    notice_ = "The shared memory " + passedOver +
              " belongs to another user or is open to others; it is left alone.";
    for (int attempt = 0; attempt < 3; ++attempt) {
      const auto tag = FreshTag();
      const auto names = tag ? halv::shm::TaggedNames(*names_, *tag) : std::nullopt;
      if (!names) break;
      if (CreateAs(*names, needed) == Outcome::kOk && RecordTag(recordName_, *tag)) {
        notice_ += " The frame buffer uses " + names->block + " instead.";
        return active_ = names, 1;
      }
      CloseLocked();
      for (const std::string* name : {&names->block, &names->mutex}) shm_unlink(name->c_str());
    }
  }
  errorText_ = kCreateError;
  return 0;
}

std::vector<Names> CSharedFrameBuffer::KnownNames() const {
  std::vector<Names> out;
  if (!names_) return out;
  if (const auto tag = ReadTag(recordName_))
    if (auto tagged = halv::shm::TaggedNames(*names_, *tag)) out.push_back(std::move(*tagged));
  out.push_back(*names_);
  return out;
}

CSharedFrameBuffer::Outcome CSharedFrameBuffer::CreateAs(const Names& names, size_t needed) {
  const Attach control = CreateOrAttachControl(names.mutex, mutex_);
  if (control != Attach::kOk)
    return control == Attach::kRefused ? Outcome::kRefused : Outcome::kFailed;
  int fd = shm_open(names.block.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EACCES ? Outcome::kRefused : Outcome::kFailed;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !PrivateToUs(st)) return close(fd), Outcome::kRefused;
  // Sizing and clearing under the mutex: two creators never shrink each other's object, and a
  // server still attached from an earlier station never sees a half-cleared block.
  SharedLock lock(*this, kBlockWait);
  bool ok = lock.state() != LockState::kFailed;
  if (ok && st.st_size < static_cast<off_t>(needed))
    ok = ftruncate(fd, static_cast<off_t>(needed)) == 0 && fstat(fd, &st) == 0;
  ok = ok && st.st_size >= static_cast<off_t>(kHeader) &&
       static_cast<uint64_t>(st.st_size) <= kMaxMapping;
  if (!ok) return close(fd), Outcome::kFailed;
  if (!view_.Map(fd, static_cast<size_t>(st.st_size))) return Outcome::kFailed;
  ClearBlock();  // what a crashed station left there (a frame or the password) goes
  return Outcome::kOk;
}

int CSharedFrameBuffer::Open() {
  std::lock_guard local(local_);
  return OpenLocked();
}

int CSharedFrameBuffer::OpenLocked() {
  if (view_) return 1;
  CloseLocked();
  for (const Names& names : KnownNames()) {
    if (OpenAs(names) == Outcome::kOk) return active_ = names, 1;
    CloseLocked();
  }
  errorText_ = kOpenError;
  return 0;
}

CSharedFrameBuffer::Outcome CSharedFrameBuffer::OpenAs(const Names& names) {
  if (AttachControl(names.mutex, mutex_) != Attach::kOk) return Outcome::kFailed;
  int fd = shm_open(names.block.c_str(), O_RDWR | O_CLOEXEC, 0);
  struct stat st {};
  const bool ok = fd >= 0 && fstat(fd, &st) == 0 && PrivateToUs(st) &&
                  st.st_size >= static_cast<off_t>(kHeader) &&
                  static_cast<uint64_t>(st.st_size) <= kMaxMapping;
  if (!ok) {
    if (fd >= 0) close(fd);
    return Outcome::kFailed;
  }
  return view_.Map(fd, static_cast<size_t>(st.st_size)) ? Outcome::kOk : Outcome::kFailed;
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
  pthread_mutex_t* m = MutexOf(mutex_);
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
  pthread_mutex_unlock(MutexOf(mutex_));
}

// Called under the shared mutex: maps the whole object as it now is. The object only ever grows;
// one that shrank (or turned absurd) is refused rather than touched past its end.
bool CSharedFrameBuffer::FollowObjectSize() {
  struct stat st {};
  if (fstat(view_.fd(), &st) != 0 || st.st_size < static_cast<off_t>(view_.size()) ||
      static_cast<uint64_t>(st.st_size) > kMaxMapping)
    return false;
  return view_.Grow(static_cast<size_t>(st.st_size));
}

// Called under the shared mutex.
bool CSharedFrameBuffer::GrowTo(size_t needed) {
  struct stat st {};
  if (fstat(view_.fd(), &st) != 0) return false;
  if (st.st_size < static_cast<off_t>(needed) &&
      ftruncate(view_.fd(), static_cast<off_t>(needed)) != 0)
    return false;
  return FollowObjectSize();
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
  if (!local.owns_lock()) return 0;
  if (!view_ && OpenLocked() != 1) return 0;
  if (!mutex_) return 0;
  SharedLock lock(*this, until);
  if (lock.state() != LockState::kHeld || !FollowObjectSize()) return 0;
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
  if (!local.owns_lock() || !view_ || !mutex_) return 0;
  SharedLock lock(*this, until);
  if (lock.state() == LockState::kFailed || !FollowObjectSize()) return 0;
  ClearBlock();
  return 1;
}

void CSharedFrameBuffer::Close() {
  std::lock_guard local(local_);
  CloseLocked();
}

void CSharedFrameBuffer::CloseLocked() {
  view_.Reset();
  mutex_.Reset();
  active_.reset();
}

int CSharedFrameBuffer::RemoveNames() {
  if (!names_) return 0;
  std::lock_guard local(local_);
  bool ok = true;
  for (const Names& names : KnownNames())
    for (const std::string* name : {&names.block, &names.mutex})
      if (shm_unlink(name->c_str()) != 0 && errno != ENOENT) ok = false;
  return ok && RecordTag(recordName_, "") ? 1 : 0;
}

std::string CSharedFrameBuffer::ErrorText() const {
  std::lock_guard local(local_);
  return errorText_;
}

std::string CSharedFrameBuffer::Notice() const {
  std::lock_guard local(local_);
  return notice_;
}

std::optional<Names> CSharedFrameBuffer::OpenNames() const {
  std::lock_guard local(local_);
  return active_;
}

size_t CSharedFrameBuffer::MappingSize() const {
  std::lock_guard local(local_);
  return view_.size();
}

bool CSharedFrameBuffer::IsOpen() const {
  std::lock_guard local(local_);
  return static_cast<bool>(view_);
}
