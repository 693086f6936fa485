// CEventLog: the station's user-visible history (operations, motion events, settings changes,
// remote connections) in the ring file Log.Dat of the data folder, with its [Log] settings. New
// records overwrite the oldest once the ring is full; a read pass yields the records oldest first.
//
// Safe from any thread: one re-entrant lock guards every access to the file, and a read pass
// holds it from BeginRead to EndRead (on the thread that began it), so writers wait for the pass
// instead of tearing what it reads. Failures return 0 and leave their reason in ErrorText();
// nothing is shown from here.
#pragma once

#include <atomic>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"
#include "station/core/log_record.h"

class CLanguage;

class CEventLog {
 public:
  static constexpr int kDefaultMaxOfLogs = 100;
  static constexpr int kMinMaxOfLogs = 100;
  static constexpr int kMaxMaxOfLogs = 1000;

  // Where record times come from; tests pass a fixed clock.
  using Clock = std::function<std::time_t()>;

  explicit CEventLog(Clock clock = {});
  virtual ~CEventLog();
  CEventLog(const CEventLog&) = delete;
  CEventLog& operator=(const CEventLog&) = delete;

  // The language file whose texts the error reasons are taken from; the built-in table without
  // one. The language must outlive the log.
  void SetLanguage(const CLanguage* language) { language_ = language; }

  // Reads [Log] from the settings file (values out of range take their defaults) and opens
  // folder/Log.Dat, creating an empty ring when it is missing. A file too short to hold its header
  // is deleted and the log stays off for this run (0). A file sized for another ring, whose
  // newest-slot header is out of range, or with slots that are neither empty nor records, is
  // rewritten for the current ring keeping its newest records (and only records); when that rewrite
  // fails (a full disk) the old file is left alone, the log is off for this run and the reason is
  // in ErrorText() (0). 1 when the log is usable.
  int Open(const std::filesystem::path& settings_path, const std::filesystem::path& data_folder);

  // Appends a record (the text cut to 259 bytes on a character boundary). Motion events and
  // remote connections are dropped unless their flags are set; that still counts as success (1).
  // 0 when the log is off or the file cannot be written; a file deleted meanwhile is not
  // re-created.
  int Write(int type, std::string_view text);

  // A read pass, oldest first. BeginRead returns 1 with the lock held until EndRead (call both on
  // one thread); 0 when the log is off, the file cannot be read, or a pass is already under way.
  int BeginRead();
  // The next slot in ring order, empty ones included; 0 after a whole ring or on a short read.
  int ReadRaw(LogRecord& record);
  // The next non-empty record; 0 at the end.
  int ReadNext(LogRecord& record);
  // Ends the pass and releases the lock; nothing when no pass is under way.
  void EndRead();

  // Non-empty records (a whole read pass); 0 when the log cannot be read.
  int CountRecords();

  // Rewrites the ring for `new_count` slots (100..1000), keeping the newest records in slots 0..,
  // and makes it the ring size. The new ring is written beside the old as Log.Dat1 and renamed
  // over it, all under the lock, so no write can fall between the copy and the replacement. 1 when
  // done (or nothing to do); 0 leaves the old file and size in force.
  int Resize(int old_count, int new_count);

  // What the log viewer hands back when it closes: the two flags, and a ring size that is applied
  // by Resize when it differs from the current one.
  void ApplyViewerChoice(int count_in_motion_events, int count_in_remote_connections,
                         int max_of_logs);

  // Writes [Log] nMaxOfLogs, fCountInMotionEvents, fCountInRemoteConnections; 1/0.
  int SaveSettings(const std::filesystem::path& settings_path) const;

  std::string ErrorText() const;
  std::filesystem::path LogPath() const;
  int MaxOfLogs() const;
  int IsDisabled() const { return disabled_.load(); }
  int CountInMotionEvents() const { return count_in_motion_events_.load(); }
  int CountInRemoteConnections() const { return count_in_remote_connections_.load(); }
  void SetCountInMotionEvents(int on) { count_in_motion_events_.store(on ? 1 : 0); }
  void SetCountInRemoteConnections(int on) { count_in_remote_connections_.store(on ? 1 : 0); }

 private:
  int CreateEmptyLocked();
  bool RepairLocked(int fd, int32_t header, uint64_t file_bytes);
  bool ReplaceLocked(std::span<const uint8_t> bytes);
  int ReadSlot(halv::LogSlot& slot);
  void SetErrnoText(int err);
  void SetLookedUpError(std::string_view key, int id);

  Clock clock_;
  std::atomic<const CLanguage*> language_{nullptr};
  mutable std::recursive_mutex mutex_;
  // Guarded by mutex_.
  int max_of_logs_ = kDefaultMaxOfLogs;
  std::string error_text_;
  std::filesystem::path log_path_;
  // Read pass, guarded by mutex_.
  halv::UniqueFd reader_;
  bool reading_ = false;
  int ring_ = 0;  // the ring size the pass began with
  int next_slot_ = -1;
  int slots_read_ = 0;

  std::atomic<int> count_in_motion_events_{0};
  std::atomic<int> count_in_remote_connections_{0};
  std::atomic<int> disabled_{0};
};
