// Hostile bytes as an AVI clip: reading its headers, fixing them and walking its index must stay
// inside the file, a header fix must leave the file's length as it was, and the repair of a
// killed writer's clip must end in headers that count the pictures it found.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "common/avi_info.h"
#include "common/clip_finisher.h"
#include "common/riff.h"
#include "platform/unique_fd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  halv::UniqueFd fd(::memfd_create("avi", MFD_CLOEXEC));
  if (!fd.valid() || !halv::WriteAll(fd.get(), std::span(data, size))) return 0;
  halv::RiffFile file(std::move(fd));

  halv::AviHeaders h;
  if (halv::ReadAviHeaders(file, h) == halv::AviReadResult::kOk &&
      (h.main_offset + halv::AviMainHeader::kSize > size ||
       h.stream_offset + halv::AviStreamHeader::kSize > size))
    std::abort();
  halv::FixAviHeader(file, 300);
  if (file.FileSize() != static_cast<int64_t>(size)) std::abort();

  file.Seek(0, SEEK_SET);
  halv::RiffChunk avi, idx;
  avi.fccType = halv::kFccAvi;
  idx.ckid = halv::kFccIdx1;
  if (file.Descend(avi, nullptr, halv::kRiffFindRiff) &&
      file.Descend(idx, &avi, halv::kRiffFindChunk) && idx.DataEnd() > size)
    std::abort();

  uint32_t frames = 0;
  if (halv::RebuildUnfinishedAvi(file, {}, 60, &frames) && frames > 0) {
    if (halv::ReadAviHeaders(file, h) != halv::AviReadResult::kOk || h.main.dwTotalFrames != frames)
      std::abort();
  }
  return 0;
}
