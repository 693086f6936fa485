// Hostile bytes as a recorded clip, in either trailer form: the reader must never read past the
// file, never count more pictures or keep more events than the bytes can hold, and the times it
// derives must not overflow.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/unique_fd.h"
#include "playback/clip_facts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  halv::UniqueFd fd(::memfd_create("clip_facts", MFD_CLOEXEC));
  if (!fd.valid() || !halv::WriteAll(fd.get(), std::span(data, size))) return 0;
  // The reader takes a path, as the player hands it one.
  const std::string path = "/proc/self/fd/" + std::to_string(fd.get());
  halv::ClipFacts f;
  const int rc = halv::ReadClipFacts(path, f);
  if (rc == 1 && !f.is_avi) std::abort();
  // Every counted picture has at least a chunk header or an index entry of 8 bytes behind it,
  // unless the count is the main header's word.
  if (f.pictures_from != halv::ClipPictureCountSource::kMainHeader && f.pictures > size / 8)
    std::abort();
  if (f.events.GetCount() * uint64_t{RecordEvent::kSize} > size) std::abort();
  if (f.trailer != halv::ClipTrailerForm::kStation && f.events.GetCount() != 0) std::abort();
  if (f.PictureStartNs(f.pictures) < 0 || f.PictureStartNs(UINT64_MAX) < 0 || f.Duration100ns() < 0)
    std::abort();
  return 0;
}
