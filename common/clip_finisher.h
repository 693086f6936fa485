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
// start == end whose pictures reach into a later second ends with its last picture; one that does
// not, or with start 0, stays untouched and unindexed; in event-only mode a clip without an event
// is deleted. The clip's event journal is removed in every case. Always 1.
int FinishRecordFile(const std::string& path, time_t start, time_t end, bool clear,
                     ClipState& state, const AddClipToIndex& add_to_index,
                     const CLanguage* language);

// `now`, or, when the clock reads earlier than start (it was set back during the clip), start +
// the duration the clip's headers give (start + 5 without one).
time_t GetRecordEndTime(const std::string& path, time_t start, time_t now,
                        const CLanguage* language);

// Tells from a picture's first bytes (up to 64) and its stream's handler FOURCC whether it decodes
// alone; none when it cannot tell (such a picture is a key picture only at the clip's start).
using KeyPictureTest =
    std::function<std::optional<bool>(uint32_t handler, std::span<const uint8_t> head)>;

// The station's key test for its recorded formats: the picture type of a QV01 picture (an I
// picture is a key picture), every picture of MJPG or uncompressed video; none for other formats.
std::optional<bool> RecordedPictureIsKey(uint32_t handler, std::span<const uint8_t> head);

enum class RecoveryResult {
  kNotNeeded,  // not an unfinished clip of ours (or already finished)
  kRecovered,  // rebuilt where needed, trailer appended, renamed and indexed
  kRemoved,    // it held no picture: nothing recorded, file removed
  kKept,       // damaged beyond repair or timeless: left untouched
};

// Recovers one clip under a provisional name: scans its 'movi' data (every chunk size checked;
// a torn last chunk is cut off), rebuilds the index (pictures flagged by `is_key`, sound chunks
// as the writer flags them) and the headers, appends the trailer with the events of the clip's
// event journal (ClipEventJournal; none without one), gives it the final name with its event
// flag and its end, and adds it to the index. The end is the file's last write time (the start
// plus the time to its last picture when that lies before the start). A clip that ends in the
// second it started (by the file's time when cut, by its pictures when its writer closed it) is
// left as it is, as FinishRecordFile leaves it. Without `is_key`, only the
// first picture is marked as a key picture. The journal is removed with a clip recovered or
// removed.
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
