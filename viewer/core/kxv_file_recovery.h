// Finishing the viewer's clips that a crash left under their provisional name ("kx" + the time of
// opening twice + flag + ".avi", with headers but without 'idx1', trailer or final sizes). The
// viewer runs this at start for every provisional clip of its storage folder, then adds the
// finished ones to its record index.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halv {

enum class ViewerClipRecovery {
  kNotNeeded,  // not a provisional viewer clip, or one already finished (only its rename failed)
  kFinished,   // finished in the viewer's form and renamed (or kept in place when refused)
  kRemoved,    // it held no whole picture: nothing recorded, file removed
  kKept,       // not a viewer clip or not repairable: left as it was
};

struct ViewerClipRecoveryResult {
  ViewerClipRecovery result = ViewerClipRecovery::kNotNeeded;
  std::string path;  // where the clip lies now
  bool event = false;
  uint32_t start = 0;  // time_t seconds, as written into the trailer
  uint32_t end = 0;
  uint32_t pictures = 0;
  uint64_t size = 0;  // bytes of the finished file
};

// A clip name whose start equals its end, with either flag: how every viewer clip is named while
// it is written (a finished one-second clip looks the same; FinishViewerClipAfterCrash tells them
// apart by the trailer).
bool IsProvisionalViewerClipName(std::string_view name);

// Finishes one clip left by a crash: walks 'movi' as far as whole '00dc' chunks go (every size
// checked against the file and the 2 GiB limit), cuts a torn last chunk, writes 'idx1' (key flags
// from the pictures' headers), the viewer's trailer LIST 'HALV' / 'LENG', the 'movi' and RIFF
// sizes and the headers' values, then renames it to its final name without replacing a file.
// Start: the day folder's date ("%Y-%m-%d") with the time in the name; end: the file's last write
// time (the start when that lies before it).
ViewerClipRecoveryResult FinishViewerClipAfterCrash(const std::string& path);

// The provisional viewer clips in the day folders ("%Y-%m-%d") of `storage_folder`, sorted.
std::vector<std::string> FindProvisionalViewerClips(const std::string& storage_folder);

}  // namespace halv
