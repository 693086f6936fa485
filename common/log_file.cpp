#include "common/log_file.h"

#include "platform/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <new>
#include <string>

namespace {

struct LogState {
  std::mutex lock;   // around every test of the state, every write and every rotation
  std::string path;  // empty: logging off
  bool enabled = false;
  int count = 0;  // lines in the current file
};

// The program-wide log state. It is never destroyed: threads that still log while the program
// shuts down (mail, web server) must never meet a destroyed lock.
LogState& State() {
  alignas(LogState) static unsigned char storage[sizeof(LogState)];
  static LogState* state = ::new (storage) LogState();
  return *state;
}

int CountPairs(const std::string& path) {
  halv::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return 0;
  char buffer[64 * 1024];
  int pairs = 0;
  bool lastWasCr = false;  // a pair may straddle two reads
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == '\n' && lastWasCr) ++pairs;
      lastWasCr = buffer[i] == '\r';
    }
  }
  return pairs;
}

void CreateEmpty(const std::string& path) {
  halv::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
}

// Rotation with the lock held. Renaming moves the lines to path + "1" (replacing an older copy) in
// one step, so no line is ever in neither file.
void RotateLocked(LogState& s) {
  if (s.path.empty()) return;
  std::string old = s.path + "1";
  ::rename(s.path.c_str(), old.c_str());
  CreateEmpty(s.path);
  s.count = 0;
}

// Appends `line` in one write, so it is written whole or not at all: a short write (a full disk)
// is cut back to where the line began, so the next line never continues a partial one.
bool AppendWholeLine(int fd, std::string_view line) {
  const off_t start = ::lseek(fd, 0, SEEK_END);
  if (start < 0) return false;
  ssize_t n;
  do {
    n = ::write(fd, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(line.size())) return true;
  if (n > 0) {
    int rc;
    do {
      rc = ::ftruncate(fd, start);
    } while (rc != 0 && errno == EINTR);
  }
  return false;
}

std::string Stamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[32] = "";
  if (localtime_r(&now, &local)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S - ", &local);
  return text;
}

}  // namespace

void CLogFile::Open(const std::filesystem::path& path) {
  LogState& s = State();
  std::lock_guard guard(s.lock);
  s.count = 0;
  s.enabled = false;
  s.path = path.string();
  if (s.path.empty()) return;
  {
    // Creates the file when it is missing; an existing one is kept as it is.
    halv::UniqueFd fd(::open(s.path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
  }
  s.count = CountPairs(s.path);
  if (s.count >= kMaxLines) RotateLocked(s);
}

void CLogFile::Enable(bool enable) {
  LogState& s = State();
  std::lock_guard guard(s.lock);
  s.enabled = enable;
}

void CLogFile::Write(std::string_view text) {
  LogState& s = State();
  std::lock_guard guard(s.lock);
  if (!s.enabled || s.path.empty()) return;
  std::string line = Stamp();
  line.append(text);
  line.append("\r\n");
  {
    // No O_CREAT: a log removed behind the program's back stays removed until the next rotation.
    halv::UniqueFd fd(::open(s.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (fd.valid() && AppendWholeLine(fd.get(), line)) ++s.count;
  }
  if (s.count >= kMaxLines) RotateLocked(s);
}

void CLogFile::Rotate() {
  LogState& s = State();
  std::lock_guard guard(s.lock);
  RotateLocked(s);
}

int CLogFile::CountLines() {
  LogState& s = State();
  std::lock_guard guard(s.lock);
  return s.path.empty() ? 0 : CountPairs(s.path);
}

void CLogFile::Close() {
  LogState& s = State();
  std::lock_guard guard(s.lock);
  s.count = 0;
  s.enabled = false;
  s.path.clear();
}
