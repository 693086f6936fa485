// Finishing a recorded clip: its final name, the header fix and trailer, and its entry for the
// record index; the end time to use when the clock was set back; and, at start-up, the recovery
// of a clip a crash left unfinished (headers not final, no index, provisional name).
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "common/record_event.h"

class CLanguage;

namespace halv {

class RiffFile;

// What the record index keeps of a finished clip.
struct ClipIndexEntry {
  std::string path;
  bool event = false;
  uint32_t start = 0;  // time_t seconds
  uint32_t end = 0;
  uint64_t size = 0;  // bytes
};
// Adds a finished clip to the record index (and saves it).
using AddClipToIndex = std::function<void(const ClipIndexEntry&)>;

// The recording state the finishing reads and changes (the capture manager owns it).
struct ClipState {
  bool event_only = false;   // event-only recording: a clip without an event is not kept
  bool holds_event = false;  // the clip being finished holds a motion event
  CRecordEventList events;   // its events; emptied by every finish
};

// The clip's final path (start, end, event flag in its name), renamed only when the old file is
// there (one retry after 100 ms) and no file has the new name. The old path when the rename
// failed (logged "Fail on renaming record file!") or the path has no clip name.
std::string RenameRecordFile(const std::string& path, time_t start, time_t end, bool event);

// Finishes a clip whose writer is closed: name, header fix, trailer, index entry. A clip with
// start 0 or start == end stays untouched and unindexed; in event-only mode a clip without an
// event is deleted. Always 1.
int FinishRecordFile(const std::string& path, time_t start, time_t end, bool clear,
                     ClipState& state, const AddClipToIndex& add_to_index,
                     const CLanguage* language);

// `now`, or, when the clock reads earlier than start (it was set back during the clip), start +
// the duration the clip's headers give (start + 5 without one).
time_t GetRecordEndTime(const std::string& path, time_t start, time_t now,
                        const CLanguage* language);

// Tells from a picture's first bytes whether it decodes alone.
using KeyPictureTest = std::function<bool(std::span<const uint8_t> head)>;

enum class RecoveryResult {
  kNotNeeded,  // not an unfinished clip of ours (or already finished)
  kRecovered,  // rebuilt where needed, trailer appended, renamed and indexed
  kRemoved,    // it held no picture: nothing recorded, file removed
  kKept,       // damaged beyond repair or timeless: left untouched
};

// Recovers one clip under a provisional name: scans its 'movi' data (every chunk size checked;
// a torn last chunk is cut off), rebuilds the index and the headers, appends the trailer (no
// events: they were lost with the process), gives it the final name with the file's last write
// time as its end, and adds it to the index. Without `is_key`, only the first picture is marked
// as a key picture.
RecoveryResult RecoverUnfinishedClip(const std::string& path, const AddClipToIndex& add_to_index,
                                     const KeyPictureTest& is_key, const CLanguage* language);

// The start of a clip a crash left under its provisional name: the day folder's date
// ("%Y-%m-%d") with the time of day `start_seconds` from the name; when the folder does not tell
// the day, the day of the last write (a day earlier when that would lie ahead of the write).
std::optional<time_t> ClipStartAfterCrash(const std::filesystem::path& path, int start_seconds,
                                          time_t last_write);

// The repair inside the recovery, on an open clip: scans 'movi', cuts a torn tail, writes the
// index and the sizes, and sets the headers for `seconds`. 1 (with *frames the pictures found;
// nothing is changed when there are none) or 0 when the clip cannot be repaired.
int RebuildUnfinishedAvi(RiffFile& file, const KeyPictureTest& is_key, int64_t seconds,
                         uint32_t* frames);

// Runs RecoverUnfinishedClip on every provisional clip in the day folders ("%Y-%m-%d") of the
// storage folder. The number of clips recovered.
int RecoverUnfinishedClips(const std::string& storage_folder, const AddClipToIndex& add_to_index,
                           const KeyPictureTest& is_key, const CLanguage* language);

}  // namespace halv
