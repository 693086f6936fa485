/*
 * Walks and builds nested RIFF chunks over one descriptor, with the position held in pos_ instead
 * of the kernel's file offset. Descend finds a chunk from pos_ onwards and Ascend steps past it;
 * when writing, CreateChunk puts down a header, Write adds the data and Ascend fills in the real
 * size. Nested chunks have to be ascended innermost first, because a written chunk's size is taken
 * from pos_ at that moment.
 */
#include "common/riff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "common/byte_order.h"

namespace halv {

std::optional<RiffFile> RiffFile::Open(const std::string& path, RiffMode mode) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case RiffMode::kRead:
      flags |= O_RDONLY;
      break;
    case RiffMode::kReadWrite:
      flags |= O_RDWR;
      break;
    case RiffMode::kCreateNew:
      // O_EXCL makes the open fail when the path already exists, so an existing file is never
      // overwritten.
      flags |= O_RDWR | O_CREAT | O_EXCL;
      break;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0600);  // a new clip is private
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  // Opening a directory read-only succeeds, so the kind is checked on the descriptor itself.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  return RiffFile(UniqueFd(fd));
}

int RiffFile::ReadAt(uint64_t offset, std::span<uint8_t> out) const {
  return halv::ReadUpToAt(fd_.get(), out, offset) == out.size() ? 1 : 0;
}

int RiffFile::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
  // The room is found by subtraction, as offset + size could wrap around.
  if (offset > kRiffMaxOffset || bytes.size() > kRiffMaxOffset - offset) return 0;
  return halv::WriteAllAt(fd_.get(), bytes, offset) ? 1 : 0;
}

// A result shorter than `out` means the end of the file; on an error pos_ stays put even if some
// bytes had arrived.
int64_t RiffFile::Read(std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n =
        ::pread(fd_.get(), out.data() + done, out.size() - done, static_cast<off_t>(pos_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  pos_ += done;
  return static_cast<int64_t>(done);
}

int RiffFile::Write(std::span<const uint8_t> bytes) {
  if (!WriteAt(pos_, bytes)) return 0;
  pos_ += bytes.size();
  return 1;
}

int64_t RiffFile::FileSize() const {
  struct stat st {};
  if (!fd_.valid() || ::fstat(fd_.get(), &st) != 0) return -1;
  return st.st_size;
}

int64_t RiffFile::Seek(int64_t offset, int whence) {
  int64_t base = 0;
  if (whence == SEEK_CUR) {
    base = static_cast<int64_t>(pos_);
  } else if (whence == SEEK_END) {
    base = FileSize();
    if (base < 0) return -1;
  } else if (whence != SEEK_SET) {
    return -1;
  }
  if ((offset < 0 && base < -offset) || (offset > 0 && offset > INT64_MAX - base)) return -1;
  pos_ = static_cast<uint64_t>(base + offset);
  return static_cast<int64_t>(pos_);
}

int RiffFile::Descend(RiffChunk& ck, const RiffChunk* parent, unsigned flags) {
  const int64_t file_size = FileSize();
  if (file_size < 0) return 0;
  uint64_t limit = static_cast<uint64_t>(file_size);
  // A cut-off file can end before its parent chunk claims to, so the smaller end counts.
  if (parent) limit = std::min(limit, parent->DataEnd());

  uint64_t at = pos_;
  // Every step moves on by at least 8 bytes and the limit is finite, so the search ends.
  while (at <= limit && limit - at >= 8) {
    std::array<uint8_t, 12> head{};
    if (!ReadAt(at, std::span(head).first(8))) return 0;
    RiffChunk found;
    found.ckid = GetU32(head.data());
    found.cksize = GetU32(head.data() + 4);
    found.dataOffset = at + 8;
    const bool container = found.ckid == kFccRiff || found.ckid == kFccList;
    if (found.cksize > limit - found.dataOffset)
      return 0;  // claims more than its container or the file holds
    if (container) {
      if (found.cksize < 4 || !ReadAt(found.dataOffset, std::span(head).subspan(8, 4))) return 0;
      found.fccType = GetU32(head.data() + 8);
    }

    // Without a find flag the first chunk at pos_ matches, whatever it is.
    bool match = true;
    if (flags & kRiffFindChunk)
      match = found.ckid == ck.ckid;
    else if (flags & kRiffFindRiff)
      match = found.ckid == kFccRiff && found.fccType == ck.fccType;
    else if (flags & kRiffFindList)
      match = found.ckid == kFccList && found.fccType == ck.fccType;

    if (match) {
      ck = found;
      // For a RIFF or LIST, skipping the 4-byte type leaves pos_ at the first child, ready for the
      // next Descend.
      pos_ = found.dataOffset + (container ? 4 : 0);
      return 1;
    }
    at = found.PaddedEnd();
  }
  return 0;
}

int RiffFile::Ascend(RiffChunk& ck) {
  if (ck.dirty) {
    if (pos_ < ck.dataOffset || pos_ - ck.dataOffset > kRiffMaxOffset) return 0;
    // Data from 108 to pos_ 113 gives size 5: a zero goes to 113, the size field at 104 gets 5
    // without the pad, and pos_ moves on to 114.
    const uint64_t size = pos_ - ck.dataOffset;
    if (size & 1u) {
      const uint8_t pad = 0;
      if (!WriteAt(pos_, std::span(&pad, 1))) return 0;
    }
    std::array<uint8_t, 4> field{};
    PutU32(field.data(), static_cast<uint32_t>(size));
    if (!WriteAt(ck.dataOffset - 4, field)) return 0;
    ck.cksize = static_cast<uint32_t>(size);
    // Cleared last, so that an Ascend whose write failed can be repeated.
    ck.dirty = false;
  }
  pos_ = ck.PaddedEnd();
  return 1;
}

int RiffFile::CreateChunk(RiffChunk& ck, unsigned flags) {
  std::array<uint8_t, 12> head{};
  size_t n = 8;
  if (flags & kRiffCreateRiff)
    ck.ckid = kFccRiff;
  else if (flags & kRiffCreateList)
    ck.ckid = kFccList;
  const bool container = ck.ckid == kFccRiff || ck.ckid == kFccList;
  PutU32(head.data(), ck.ckid);
  PutU32(head.data() + 4, ck.cksize);
  if (container) {
    PutU32(head.data() + 8, ck.fccType);
    n = 12;
  }
  const uint64_t at = pos_;
  if (!Write(std::span(head).first(n))) {
    pos_ = at;
    return 0;
  }
  // Counted from right after the size field, so a container's size includes its 4-byte type.
  ck.dataOffset = at + 8;
  ck.dirty = true;
  return 1;
}

// pos_ is not moved, so after a cut it may lie beyond the new end.
int RiffFile::Truncate(uint64_t length) {
  int r;
  do {
    r = ::ftruncate(fd_.get(), static_cast<off_t>(length));
  } while (r != 0 && errno == EINTR);
  return r == 0 ? 1 : 0;
}

int RiffFile::Sync() { return ::fdatasync(fd_.get()) == 0 ? 1 : 0; }

}  // namespace halv
