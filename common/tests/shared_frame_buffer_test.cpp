// The shared frame buffer against real anonymous memory files, with real processes (fork) on the
// other side where a second program is what the behaviour is about. A reader gets the file the way
// the streaming server does: a descriptor of the creator's file, checked and adopted.
#include "common/shared_frame_buffer.h"

#include <dirent.h>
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
#include <filesystem>
#include <functional>
#include <set>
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

// Create(0) yields this mapping: 921600 payload bytes and the 12-byte block header. The control
// area in front is not counted, so the file itself is kControl bytes longer.
constexpr size_t kDefaultMapping = 921600 + 12;
constexpr size_t kControl = CSharedFrameBuffer::kControlSize;

// A pipe used to step two processes; both ends close with it.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe(fd), 0); }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  // Resetting to -1 lets a test close an end early without the destructor closing that number
  // again, when it may already belong to another descriptor.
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
    // Parent and child both keep the write end open after a fork, so a child that dies without
    // signalling shows up here as a timeout, not as the end of the pipe.
    if (poll(&p, 1, static_cast<int>(wait.count())) != 1) return false;
    char c;
    [[maybe_unused]] auto n = read(fd[0], &c, 1);
    return true;
  }
};

// Runs `body` in a child process; its result becomes the exit code.
pid_t Spawn(const std::function<int()>& body) {
  pid_t pid = fork();
  // _exit skips static destructors and the flushing of inherited output buffers, which belong to
  // the parent. A failed expectation in the child does not reach the parent's results, so bodies
  // report through their exit code.
  if (pid == 0) _exit(body());
  return pid;
}

// The child's exit code, or -1 when it did not end in time (it is then killed) or crashed.
int Reap(pid_t pid, std::chrono::seconds limit = 60s) {
  const auto end = Clock::now() + limit;
  int status = 0;
  // WNOHANG returns 0 while the child still runs, which allows a deadline. After the kill, the
  // blocking waitpid collects the child so that no zombie is left.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(5ms);
  }
  // Death by a signal also gives -1; the killed-holder test relies on that.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Hands the creator's file to a reader, as the message bus does between two programs.
int HandOver(const CSharedFrameBuffer& from, CSharedFrameBuffer& to) {
  return to.Adopt(from.ShareDescriptor());
}

// The first bytes of the block as another program would see them through the creator's file.
Bytes RawBlock(const CSharedFrameBuffer& station, size_t n) {
  Bytes out;
  const halv::UniqueFd fd = station.ShareDescriptor();
  // The offset skips the control area, and mmap accepts it only because it is a multiple of the
  // page size. The mutex is not taken, so call this only while nobody writes. A failed mapping
  // gives an empty result, which then fails the caller's comparison.
  void* p = mmap(nullptr, n, PROT_READ, MAP_SHARED, fd.get(), kControl);
  if (p != MAP_FAILED) {
    out.assign(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + n);
    munmap(p, n);
  }
  return out;
}

// Overwrites the length, the third header field at offset 8, behind the back of Write and without
// the lock. It stands for a damaged header, which Write itself would not produce. A failed
// assertion leaves only this helper, not the calling test.
void PokeLength(const CSharedFrameBuffer& station, uint32_t length) {
  const halv::UniqueFd fd = station.ShareDescriptor();
  void* p = mmap(nullptr, 12, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), kControl);
  ASSERT_NE(p, MAP_FAILED);
  halv::PutU32(static_cast<uint8_t*>(p) + 8, length);
  munmap(p, 12);
}

Bytes Filled(size_t n, uint8_t value) { return Bytes(n, value); }

using SharedFrameBufferTest = halv::testing::IsolatedEnvTest;

TEST_F(SharedFrameBufferTest, NothingWrittenReadsAsEmpty) {
  CSharedFrameBuffer station, server;
  ASSERT_EQ(station.Create(0), 1);
  EXPECT_EQ(station.MappingSize(), kDefaultMapping);
  ASSERT_EQ(HandOver(station, server), 1);
  EXPECT_EQ(server.MappingSize(), kDefaultMapping);
  Bytes dest(64, 0xEE);
  // Starting at 99 proves that Read stores zeros in the stamps even when there is no block to
  // return.
  uint32_t s1 = 99, s2 = 99;
  EXPECT_EQ(server.Read(dest, &s1, &s2), 0u);
  EXPECT_EQ(s1, 0u);
  EXPECT_EQ(s2, 0u);
  EXPECT_EQ(station.Read(), 0u);
}

TEST_F(SharedFrameBufferTest, ReadCopiesOnlyWhenTheDestinationHoldsTheBlock) {
  CSharedFrameBuffer station, server;
  ASSERT_EQ(station.Create(0), 1);
  ASSERT_EQ(HandOver(station, server), 1);
  Bytes payload(100);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7 + 1);
  ASSERT_EQ(station.Write(payload, 1700000000u, 3u), 100u);

  struct Case {
    size_t capacity;
    bool copied;
  };
  // Read returns the block's length of 100 whether or not it copied, so a caller must compare the
  // result with its own capacity before using the bytes. A capacity of 99 shows that there is no
  // partial copy.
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
  CSharedFrameBuffer station, server;
  ASSERT_EQ(station.Create(640 * 480 * 2), 1);
  ASSERT_EQ(HandOver(station, server), 1);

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
  // Read without a destination only reports the length, which sizes the buffer for the second
  // call. The two calls agree here because nothing is written between them.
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
    EXPECT_EQ(RawBlock(station, 12 + 56), [&] {
      // Both stamps were written as 0, so the expected image is zero except for the length at 8
      // and the block from 12. The first password block has 22 bytes and follows the 56-byte
      // format block, so bytes 22 to 55 of the payload also show that Write clears what a longer
      // predecessor left.
      Bytes raw(12 + 56, 0);
      halv::PutU32(raw.data() + 8, static_cast<uint32_t>(block->size()));
      std::copy(block->begin(), block->end(), raw.begin() + 12);
      return raw;
    }());
  }

  ASSERT_EQ(station.Write(*PasswordBlock::Encode("secret"), 0, 0), 12u);
  // The wipe comes from the reading side and must reach the shared file, not a private copy.
  // Header and payload take 12 + 12 = 24 bytes, well inside the 64 checked, and the zeroed length
  // makes the next Read return 0.
  EXPECT_EQ(server.Wipe(), 1);
  EXPECT_EQ(RawBlock(station, 64), Filled(64, 0)) << "the password must not stay in memory";
  EXPECT_EQ(station.Read(), 0u);
}

TEST_F(SharedFrameBufferTest, OversizedPayloadAndCorruptLengthAreRefused) {
  CSharedFrameBuffer station, server;
  ASSERT_EQ(station.Create(0), 1);
  ASSERT_EQ(HandOver(station, server), 1);
  ASSERT_EQ(station.Write(Filled(10, 4), 5, 6), 10u);

  // One byte more than the mapping can carry. The refusal must come before the header is touched,
  // or the old stamps and length would be lost.
  EXPECT_EQ(station.Write(Filled(921601, 1), 7, 8), 0u);
  uint32_t s1 = 0;
  EXPECT_EQ(server.Read({}, &s1), 10u) << "a refused write leaves the old block";
  EXPECT_EQ(s1, 5u);
  EXPECT_EQ(station.Write(Filled(921600, 2), 9, 9), 921600u);

  // A header announcing more than the block holds is not believed.
  for (uint32_t length : {921601u, 0xFFFFFFFFu}) {
    PokeLength(station, length);
    Bytes dest(16, 0xEE);
    EXPECT_EQ(server.Read(dest), 0u) << length;
    EXPECT_EQ(dest, Filled(16, 0xEE));
  }
  // Create takes payload bytes and adds the header, so asking for the limit itself goes 12 bytes
  // over it.
  EXPECT_EQ(station.Create(CSharedFrameBuffer::kMaxMapping), 0) << "no block beyond the limit";
  EXPECT_EQ(station.ErrorText(), "Cannot create buffer!");
  EXPECT_EQ(station.MappingSize(), kDefaultMapping) << "the block held stays";
}

TEST_F(SharedFrameBufferTest, LargerCreateGrowsTheSameFileAndReadersFollow) {
  CSharedFrameBuffer station, server;
  ASSERT_EQ(station.Create(0), 1);
  ASSERT_EQ(HandOver(station, server), 1);
  EXPECT_EQ(server.MappingSize(), kDefaultMapping);

  // This is 1843200 bytes, about twice the default payload, so the mapping the reader made at the
  // hand-over cannot hold it.
  const size_t big = 1280 * 720 * 2;
  ASSERT_EQ(station.Create(big), 1);
  EXPECT_EQ(station.MappingSize(), big + 12);
  ASSERT_EQ(station.Create(1000), 1);
  EXPECT_EQ(station.MappingSize(), big + 12) << "the file never shrinks";

  Bytes frame(big);
  // A period of 251 does not line up with pages or other powers of two, so a chunk copied to the
  // wrong place would show.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i % 251);
  ASSERT_EQ(station.Write(frame, 1, 2), big);
  EXPECT_EQ(station.Write(Filled(big + 1, 0), 1, 2), 0u);

  Bytes dest(big);
  // The reader still has its mapping of the small file when this call starts; Read itself must
  // notice the growth and map the file anew.
  EXPECT_EQ(server.Read(dest), big) << "the reader followed without a new hand-over";
  EXPECT_EQ(dest, frame);
  EXPECT_EQ(server.MappingSize(), big + 12);
  // Handing the same file over again keeps the mapping the reader has.
  ASSERT_EQ(HandOver(station, server), 1);
  EXPECT_EQ(server.MappingSize(), big + 12);
  EXPECT_EQ(server.Read(dest), big);
}

TEST_F(SharedFrameBufferTest, NothingHandedOverRefusesEveryOperation) {
  CSharedFrameBuffer server;
  EXPECT_FALSE(server.IsOpen());
  EXPECT_FALSE(server.ShareDescriptor().valid());
  EXPECT_EQ(server.Read(), 0u);
  EXPECT_EQ(server.Write(Filled(4, 1), 0, 0), 0u);
  EXPECT_EQ(server.Wipe(), 0);
  // An empty descriptor is refused like a bad file and sets the same error text.
  EXPECT_EQ(server.Adopt(halv::UniqueFd()), 0);
  EXPECT_EQ(server.ErrorText(), "Cannot open buffer!");

  CSharedFrameBuffer station;
  ASSERT_EQ(station.Create(0), 1);
  ASSERT_EQ(station.Write(Filled(4, 1), 0, 0), 4u);
  ASSERT_EQ(HandOver(station, server), 1);
  EXPECT_EQ(server.Read(), 4u);
  server.Close();
  // A second Close on an already closed buffer must do nothing.
  server.Close();
  EXPECT_FALSE(server.IsOpen());
  EXPECT_EQ(server.Read(), 0u);
}

// The files in /dev/shm, the one place POSIX shared memory gets names, by (device, inode).
std::set<std::pair<dev_t, ino_t>> SharedMemoryFiles() {
  std::set<std::pair<dev_t, ino_t>> files;
  // With an error code, a missing directory gives an empty listing where the constructor would
  // otherwise throw.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
    struct stat st {};
    if (stat(entry.path().c_str(), &st) == 0) files.emplace(st.st_dev, st.st_ino);
  }
  return files;
}

TEST_F(SharedFrameBufferTest, TheBufferHasNoNameAnywhere) {
  // Device and inode identify a file whatever its name, so the comparison does not depend on how a
  // named buffer would be called.
  const auto before = SharedMemoryFiles();
  CSharedFrameBuffer station, server;
  ASSERT_EQ(station.Create(1280 * 720 * 2), 1);
  ASSERT_EQ(HandOver(station, server), 1);
  ASSERT_EQ(station.Write(Filled(64, 1), 1, 1), 64u);
  EXPECT_EQ(server.Read(), 64u);

  // Stays open to the end of the test, because both fstat and the /proc/self/fd link go through
  // it.
  const halv::UniqueFd fd = station.ShareDescriptor();
  struct stat ours {};
  ASSERT_EQ(fstat(fd.get(), &ours), 0);
  EXPECT_EQ(ours.st_nlink, 0u) << "no directory entry leads to the buffer";
  // Other programs of the machine may make objects meanwhile; none of the new ones is ours.
  for (const auto& file : SharedMemoryFiles()) {
    if (before.contains(file)) continue;
    EXPECT_FALSE(file.first == ours.st_dev && file.second == ours.st_ino);
  }
  const auto link = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd.get()));
  EXPECT_EQ(link.string().rfind("/memfd:", 0), 0u) << link;
}

TEST_F(SharedFrameBufferTest, TheReaderCanNeitherShrinkNorSealTheFile) {
  CSharedFrameBuffer station, server;
  ASSERT_EQ(station.Create(0), 1);
  ASSERT_EQ(HandOver(station, server), 1);
  // Seals belong to the file, not to one descriptor, so what is refused here is refused to whoever
  // holds the file, the station included.
  const halv::UniqueFd fd = server.ShareDescriptor();
  EXPECT_NE(ftruncate(fd.get(), 4096), 0) << "a shrunk file would end the other side with SIGBUS";
  EXPECT_NE(fcntl(fd.get(), F_ADD_SEALS, F_SEAL_GROW), 0) << "growth must stay open to the station";
  // Preventing shrinkage must not prevent growth: 2000000 bytes exceed the default, so this Create
  // has to enlarge the sealed file.
  ASSERT_EQ(station.Create(2000000), 1);
  EXPECT_EQ(station.Write(Filled(2000000, 6), 1, 1), 2000000u);
  EXPECT_EQ(server.Read(), 2000000u);
}

// A memory file as a creator could make it: `size` bytes, `seals`, the control page ready or not.
halv::UniqueFd MemoryFile(size_t size, int seals,
                          unsigned flags = MFD_CLOEXEC | MFD_ALLOW_SEALING) {
  // Without MFD_ALLOW_SEALING the kernel creates the file closed to further seals, so a caller
  // that passes plain MFD_CLOEXEC must also pass 0 for the seals. New files are filled with zeros,
  // which leaves the control page uninitialised.
  halv::UniqueFd fd(memfd_create("test-buffer", flags));
  EXPECT_TRUE(fd.valid());
  EXPECT_EQ(ftruncate(fd.get(), static_cast<off_t>(size)), 0);
  if (seals != 0) {
    EXPECT_EQ(fcntl(fd.get(), F_ADD_SEALS, seals), 0);
  }
  return fd;
}

TEST_F(SharedFrameBufferTest, FilesThatAreNotASealedBufferAreRefused) {
  halv::testing::TempDir dir;
  // The exact file size of a default buffer, so the cases that use it cannot be refused for their
  // size.
  const size_t room = kControl + kDefaultMapping;
  struct Case {
    const char* what;
    // A function instead of a ready descriptor, because Adopt takes ownership and each file is
    // needed just once, inside the loop.
    std::function<halv::UniqueFd()> make;
  };
  const std::vector<Case> cases = {
      {"memfd without seals", [&] { return MemoryFile(room, 0); }},
      {"memfd that cannot be sealed", [&] { return MemoryFile(room, 0, MFD_CLOEXEC); }},
      {"memfd sealed against writes",
       [&] { return MemoryFile(room, F_SEAL_SHRINK | F_SEAL_WRITE); }},
      {"memfd too small for a header", [&] { return MemoryFile(kControl + 11, F_SEAL_SHRINK); }},
      {"memfd larger than the limit",
       [&] { return MemoryFile(kControl + CSharedFrameBuffer::kMaxMapping + 1, F_SEAL_SHRINK); }},
      {"memfd sealed but never initialised", [&] { return MemoryFile(room, F_SEAL_SHRINK); }},
      {"regular file",
       [&] {
         halv::UniqueFd fd(
             open((dir.path() / "block").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
         EXPECT_EQ(ftruncate(fd.get(), static_cast<off_t>(room)), 0);
         return fd;
       }},
      {"character device", [] { return halv::UniqueFd(open("/dev/zero", O_RDWR | O_CLOEXEC)); }},
  };
  CSharedFrameBuffer station, server;
  ASSERT_EQ(station.Create(0), 1);
  ASSERT_EQ(station.Write(Filled(8, 7), 1, 1), 8u);
  // The server starts with a good buffer holding eight bytes, so the loop can show that a failed
  // Adopt does not replace or close it.
  ASSERT_EQ(HandOver(station, server), 1);
  for (const Case& c : cases) {
    halv::UniqueFd fd = c.make();
    ASSERT_TRUE(fd.valid()) << c.what;
    // This one file passes the outer check of kind, size and seals, and only Adopt turns it down,
    // on its control page. The flag is found by the case's text, so renaming the case means
    // changing this string too.
    const bool initialised = std::string_view(c.what) == "memfd sealed but never initialised";
    EXPECT_NE(halv::shm::CheckHandedOverFile(fd.get()).refused.empty(), !initialised) << c.what;
    EXPECT_EQ(server.Adopt(std::move(fd)), 0) << c.what;
    EXPECT_EQ(server.ErrorText(), "Cannot open buffer!") << c.what;
    EXPECT_EQ(server.Read(), 8u) << c.what << ": the buffer held before stays";
  }
  const auto passed = halv::shm::CheckHandedOverFile(station.ShareDescriptor().get());
  EXPECT_EQ(passed.refused, "");
  EXPECT_EQ(passed.size, CSharedFrameBuffer::kControlSize + station.MappingSize());
}

// Frame `seq`: every byte is seq's low byte, the stamps are (seq, 7 * seq) and the length varies.
size_t FrameLength(uint32_t seq) { return 4096 + (seq % 7) * 30011; }

// Runs in the child and gives each broken rule its own exit code, so the number the parent sees
// names the check that failed.
int ReadFramesUntil(halv::UniqueFd file, uint32_t last, const Pipe& ready) {
  CSharedFrameBuffer server;
  if (server.Adopt(std::move(file)) != 1) return 10;
  ready.Signal();
  Bytes dest(FrameLength(6));
  uint32_t seen = 0;
  // Shorter than the 60 seconds Reap allows, so a stalled reader ends with 11 instead of being
  // killed and reported as -1.
  const auto end = Clock::now() + 50s;
  while (seen < last) {
    if (Clock::now() > end) return 11;
    uint32_t s1 = 0, s2 = 0;
    const uint32_t n = server.Read(dest, &s1, &s2, CSharedFrameBuffer::kFrameWait);
    // Zero is no failure here: no frame may have been written yet, or the wait may have run out.
    // The deadline bounds the retries.
    if (n == 0) continue;
    // Equal stamps are allowed because a fast reader meets the same frame again, and gaps are
    // allowed because the writer does not wait for it. The loop still ends, since the last frame
    // stays in the block.
    if (s1 < seen || s1 > last) return 12;  // stamps went backwards or are foreign
    if (s2 != 7 * s1) return 13;            // stamps of two frames mixed
    if (n != FrameLength(s1)) return 14;
    // The fill byte repeats after 256 frames and the length after 7, so together they repeat only
    // after 1792, more than the thousand frames sent.
    const auto value = static_cast<uint8_t>(s1);
    if (!std::all_of(dest.begin(), dest.begin() + n, [value](uint8_t b) { return b == value; }))
      return 15;  // a torn frame
    seen = s1;
  }
  return 0;
}

TEST_F(SharedFrameBufferTest, AThousandFramesCrossToAnotherProcessWhole) {
  CSharedFrameBuffer station;
  ASSERT_EQ(station.Create(FrameLength(6)), 1);
  Pipe ready;
  pid_t reader = Spawn([&] { return ReadFramesUntil(station.ShareDescriptor(), 1000, ready); });
  // Writing starts only after the child has adopted the file, so frames really cross while both
  // sides are running.
  ASSERT_TRUE(ready.Await());
  uint32_t failures = 0;
  for (uint32_t seq = 1; seq <= 1000; ++seq) {
    const Bytes frame = Filled(FrameLength(seq), static_cast<uint8_t>(seq));
    // Failures are counted, not asserted, so that the loop always finishes and the child is
    // reaped.
    if (station.Write(frame, seq, 7 * seq) != frame.size()) ++failures;
  }
  EXPECT_EQ(failures, 0u);
  EXPECT_EQ(Reap(reader), 0);
}

TEST_F(SharedFrameBufferTest, ThreadsOfOneReaderStayWholeWhileTheFileGrows) {
  CSharedFrameBuffer station, server;
  ASSERT_EQ(station.Create(0), 1);
  ASSERT_EQ(HandOver(station, server), 1);
  constexpr uint32_t kFrames = 300;
  // The small frames fit the default mapping and the large ones do not, so the file has to grow
  // halfway through.
  const size_t small = 100000, large = 1500000;
  std::atomic<bool> done{false};
  std::atomic<int> faults{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      Bytes dest(large);
      while (!done) {
        uint32_t s1 = 0;
        // All four threads share one reader object, so a remap started by one must not pull the
        // memory from under another. The short wait lets a thread notice soon that writing is
        // done.
        const uint32_t n = server.Read(dest, &s1, nullptr, 100ms);
        if (n == 0) continue;
        // The stamp tells which length to expect: frames 1 to 150 are small, 151 to 300 large. A
        // stamp from one frame with the length of another counts as a fault.
        const size_t want = s1 > kFrames / 2 ? large : small;
        const auto value = static_cast<uint8_t>(s1);
        if (n != want ||
            !std::all_of(dest.begin(), dest.begin() + n, [value](uint8_t b) { return b == value; }))
          ++faults;
      }
    });
  }
  for (uint32_t seq = 1; seq <= kFrames; ++seq) {
    // Write does not grow the file, so Create must come before the first large frame, number 151.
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
pid_t HoldLockInChild(const CSharedFrameBuffer& station, const Pipe& held, const Pipe* release) {
  return Spawn([&] {
    CSharedFrameBuffer holder;
    if (HandOver(station, holder) != 1) return 5;
    // ReadIf runs the callback with the shared mutex held, so blocking inside it keeps the lock.
    // Signalling from there means that, once the parent's Await returns, the lock is certainly
    // taken.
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
  CSharedFrameBuffer station;
  ASSERT_EQ(station.Create(0), 1);
  ASSERT_EQ(station.Write(Filled(8, 1), 1, 1), 8u);
  Pipe held, release;
  pid_t holder = HoldLockInChild(station, held, &release);
  ASSERT_TRUE(held.Await());

  for (int op = 0; op < 2; ++op) {
    const auto start = Clock::now();
    const uint32_t got = op == 0 ? station.Write(Filled(8, 2), 2, 2, 150ms)
                                 : station.Read({}, nullptr, nullptr, 150ms);
    const auto took = Clock::now() - start;
    EXPECT_EQ(got, 0u) << op;
    // The lower bound leaves 10 ms for timer rounding. The upper one catches a call that ignores
    // its wait, as the holder could keep the lock for up to 30 seconds.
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
    CSharedFrameBuffer station, server;
    ASSERT_EQ(station.Create(0), 1);
    ASSERT_EQ(HandOver(station, server), 1);
    ASSERT_EQ(station.Write(Filled(8, 1), 1, 1), 8u);
    Pipe held;
    // Without a release pipe the child pauses inside the callback for ever, so SIGKILL is what
    // ends it and no unlock code runs. Awaiting the signal first ensures that it dies as the owner
    // of the lock.
    pid_t holder = HoldLockInChild(station, held, nullptr);
    ASSERT_TRUE(held.Await());
    kill(holder, SIGKILL);
    EXPECT_EQ(Reap(holder), -1);

    const auto start = Clock::now();
    switch (next) {
      case Next::kWrite:
        // The first caller after the death takes the lock over but reports 0, as the block may be
        // half written; the following write works normally.
        EXPECT_EQ(station.Write(Filled(8, 2), 2, 2), 0u) << "the call meeting the dead holder";
        EXPECT_EQ(station.Write(Filled(8, 3), 3, 3), 8u);
        break;
      case Next::kRead:
        // The first Read meets the dead holder. The second finds a working lock but an emptied
        // block, so the 0 lasts until something new is written.
        EXPECT_EQ(server.Read(), 0u);
        EXPECT_EQ(server.Read(), 0u) << "a block the dead holder may have torn is dropped";
        EXPECT_EQ(station.Write(Filled(8, 3), 3, 3), 8u);
        break;
      case Next::kNewStation: {
        // The server keeps the old file until the restarted station hands over its own.
        station.Close();
        EXPECT_TRUE(server.IsOpen());
        CSharedFrameBuffer restarted;
        // A new buffer means a new file with its own mutex, so its first Write succeeds at once.
        // The hand-over then replaces the file whose lock died with its holder.
        EXPECT_EQ(restarted.Create(0), 1);
        EXPECT_EQ(restarted.Write(Filled(8, 3), 3, 3), 8u);
        EXPECT_EQ(HandOver(restarted, server), 1);
        break;
      }
    }
    EXPECT_LT(Clock::now() - start, 2s);
    uint32_t s1 = 0;
    // Each branch ends with a successful write stamped 3, so one check serves all three and shows
    // that the server sees the newest block.
    EXPECT_EQ(server.Read({}, &s1), 8u);
    EXPECT_EQ(s1, 3u);
  }
}

}  // namespace
