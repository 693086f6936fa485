// A small RIFF layer over a file descriptor: descend into, create and ascend chunks the way the
// classic multimedia file functions do. Creating a chunk writes a provisional size; ascending a
// created chunk writes its real size and the pad byte an odd chunk needs. Descending validates
// every size it reads against the enclosing chunk and the file, so hostile files are never
// over-read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace halv {

constexpr uint32_t FourCC(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24);
}

inline constexpr uint32_t kFccRiff = FourCC("RIFF");
inline constexpr uint32_t kFccList = FourCC("LIST");

// RIFF sizes are 32-bit: no chunk ends beyond this offset.
inline constexpr uint64_t kRiffMaxOffset = 0xFFFFFFFFull;

struct RiffChunk {
  uint32_t ckid = 0;
  uint32_t cksize = 0;
  uint32_t fccType = 0;     // form or list type of a RIFF or LIST chunk
  uint64_t dataOffset = 0;  // first byte after the size field (the type of a RIFF or LIST)
  bool dirty = false;       // created here: Ascend writes the real size

  uint64_t DataEnd() const { return dataOffset + cksize; }
  uint64_t PaddedEnd() const { return dataOffset + cksize + (cksize & 1u); }
};

// Descend search flags; CreateChunk takes the RIFF and LIST ones to write a form or a list.
enum RiffFlag : unsigned {
  kRiffFindChunk = 0x10,  // a chunk with ck.ckid
  kRiffFindRiff = 0x20,   // a RIFF chunk with form type ck.fccType
  kRiffFindList = 0x40,   // a LIST chunk with list type ck.fccType
  kRiffCreateRiff = kRiffFindRiff,
  kRiffCreateList = kRiffFindList,
};

enum class RiffMode { kRead, kReadWrite, kCreateNew };

class RiffFile {
 public:
  // kCreateNew refuses to replace an existing file, so no clip is ever overwritten.
  static std::optional<RiffFile> Open(const std::string& path, RiffMode mode);
  explicit RiffFile(UniqueFd fd) : fd_(std::move(fd)) {}

  // Reads up to out.size() bytes at the current position; the count read, or -1 on an error.
  int64_t Read(std::span<uint8_t> out);
  // Writes all bytes at the current position; 1 or 0 (a full disk included).
  int Write(std::span<const uint8_t> bytes);
  // Moves the position (SEEK_SET/SEEK_CUR/SEEK_END); the new position, or -1.
  int64_t Seek(int64_t offset, int whence);
  uint64_t Tell() const { return pos_; }
  // The file's length now, or -1.
  int64_t FileSize() const;

  // Reads the chunk header at the current position, or searches from there for the chunk the
  // flags ask for, within `parent` (or the file). On success the position is the chunk's data
  // (after the type of a RIFF or LIST) and ck is filled; 1. A chunk whose size reaches past its
  // parent or the file ends the search with 0.
  int Descend(RiffChunk& ck, const RiffChunk* parent, unsigned flags);
  // Leaves a chunk: a created one gets its size and pad byte written. The position becomes the
  // chunk's padded end. 1 or 0.
  int Ascend(RiffChunk& ck);
  // Writes a chunk header at the current position: ck.ckid (or RIFF/LIST with ck.fccType) and
  // ck.cksize as a provisional size. The position becomes the chunk's data. 1 or 0.
  int CreateChunk(RiffChunk& ck, unsigned flags);

  // Cuts the file at `length`; 1 or 0.
  int Truncate(uint64_t length);
  // Pushes written data to the disk; 1 or 0.
  int Sync();
  // Closes and reports whether the close succeeded.
  bool Close() { return fd_.Close(); }
  bool IsOpen() const { return fd_.valid(); }

 private:
  int ReadAt(uint64_t offset, std::span<uint8_t> out) const;  // 1 only when all bytes were read
  int WriteAt(uint64_t offset, std::span<const uint8_t> bytes);

  UniqueFd fd_;
  uint64_t pos_ = 0;
};

}  // namespace halv
