/*
 * Completes a clip in place by adding an index after its last chunk. AppendClipIndex first only
 * reads: it checks the form header, walks the chunks and tests the entries, so a clip refused
 * there has not been written to. It then writes the index, the RIFF size and the header flag in
 * that order, and syncs and closes last.
 */
#include "common/held_clip_index.h"

#include <array>
#include <cerrno>
#include <cstdio>

#include "common/avi_info.h"
#include "common/byte_order.h"
#include "common/riff.h"

namespace halv {

bool IsNoSpaceError(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

int AppendClipIndex(const std::string& path, std::span<const AviIndexEntry> entries) {
  auto file = RiffFile::Open(path, RiffMode::kReadWrite);
  if (!file) return 0;
  const int64_t size = file->FileSize();
  std::array<uint8_t, 12> head{};
  if (size < 12 || file->Seek(0, SEEK_SET) != 0 || file->Read(head) != 12 ||
      GetU32(head.data()) != kFccRiff || GetU32(head.data() + 8) != kFccAvi)
    return 0;
  const auto file_size = static_cast<uint64_t>(size);
  const uint32_t form_size = GetU32(head.data() + 4);
  if (uint64_t{form_size} + 8 != file_size) return 0;  // something follows the form

  // The form's chunks, sizes checked: the last must be 'movi', and no index may be there.
  uint64_t at = 12, movi_data = 0, movi_end = 0;
  while (at < file_size) {
    if (at + 8 > file_size || file->Seek(static_cast<int64_t>(at), SEEK_SET) < 0 ||
        file->Read(head) < 8)
      return 0;
    const uint32_t ckid = GetU32(head.data());
    const uint64_t cksize = GetU32(head.data() + 4);
    if (ckid == kFccIdx1 || cksize > file_size - at - 8) return 0;
    // Chunks start on even offsets: a size of 5 takes 6 bytes after the 8-byte chunk header.
    const uint64_t end = at + 8 + cksize + (cksize & 1u);
    // The size test comes first because an empty last chunk yields just 8 bytes, leaving the
    // previous chunk's type in head + 8.
    if (ckid == kFccList && cksize >= 4 && GetU32(head.data() + 8) == kFccMovi) {
      movi_data = at + 8;
      movi_end = at + 8 + cksize;
    }
    at = end;
  }
  if (movi_data == 0 || movi_end != file_size) return 0;  // 'movi' must close the form
  const uint64_t movi_bytes = movi_end - movi_data;
  // Offsets count from the 'movi' type code, so the first chunk is at 4; with size 100 it needs
  // 112 bytes of list. The 64-bit sum cannot wrap.
  for (const AviIndexEntry& e : entries)
    if (e.offset < 4 || uint64_t{e.offset} + 8 + e.size > movi_bytes) return 0;

  // This only cuts off the appended bytes; failures after the size field was rewritten put
  // form_size back first.
  const auto restore = [&file, file_size] {
    file->Truncate(file_size);
    return 0;
  };
  if (file->Seek(static_cast<int64_t>(file_size), SEEK_SET) < 0 || !WriteAviIndex(*file, entries))
    return restore();
  const uint64_t new_size = file->Tell();
  std::array<uint8_t, 4> field{};
  PutU32(field.data(), static_cast<uint32_t>(new_size - 8));
  if (new_size - 8 > UINT32_MAX || file->Seek(4, SEEK_SET) != 4 || !file->Write(field))
    return restore();
  AviHeaders h;
  if (ReadAviHeaders(*file, h) != AviReadResult::kOk) {
    PutU32(field.data(), form_size);
    file->Seek(4, SEEK_SET);
    file->Write(field);
    return restore();
  }
  h.main.dwFlags |= kAvifHasIndex;
  if (file->Seek(static_cast<int64_t>(h.main_offset), SEEK_SET) < 0 ||
      !file->Write(h.main.Store())) {
    PutU32(field.data(), form_size);
    file->Seek(4, SEEK_SET);
    file->Write(field);
    return restore();
  }
  return file->Sync() && file->Close() ? 1 : 0;
}

}  // namespace halv
