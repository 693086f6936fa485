// Hostile bytes as a clip with a trailer: the reader must never read past the file or keep more
// events than the EVEN list holds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "common/clip_trailer.h"
#include "common/riff.h"
#include "platform/unique_fd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  halv::UniqueFd fd(::memfd_create("trailer", MFD_CLOEXEC));
  if (!fd.valid() || !halv::WriteAll(fd.get(), std::span(data, size))) return 0;
  halv::RiffFile file(std::move(fd));
  halv::ClipTrailer t;
  if (halv::ReadClipTrailer(file, t) && t.events.GetCount() * uint64_t{RecordEvent::kSize} > size)
    std::abort();
  uint32_t index = 0;
  uint32_t walked = 0;
  while (t.events.GetNext(&index)) ++walked;
  if (walked != t.events.GetCount()) std::abort();
  return 0;
}
