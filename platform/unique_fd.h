// An owned file descriptor, closed when it goes out of scope, and the read/write loops that every
// user of raw descriptors needs (short transfers and EINTR handled once, here).
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace halv {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int release() { return std::exchange(fd_, -1); }
  // Closes now and reports the result: a failed close can mean written data was lost.
  bool Close() {
    int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_ = -1;
};

// Writes all of `bytes`; false on any error (a full disk included).
bool WriteAll(int fd, std::span<const uint8_t> bytes);
inline bool WriteAll(int fd, std::string_view bytes) {
  return WriteAll(fd, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Reads up to `out.size()` bytes from the current offset; fewer only at the end of the file or on
// an error.
size_t ReadUpTo(int fd, std::span<uint8_t> out);

// The same at a file offset (pread/pwrite), leaving the descriptor's own offset alone.
bool WriteAllAt(int fd, std::span<const uint8_t> bytes, uint64_t offset);
size_t ReadUpToAt(int fd, std::span<uint8_t> out, uint64_t offset);

}  // namespace halv
