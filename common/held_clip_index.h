// Clips whose writer hit a write error: the error, and for a clip whose 'idx1' found no room on
// the disk, the index entries the writer kept in memory. The clip is then finished later, once
// recycling has freed space, with the index it would have had (AppendClipIndex), rather than
// rebuilt from a scan at the next start.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/avi_writer.h"

namespace halv {

struct ClipWriteFailure {
  int error = 0;  // errno of the failed write; 0 when unknown
  // The entries of an 'idx1' that could not be written; none when the clip got its index.
  std::optional<std::vector<AviIndexEntry>> index;
};

// Whether an errno means the storage has no room left (a full disk or an exhausted quota).
bool IsNoSpaceError(int error);

// Notes the error of a clip's failed write (the first one counts).
void NoteClipWriteError(const std::string& path, int error);
// Keeps the index entries of a clip closed without its 'idx1'.
void HoldClipIndex(const std::string& path, std::vector<AviIndexEntry> entries);
// What is kept about a clip, removed from the keeping; none when nothing went wrong.
std::optional<ClipWriteFailure> TakeClipWriteFailure(const std::string& path);

// Appends 'idx1' to a clip that ends with its 'movi' list and no index: the entries, the RIFF
// size, and the main header's has-index flag. Every entry must lie inside 'movi'. 1, or 0 with
// the file as it was (a disk still full, a clip that is not what the writer left).
int AppendClipIndex(const std::string& path, std::span<const AviIndexEntry> entries);

}  // namespace halv
