// The shared frame buffer against real POSIX shared memory, with real processes (fork) on the
// other side where a second program is what the behaviour is about.
#include "common/shared_frame_buffer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/byte_order.h"
#include "common/shared_blocks.h"
#include "testing/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr size_t kDefaultMapping = 921600 + 12;

// A pipe used to step two processes; both ends close with it.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe(fd), 0); }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (fd[0] >= 0) close(fd[0]);
    fd[0] = -1;
  }
  void CloseWrite() {
    if (fd[1] >= 0) close(fd[1]);
    fd[1] = -1;
  }
  void Signal() const {
    char c = 'x';
    [[maybe_unused]] auto n = write(fd[1], &c, 1);
  }
  // True when a byte (or the end of the pipe) arrived within the wait.
  bool Await(std::chrono::milliseconds wait = 10s) const {
    pollfd p{fd[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) != 1) return false;
    char c;
    [[maybe_unused]] auto n = read(fd[0], &c, 1);
    return true;
  }
};

// Runs `body` in a child process; its result becomes the exit code.
pid_t Spawn(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

// The child's exit code, or -1 when it did not end in time (it is then killed) or crashed.
int Reap(pid_t pid, std::chrono::seconds limit = 60s) {
  const auto end = Clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(5ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string UserTag() { return std::to_string(geteuid()); }

// Each test works on its own pair of objects, removed at the end.
// The runtime folder (where the names in use are recorded) is the test's own.
class SharedFrameBufferTest : public halv::testing::IsolatedEnvTest {
 protected:
  SharedFrameBufferTest() {
    std::random_device rd;
    suffix_ = "t" + std::to_string(getpid()) + "_" + std::to_string(rd() % 1000000);
  }
  ~SharedFrameBufferTest() override { CSharedFrameBuffer(suffix_).RemoveNames(); }

  std::string BlockName() const { return "/KXMemMapFile." + UserTag() + "." + suffix_; }
  std::string MutexName() const { return "/KXMemMapFileMutex." + UserTag() + "." + suffix_; }

  // The first bytes of the block object as another program would see them.
  Bytes RawBlock(size_t n) const {
    Bytes out;
    int fd = shm_open(BlockName().c_str(), O_RDONLY, 0);
    if (fd < 0) return out;
    void* p = mmap(nullptr, n, PROT_READ, MAP_SHARED, fd, 0);
    if (p != MAP_FAILED) {
      out.assign(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + n);
      munmap(p, n);
    }
    close(fd);
    return out;
  }
  void PokeLength(uint32_t length) const {
    int fd = shm_open(BlockName().c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    void* p = mmap(nullptr, 12, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(p, MAP_FAILED);
    halv::PutU32(static_cast<uint8_t*>(p) + 8, length);
    munmap(p, 12);
    close(fd);
  }

  std::string suffix_;
};

Bytes Filled(size_t n, uint8_t value) { return Bytes(n, value); }

TEST_F(SharedFrameBufferTest, NothingWrittenReadsAsEmpty) {
  CSharedFrameBuffer station(suffix_), server(suffix_);
  ASSERT_EQ(station.Create(0), 1);
  EXPECT_EQ(station.MappingSize(), kDefaultMapping);
  Bytes dest(64, 0xEE);
  uint32_t s1 = 99, s2 = 99;
  EXPECT_EQ(server.Read(dest, &s1, &s2), 0u);
  EXPECT_TRUE(server.IsOpen());  // the read opened it
  EXPECT_EQ(s1, 0u);
  EXPECT_EQ(s2, 0u);
  EXPECT_EQ(station.Read(), 0u);
}

TEST_F(SharedFrameBufferTest, ReadCopiesOnlyWhenTheDestinationHoldsTheBlock) {
  CSharedFrameBuffer station(suffix_), server(suffix_);
  ASSERT_EQ(station.Create(0), 1);
  Bytes payload(100);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7 + 1);
  ASSERT_EQ(station.Write(payload, 1700000000u, 3u), 100u);

  struct Case {
    size_t capacity;
    bool copied;
  };
  for (const Case c : {Case{0, false}, Case{99, false}, Case{100, true}, Case{250, true}}) {
    Bytes dest(c.capacity, 0xEE);
    uint32_t s1 = 0, s2 = 0;
    EXPECT_EQ(server.Read(dest, &s1, &s2), 100u) << c.capacity;
    EXPECT_EQ(s1, 1700000000u);
    EXPECT_EQ(s2, 3u);
    if (c.copied) {
      EXPECT_TRUE(std::equal(payload.begin(), payload.end(), dest.begin())) << c.capacity;
      EXPECT_TRUE(std::all_of(dest.begin() + 100, dest.end(), [](uint8_t b) { return b == 0xEE; }));
    } else {
      EXPECT_EQ(dest, Filled(c.capacity, 0xEE)) << "nothing may be copied at " << c.capacity;
    }
  }
}

TEST_F(SharedFrameBufferTest, FormatAndPasswordBlocksCrossAndThePasswordCanBeWiped) {
  CSharedFrameBuffer station(suffix_), server(suffix_);
  ASSERT_EQ(station.Create(640 * 480 * 2), 1);

  halv::BitmapInfoHeader header;
  header.biWidth = 640;
  header.biHeight = 480;
  header.biBitCount = 16;
  header.biCompression = halv::MakeFourCC('Y', 'U', 'Y', '2');
  header.biSizeImage = 640 * 480 * 2;
  const auto subtype = halv::FourCCGuid(header.biCompression);
  auto format = FormatBlock::Encode(header, subtype);
  ASSERT_TRUE(format);
  ASSERT_EQ(station.Write(*format, 0, 0), 56u);
  Bytes got(server.Read());
  ASSERT_EQ(got.size(), 56u);
  ASSERT_EQ(server.Read(got), 56u);
  auto decoded = FormatBlock::Decode(got);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->header, header);
  EXPECT_EQ(decoded->subtype, subtype);

  for (const std::string password : {"0123456789abcdef", ""}) {
    auto block = PasswordBlock::Encode(password);
    ASSERT_TRUE(block);
    ASSERT_EQ(station.Write(*block, 0, 0), password.size() + 6);
    Bytes in(server.Read());
    ASSERT_EQ(in.size(), password.size() + 6);
    ASSERT_EQ(server.Read(in), in.size());
    EXPECT_EQ(PasswordBlock::Decode(in), password);
    // The shorter empty block leaves nothing of the longer one behind it.
    EXPECT_EQ(RawBlock(12 + 56), [&] {
      Bytes raw(12 + 56, 0);
      halv::PutU32(raw.data() + 8, static_cast<uint32_t>(block->size()));
      std::copy(block->begin(), block->end(), raw.begin() + 12);
      return raw;
    }());
  }

  ASSERT_EQ(station.Write(*PasswordBlock::Encode("secret"), 0, 0), 12u);
  EXPECT_EQ(station.Wipe(), 1);
  EXPECT_EQ(RawBlock(64), Filled(64, 0)) << "the password must not stay in shared memory";
  EXPECT_EQ(server.Read(), 0u);
}

TEST_F(SharedFrameBufferTest, OversizedPayloadAndCorruptLengthAreRefused) {
  CSharedFrameBuffer station(suffix_), server(suffix_);
  ASSERT_EQ(station.Create(0), 1);
  ASSERT_EQ(station.Write(Filled(10, 4), 5, 6), 10u);

  EXPECT_EQ(station.Write(Filled(921601, 1), 7, 8), 0u);
  uint32_t s1 = 0;
  EXPECT_EQ(server.Read({}, &s1), 10u) << "a refused write leaves the old block";
  EXPECT_EQ(s1, 5u);
  EXPECT_EQ(station.Write(Filled(921600, 2), 9, 9), 921600u);

  // A header announcing more than the object holds is not believed.
  for (uint32_t length : {921601u, 0xFFFFFFFFu}) {
    PokeLength(length);
    Bytes dest(16, 0xEE);
    EXPECT_EQ(server.Read(dest), 0u) << length;
    EXPECT_EQ(dest, Filled(16, 0xEE));
  }
}

TEST_F(SharedFrameBufferTest, LargerCreateGrowsTheObjectAndReadersFollow) {
  CSharedFrameBuffer station(suffix_), server(suffix_);
  ASSERT_EQ(station.Create(0), 1);
  ASSERT_EQ(server.Open(), 1);
  EXPECT_EQ(server.MappingSize(), kDefaultMapping);

  const size_t big = 1280 * 720 * 2;
  ASSERT_EQ(station.Create(big), 1);
  EXPECT_EQ(station.MappingSize(), big + 12);
  ASSERT_EQ(station.Create(1000), 1);
  EXPECT_EQ(station.MappingSize(), big + 12) << "the object never shrinks";

  Bytes frame(big);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i % 251);
  ASSERT_EQ(station.Write(frame, 1, 2), big);
  EXPECT_EQ(station.Write(Filled(big + 1, 0), 1, 2), 0u);

  Bytes dest(big);
  EXPECT_EQ(server.Read(dest), big);
  EXPECT_EQ(dest, frame);
  EXPECT_EQ(server.MappingSize(), big + 12);

  // A new station over the grown object keeps its size.
  station.Close();
  CSharedFrameBuffer next(suffix_);
  ASSERT_EQ(next.Create(0), 1);
  EXPECT_EQ(next.MappingSize(), big + 12);
}

TEST_F(SharedFrameBufferTest, OpenWithoutCreatorFailsAndLaterSucceeds) {
  CSharedFrameBuffer server(suffix_);
  EXPECT_EQ(server.Open(), 0);
  EXPECT_EQ(server.ErrorText(), "Cannot open buffer!");
  EXPECT_FALSE(server.IsOpen());
  EXPECT_EQ(server.Read(), 0u);
  EXPECT_EQ(server.Write(Filled(4, 1), 0, 0), 0u);

  CSharedFrameBuffer station(suffix_);
  ASSERT_EQ(station.Create(0), 1);
  ASSERT_EQ(station.Write(Filled(4, 1), 0, 0), 4u);
  EXPECT_EQ(server.Read(), 4u);
  server.Close();
  server.Close();
  EXPECT_FALSE(server.IsOpen());
}

TEST_F(SharedFrameBufferTest, ObjectsArePrivateAndNamedForTheUser) {
  CSharedFrameBuffer station(suffix_);
  ASSERT_EQ(station.Create(0), 1);
  for (const std::string& name : {BlockName(), MutexName()}) {
    int fd = shm_open(name.c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0) << name;
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    EXPECT_EQ(st.st_uid, geteuid()) << name;
    close(fd);
  }

  // The environment names the same objects for programs that cannot be given a suffix.
  halv::testing::ScopedEnv env("HALV_SHM_SUFFIX", suffix_);
  ASSERT_EQ(station.Write(Filled(3, 9), 0, 0), 3u);
  CSharedFrameBuffer fromEnvironment;
  EXPECT_EQ(fromEnvironment.Read(), 3u);
}

TEST_F(SharedFrameBufferTest, SuffixesThatCouldLeaveTheNameSpaceAreRefused) {
  for (const char* bad : {"../x", "a/b", "a b", "x\n", "0123456789012345678901234567890123"}) {
    EXPECT_FALSE(halv::shm::MakeNames(1000, bad).has_value()) << bad;
    CSharedFrameBuffer buffer{std::string_view(bad)};
    EXPECT_EQ(buffer.Create(0), 0) << bad;
    EXPECT_EQ(buffer.ErrorText(), "Cannot create buffer!");
  }
  auto plain = halv::shm::MakeNames(1000, "");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->block, "/KXMemMapFile.1000");
  EXPECT_EQ(plain->mutex, "/KXMemMapFileMutex.1000");
}

// The mode of a shared-memory object, or -1 when it cannot be looked at.
int ModeOf(const std::string& name) {
  int fd = shm_open(name.c_str(), O_RDONLY, 0);
  if (fd < 0) return -1;
  struct stat st {};
  const int mode = fstat(fd, &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  close(fd);
  return mode;
}

// The station and a server meet on the fresh names, and the object in the way is left as it was.
void ExpectFreshNamesAroundThePlainOnes(CSharedFrameBuffer& station, const std::string& plain) {
  const auto used = station.OpenNames();
  ASSERT_TRUE(used);
  EXPECT_EQ(used->block.rfind(plain + ".", 0), 0u) << used->block;
  EXPECT_EQ(used->block.size(), plain.size() + 17) << used->block;
  EXPECT_NE(station.Notice().find(plain), std::string::npos) << station.Notice();
  EXPECT_NE(station.Notice().find(used->block), std::string::npos) << station.Notice();
  EXPECT_EQ(ModeOf(used->block), 0600);

  CSharedFrameBuffer server;  // learns the names as a separate program would
  ASSERT_EQ(station.Write(Filled(6, 4), 1, 2), 6u);
  Bytes got(6);
  ASSERT_EQ(server.Read(got), 6u);
  EXPECT_EQ(got, Filled(6, 4));
  EXPECT_EQ(server.OpenNames()->block, used->block);
}

TEST_F(SharedFrameBufferTest, ObjectsOthersCouldReachArePassedOverForFreshNames) {
  struct Case {
    bool blockObject;
    mode_t mode;
  };
  for (const Case c : {Case{true, 0640}, Case{true, 0604}, Case{false, 0660}, Case{false, 0606}}) {
    CSharedFrameBuffer(suffix_).RemoveNames();
    {
      CSharedFrameBuffer station(suffix_);
      ASSERT_EQ(station.Create(0), 1);
      EXPECT_EQ(station.Notice(), "");
    }
    const std::string name = c.blockObject ? BlockName() : MutexName();
    int fd = shm_open(name.c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchmod(fd, c.mode), 0);
    close(fd);

    CSharedFrameBuffer server(suffix_), station(suffix_);
    EXPECT_EQ(server.Open(), 0) << name << " " << c.mode;
    EXPECT_EQ(server.ErrorText(), "Cannot open buffer!");
    ASSERT_EQ(station.Create(0), 1) << name << " " << c.mode;
    halv::testing::ScopedEnv env("HALV_SHM_SUFFIX", suffix_);
    ExpectFreshNamesAroundThePlainOnes(station, BlockName());
    EXPECT_EQ(ModeOf(name), static_cast<int>(c.mode)) << "the object in the way was changed";
  }
}

TEST_F(SharedFrameBufferTest, NamesAnotherUserMadeFirstNeverStopTheStation) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user (uid 65534)";
  // The stranger makes both objects before the station starts, open to everyone, with a control
  // page that looks ready: the station would otherwise share a mutex and frames with them.
  const std::vector<std::string> names = {BlockName(), MutexName()};  // ours, named before setuid
  const pid_t stranger = Spawn([&] {
    if (setgid(65534) != 0 || setuid(65534) != 0) return 3;
    for (const std::string& name : names) {
      int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
      if (fd < 0 || fchmod(fd, 0666) != 0 || ftruncate(fd, 4096) != 0) return 4;
      close(fd);
    }
    return 0;
  });
  ASSERT_EQ(Reap(stranger), 0) << "the second user could not make the objects";

  CSharedFrameBuffer station(suffix_);
  ASSERT_EQ(station.Create(0), 1) << station.ErrorText();
  {
    halv::testing::ScopedEnv env("HALV_SHM_SUFFIX", suffix_);
    ExpectFreshNamesAroundThePlainOnes(station, BlockName());
  }
  for (const std::string& name : {BlockName(), MutexName()}) {
    int fd = shm_open(name.c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    close(fd);
    EXPECT_EQ(st.st_uid, 65534u) << name;
    EXPECT_EQ(st.st_size, 4096) << name << " was written to";
  }

  // The next station (after a restart) goes straight to the names in use, and a server still
  // attached keeps working with it.
  CSharedFrameBuffer server(suffix_);
  ASSERT_EQ(server.Open(), 1);
  const auto used = station.OpenNames();
  station.Close();
  CSharedFrameBuffer next(suffix_);
  ASSERT_EQ(next.Create(0), 1);
  EXPECT_EQ(next.Notice(), "");
  EXPECT_EQ(next.OpenNames()->block, used->block);
  ASSERT_EQ(next.Write(Filled(3, 1), 5, 5), 3u);
  EXPECT_EQ(server.Read(), 3u);
}

TEST_F(SharedFrameBufferTest, NewStationTakesOverLeftoversOfACrashedOne) {
  {
    CSharedFrameBuffer crashed(suffix_);
    ASSERT_EQ(crashed.Create(0), 1);
    ASSERT_EQ(crashed.Write(*PasswordBlock::Encode("left behind"), 0, 0), 17u);
  }  // the names stay, as after kill -9
  CSharedFrameBuffer server(suffix_);
  ASSERT_EQ(server.Open(), 1);

  CSharedFrameBuffer station(suffix_);
  ASSERT_EQ(station.Create(0), 1);
  EXPECT_EQ(RawBlock(64), Filled(64, 0));
  ASSERT_EQ(station.Write(Filled(8, 3), 1, 1), 8u);
  EXPECT_EQ(server.Read(), 8u) << "a server still attached keeps working with the new station";
}

TEST_F(SharedFrameBufferTest, ControlPageLeftHalfMadeIsReplaced) {
  for (size_t size : {size_t{0}, size_t{4096}}) {  // died before sizing it, or before the mutex
    CSharedFrameBuffer(suffix_).RemoveNames();
    int fd = shm_open(MutexName().c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    close(fd);

    CSharedFrameBuffer server(suffix_);
    EXPECT_EQ(server.Open(), 0);
    CSharedFrameBuffer station(suffix_);
    const auto start = Clock::now();
    ASSERT_EQ(station.Create(0), 1) << size;
    EXPECT_LT(Clock::now() - start, 3s);
    ASSERT_EQ(station.Write(Filled(5, 5), 0, 0), 5u);
    EXPECT_EQ(server.Read(), 5u);
  }
}

// Frame `seq`: every byte is seq's low byte, the stamps are (seq, 7 * seq) and the length varies.
size_t FrameLength(uint32_t seq) { return 4096 + (seq % 7) * 30011; }

int ReadFramesUntil(const std::string& suffix, uint32_t last, const Pipe& ready) {
  CSharedFrameBuffer server(suffix);
  if (server.Open() != 1) return 10;
  ready.Signal();
  Bytes dest(FrameLength(6));
  uint32_t seen = 0;
  const auto end = Clock::now() + 50s;
  while (seen < last) {
    if (Clock::now() > end) return 11;
    uint32_t s1 = 0, s2 = 0;
    const uint32_t n = server.Read(dest, &s1, &s2, CSharedFrameBuffer::kFrameWait);
    if (n == 0) continue;
    if (s1 < seen || s1 > last) return 12;  // stamps went backwards or are foreign
    if (s2 != 7 * s1) return 13;            // stamps of two frames mixed
    if (n != FrameLength(s1)) return 14;
    const auto value = static_cast<uint8_t>(s1);
    if (!std::all_of(dest.begin(), dest.begin() + n, [value](uint8_t b) { return b == value; }))
      return 15;  // a torn frame
    seen = s1;
  }
  return 0;
}

TEST_F(SharedFrameBufferTest, AThousandFramesCrossToAnotherProcessWhole) {
  CSharedFrameBuffer station(suffix_);
  ASSERT_EQ(station.Create(FrameLength(6)), 1);
  Pipe ready;
  const std::string suffix = suffix_;
  pid_t reader = Spawn([&] { return ReadFramesUntil(suffix, 1000, ready); });
  ASSERT_TRUE(ready.Await());
  uint32_t failures = 0;
  for (uint32_t seq = 1; seq <= 1000; ++seq) {
    const Bytes frame = Filled(FrameLength(seq), static_cast<uint8_t>(seq));
    if (station.Write(frame, seq, 7 * seq) != frame.size()) ++failures;
  }
  EXPECT_EQ(failures, 0u);
  EXPECT_EQ(Reap(reader), 0);
}

TEST_F(SharedFrameBufferTest, ThreadsOfOneReaderStayWholeWhileTheObjectGrows) {
  CSharedFrameBuffer station(suffix_), server(suffix_);
  ASSERT_EQ(station.Create(0), 1);
  ASSERT_EQ(server.Open(), 1);
  constexpr uint32_t kFrames = 300;
  const size_t small = 100000, large = 1500000;
  std::atomic<bool> done{false};
  std::atomic<int> faults{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      Bytes dest(large);
      while (!done) {
        uint32_t s1 = 0;
        const uint32_t n = server.Read(dest, &s1, nullptr, 100ms);
        if (n == 0) continue;
        const size_t want = s1 > kFrames / 2 ? large : small;
        const auto value = static_cast<uint8_t>(s1);
        if (n != want ||
            !std::all_of(dest.begin(), dest.begin() + n, [value](uint8_t b) { return b == value; }))
          ++faults;
      }
    });
  }
  for (uint32_t seq = 1; seq <= kFrames; ++seq) {
    if (seq == kFrames / 2 + 1) {
      ASSERT_EQ(station.Create(large), 1);
    }
    const size_t n = seq > kFrames / 2 ? large : small;
    ASSERT_EQ(station.Write(Filled(n, static_cast<uint8_t>(seq)), seq, 0), n);
  }
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(faults, 0);
  EXPECT_EQ(server.MappingSize(), large + 12);
}

// Holds the shared mutex from another process until `release` is signalled (or for ever).
pid_t HoldLockInChild(const std::string& suffix, const Pipe& held, const Pipe* release) {
  return Spawn([&] {
    CSharedFrameBuffer holder(suffix);
    holder.ReadIf(
        {},
        [&](const SharedBlockHeader&) {
          held.Signal();
          if (release)
            release->Await(30s);
          else
            for (;;) pause();
          return false;
        },
        nullptr);
    return 0;
  });
}

TEST_F(SharedFrameBufferTest, LockHeldByALiveProcessPastTheWaitGivesZero) {
  CSharedFrameBuffer station(suffix_);
  ASSERT_EQ(station.Create(0), 1);
  ASSERT_EQ(station.Write(Filled(8, 1), 1, 1), 8u);
  Pipe held, release;
  pid_t holder = HoldLockInChild(suffix_, held, &release);
  ASSERT_TRUE(held.Await());

  for (int op = 0; op < 2; ++op) {
    const auto start = Clock::now();
    const uint32_t got = op == 0 ? station.Write(Filled(8, 2), 2, 2, 150ms)
                                 : station.Read({}, nullptr, nullptr, 150ms);
    const auto took = Clock::now() - start;
    EXPECT_EQ(got, 0u) << op;
    EXPECT_GE(took, 140ms) << op;
    EXPECT_LT(took, 3s) << op;
  }
  release.Signal();
  EXPECT_EQ(Reap(holder), 0);
  uint32_t s1 = 0;
  EXPECT_EQ(station.Read({}, &s1), 8u);
  EXPECT_EQ(s1, 1u) << "the timed-out write wrote nothing";
  EXPECT_EQ(station.Write(Filled(8, 2), 2, 2), 8u);
}

TEST_F(SharedFrameBufferTest, HolderKilledWhileHoldingNeverBlocksTheOtherSide) {
  enum class Next { kWrite, kRead, kNewStation };
  for (Next next : {Next::kWrite, Next::kRead, Next::kNewStation}) {
    CSharedFrameBuffer station(suffix_);
    ASSERT_EQ(station.Create(0), 1);
    ASSERT_EQ(station.Write(Filled(8, 1), 1, 1), 8u);
    Pipe held;
    pid_t holder = HoldLockInChild(suffix_, held, nullptr);
    ASSERT_TRUE(held.Await());
    kill(holder, SIGKILL);
    EXPECT_EQ(Reap(holder), -1);

    const auto start = Clock::now();
    switch (next) {
      case Next::kWrite:
        EXPECT_EQ(station.Write(Filled(8, 2), 2, 2), 0u) << "the call meeting the dead holder";
        EXPECT_EQ(station.Write(Filled(8, 3), 3, 3), 8u);
        break;
      case Next::kRead:
        EXPECT_EQ(station.Read(), 0u);
        EXPECT_EQ(station.Read(), 0u) << "a block the dead holder may have torn is dropped";
        EXPECT_EQ(station.Write(Filled(8, 3), 3, 3), 8u);
        break;
      case Next::kNewStation: {
        station.Close();
        CSharedFrameBuffer restarted(suffix_);
        EXPECT_EQ(restarted.Create(0), 1);
        EXPECT_EQ(restarted.Write(Filled(8, 3), 3, 3), 8u);
        break;
      }
    }
    EXPECT_LT(Clock::now() - start, 2s);
    CSharedFrameBuffer server(suffix_);
    EXPECT_EQ(server.Read(), 8u);
  }
}

TEST_F(SharedFrameBufferTest, ProcessesCreatingAtOnceShareOneMutex) {
  constexpr int kProcesses = 6;
  Pipe go;
  const std::string suffix = suffix_;
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    children.push_back(Spawn([&, i] {
      go.CloseWrite();
      go.Await(20s);  // all start when the parent closes its end
      CSharedFrameBuffer buffer(suffix);
      if (buffer.Create(0) != 1) return 20;
      Bytes dest(50000);
      for (uint32_t k = 1; k <= 200; ++k) {
        const auto value = static_cast<uint8_t>(i * 16 + k % 16);
        if (buffer.Write(Filled(50000, value), value, 0) != 50000) return 21;
        uint32_t s1 = 0;
        const uint32_t n = buffer.Read(dest, &s1);
        if (n != 50000 && n != 0) return 22;
        const auto seen = static_cast<uint8_t>(s1);
        const auto same = [seen](uint8_t b) { return b == seen; };
        if (n != 0 && !std::all_of(dest.begin(), dest.end(), same)) return 23;
      }
      return 0;
    }));
  }
  go.CloseWrite();
  for (pid_t child : children) EXPECT_EQ(Reap(child), 0);
}

}  // namespace
