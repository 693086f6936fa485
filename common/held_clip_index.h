// The index a clip keeps when its writer found no room for 'idx1' (a full disk): the writer hands
// the entries back with the closed clip (AviWriter::TakeUnwrittenIndex, ClipResult), and the clip
// is finished later, once recycling has freed space, with the index it would have had
// (AppendClipIndex), rather than rebuilt from a scan at the next start.
#pragma once

#include <span>
#include <string>

#include "common/avi_writer.h"

namespace halv {

// Whether an errno means the storage has no room left (a full disk or an exhausted quota).
bool IsNoSpaceError(int error);

// Appends 'idx1' to a clip that ends with its 'movi' list and no index: the entries, the RIFF
// size, and the main header's has-index flag. Every entry must lie inside 'movi'. 1, or 0 with
// the file as it was (a disk still full, a clip that is not what the writer left).
int AppendClipIndex(const std::string& path, std::span<const AviIndexEntry> entries);

}  // namespace halv
