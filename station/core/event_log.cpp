#include "station/core/event_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "common/byte_order.h"
#include "common/language.h"
#include "common/log_file.h"
#include "common/string_table.h"
#include "platform/file_replace.h"
#include "platform/ini_file.h"
#include "platform/unique_fd.h"
#include "station/core/station_ports.h"

namespace {

using halv::kLogHeaderBytes;
using halv::kLogRecordBytes;
using halv::LogSlot;

constexpr std::string_view kSection = "Log";

// The newest-slot header; none when the file is too short to hold it.
std::optional<int32_t> ReadHeader(int fd) {
  uint8_t bytes[kLogHeaderBytes];
  if (halv::ReadUpToAt(fd, bytes, 0) != sizeof bytes) return std::nullopt;
  return halv::GetI32(bytes);
}

int RangedSetting(const halv::ini::IniDocument& ini, std::string_view key, int fallback, int low,
                  int high) {
  const int value = ini.GetInt(kSection, key, fallback);
  return value >= low && value <= high ? value : fallback;
}

// A whole Log.Dat of `slot_count` slots holding `oldest_first`; when they do not all fit, the
// newest ones are kept.
std::vector<uint8_t> BuildLogFile(const std::vector<LogSlot>& oldest_first, int slot_count) {
  std::vector<uint8_t> bytes(halv::LogFileBytes(static_cast<uint64_t>(slot_count)), 0);
  const size_t keep = std::min(oldest_first.size(), static_cast<size_t>(slot_count));
  const size_t skip = oldest_first.size() - keep;
  for (size_t i = 0; i < keep; ++i)
    std::copy(oldest_first[skip + i].begin(), oldest_first[skip + i].end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(halv::LogSlotOffset(i)));
  halv::PutI32(bytes.data(), static_cast<int32_t>(keep) - 1);
  return bytes;
}

// A slot of the ring that is neither empty nor a record; an unreadable one counts as damaged.
bool HasDamagedSlot(int fd, int slot_count) {
  for (int i = 0; i < slot_count; ++i) {
    LogSlot slot;
    if (halv::ReadUpToAt(fd, slot, halv::LogSlotOffset(static_cast<uint64_t>(i))) != slot.size())
      return true;
    if (halv::LogSlotTime(slot) != 0 && !halv::IsLogRecordSlot(slot)) return true;
  }
  return false;
}

std::filesystem::path SiblingWithSuffix(const std::filesystem::path& path,
                                        std::string_view suffix) {
  std::filesystem::path out = path;
  out += suffix;
  return out;
}

}  // namespace

CEventLog::CEventLog(Clock clock) : clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::time(nullptr); };
}

CEventLog::~CEventLog() {
  // A pass left open by its own thread still holds the lock; a locked mutex must not be destroyed.
  if (reading_) {
    reader_.reset();
    mutex_.unlock();
  }
}

int CEventLog::Open(const std::filesystem::path& settings_path,
                    const std::filesystem::path& data_folder) {
  std::lock_guard lock(mutex_);
  log_path_ = data_folder / "Log.Dat";
  disabled_.store(0);
  const auto ini = halv::ini::ReadProfile(settings_path);
  max_of_logs_ = RangedSetting(ini, "nMaxOfLogs", kDefaultMaxOfLogs, kMinMaxOfLogs, kMaxMaxOfLogs);
  count_in_motion_events_.store(RangedSetting(ini, "fCountInMotionEvents", 0, 0, 1));
  count_in_remote_connections_.store(RangedSetting(ini, "fCountInRemoteConnections", 0, 0, 1));

  halv::UniqueFd fd(::open(log_path_.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd.valid()) return CreateEmptyLocked();

  const auto header = ReadHeader(fd.get());
  if (!header) {
    SetLookedUpError("IDS_MSG_ERR_LOG_READ_COUNT", halv::ostravane::IDS_MSG_ERR_LOG_READ_COUNT);
    fd.reset();
    std::error_code ignored;
    std::filesystem::remove(log_path_, ignored);
    disabled_.store(1);
    return 0;
  }
  struct stat st {};
  const uint64_t size = ::fstat(fd.get(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  if (size != halv::LogFileBytes(static_cast<uint64_t>(max_of_logs_)) || *header < -1 ||
      *header >= max_of_logs_ || HasDamagedSlot(fd.get(), max_of_logs_)) {
    // A ring that could not be rewritten (a full disk) is not one the writes can trust.
    if (!RepairLocked(fd.get(), *header, size)) {
      disabled_.store(1);
      return 0;
    }
  }
  return 1;
}

int CEventLog::CreateEmptyLocked() {
  const auto bytes = BuildLogFile({}, max_of_logs_);
  halv::UniqueFd fd(::open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (fd.valid() && halv::WriteAll(fd.get(), bytes) && fd.Close()) return 1;
  SetErrnoText(errno);
  if (fd.valid() || std::filesystem::is_regular_file(log_path_)) {
    // A half-written ring would be read as damaged at the next start; leave none.
    fd.reset();
    ::unlink(log_path_.c_str());
  }
  disabled_.store(1);
  return 0;
}

// A file sized for another ring (the settings edited by hand), with a header outside its ring or
// with damaged slots: keep the records it holds and rewrite it for the current ring, damaged slots
// cleared. With a usable header the ring order is known; without one the records are put in time
// order. A trailing partial slot is ignored. False when the new ring could not be written (the
// old file is then left as it was).
bool CEventLog::RepairLocked(int fd, int32_t header, uint64_t file_bytes) {
  const uint64_t whole =
      file_bytes > kLogHeaderBytes ? (file_bytes - kLogHeaderBytes) / kLogRecordBytes : 0;
  // Only a ring the settings allow is worth reading; anything larger is damage.
  const int slot_count = static_cast<int>(std::min<uint64_t>(whole, kMaxMaxOfLogs));
  std::vector<LogSlot> stored;
  stored.reserve(static_cast<size_t>(slot_count));
  for (int i = 0; i < slot_count; ++i) {
    LogSlot slot;
    if (halv::ReadUpToAt(fd, slot, halv::LogSlotOffset(static_cast<uint64_t>(i))) != slot.size())
      break;
    stored.push_back(slot);
  }
  const int count = static_cast<int>(stored.size());
  // Only records are kept: a slot that is neither empty nor a record is damage and is cleared.
  long long damaged = 0;
  std::vector<std::optional<LogSlot>> records;
  records.reserve(stored.size());
  for (const LogSlot& slot : stored) {
    records.push_back(halv::SalvageLogSlot(slot));
    if (!records.back() && halv::LogSlotTime(slot) != 0) ++damaged;
  }
  std::vector<LogSlot> oldest_first;
  if (header >= -1 && header < count) {
    for (int k = 0; k < count; ++k) {
      const auto& record = records[static_cast<size_t>((header + 1 + k) % count)];
      if (record) oldest_first.push_back(*record);
    }
  } else {
    for (const auto& record : records)
      if (record) oldest_first.push_back(*record);
    std::stable_sort(oldest_first.begin(), oldest_first.end(),
                     [](const LogSlot& a, const LogSlot& b) {
                       return halv::LogSlotTime(a) < halv::LogSlotTime(b);
                     });
  }
  char line[240];
  std::snprintf(line, sizeof line,
                "The event log (%llu bytes, newest slot %d, %lld damaged slots) does not fit a "
                "ring of %d slots; rewriting it with %zu records.",
                static_cast<unsigned long long>(file_bytes), static_cast<int>(header), damaged,
                max_of_logs_, std::min(oldest_first.size(), static_cast<size_t>(max_of_logs_)));
  CLogFile::Write(line);
  if (ReplaceLocked(BuildLogFile(oldest_first, max_of_logs_))) return true;
  CLogFile::Write("The event log could not be rewritten: " + error_text_);
  return false;
}

// Writes the new ring as Log.Dat1 and renames it over Log.Dat: a crash leaves either file whole.
bool CEventLog::ReplaceLocked(std::span<const uint8_t> bytes) {
  const auto temp = SiblingWithSuffix(log_path_, "1");
  halv::UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.valid()) {
    SetErrnoText(errno);
    return false;
  }
  if (!halv::WriteAll(fd.get(), bytes) || ::fsync(fd.get()) != 0 || !fd.Close()) {
    SetErrnoText(errno);
    fd.reset();
    ::unlink(temp.c_str());
    return false;
  }
  if (::rename(temp.c_str(), log_path_.c_str()) != 0) {
    SetLookedUpError("IDS_MSG_ERR_LOG_DELETE", halv::ostravane::IDS_MSG_ERR_LOG_DELETE);
    ::unlink(temp.c_str());
    return false;
  }
  halv::SyncFolder(log_path_.parent_path());
  return true;
}

int CEventLog::Write(int type, std::string_view text) {
  if (disabled_.load()) return 0;
  if ((type == halv::LOG_EVENT && !count_in_motion_events_.load()) ||
      (type == halv::LOG_CONNECTION && !count_in_remote_connections_.load()))
    return 1;

  std::lock_guard lock(mutex_);
  if (disabled_.load()) return 0;
  halv::UniqueFd fd(::open(log_path_.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd.valid()) {
    SetErrnoText(errno);
    return 0;
  }
  const auto header = ReadHeader(fd.get());
  if (!header) {
    SetLookedUpError("IDS_MSG_ERR_LOG_READ_COUNT", halv::ostravane::IDS_MSG_ERR_LOG_READ_COUNT);
    return 0;
  }
  // A header outside the ring (the file changed behind our back) restarts at slot 0 rather than
  // writing outside the ring.
  const int32_t slot = (*header < 0 || *header >= max_of_logs_ - 1) ? 0 : *header + 1;
  const LogSlot record =
      halv::EncodeLogRecord(static_cast<int32_t>(clock_()), static_cast<int32_t>(type), text);
  // The record before the header: an interrupted write never leaves the header naming a slot
  // that does not hold the newest record.
  uint8_t new_header[kLogHeaderBytes];
  halv::PutI32(new_header, slot);
  if (!halv::WriteAllAt(fd.get(), record, halv::LogSlotOffset(static_cast<uint64_t>(slot))) ||
      !halv::WriteAllAt(fd.get(), new_header, 0)) {
    SetErrnoText(errno);
    return 0;
  }
  if (!fd.Close()) {
    SetErrnoText(errno);
    return 0;
  }
  return 1;
}

int CEventLog::BeginRead() {
  if (disabled_.load()) return 0;
  mutex_.lock();
  if (reading_ || disabled_.load()) {
    mutex_.unlock();
    return 0;
  }
  halv::UniqueFd fd(::open(log_path_.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    SetErrnoText(errno);
    mutex_.unlock();
    return 0;
  }
  const auto header = ReadHeader(fd.get());
  if (!header) {
    SetLookedUpError("IDS_MSG_ERR_LOG_READ_COUNT", halv::ostravane::IDS_MSG_ERR_LOG_READ_COUNT);
    fd.reset();
    mutex_.unlock();
    return 0;
  }
  reader_ = std::move(fd);
  ring_ = max_of_logs_;
  next_slot_ = (*header < -1 || *header >= ring_) ? 0 : *header + 1;
  slots_read_ = 0;
  reading_ = true;
  return 1;  // the lock stays held until EndRead
}

int CEventLog::ReadSlot(LogSlot& slot) {
  std::lock_guard lock(mutex_);
  if (!reading_ || slots_read_ >= ring_) return 0;
  if (next_slot_ >= ring_) next_slot_ = 0;
  if (halv::ReadUpToAt(reader_.get(), slot,
                       halv::LogSlotOffset(static_cast<uint64_t>(next_slot_))) != slot.size())
    return 0;
  ++next_slot_;
  ++slots_read_;
  return 1;
}

int CEventLog::ReadRaw(LogRecord& record) {
  LogSlot slot;
  if (!ReadSlot(slot)) return 0;
  record = halv::DecodeLogRecord(slot);
  return 1;
}

int CEventLog::ReadNext(LogRecord& record) {
  LogSlot slot;
  while (ReadSlot(slot)) {
    if (halv::LogSlotTime(slot) != 0) {
      record = halv::DecodeLogRecord(slot);
      return 1;
    }
  }
  return 0;
}

void CEventLog::EndRead() {
  std::lock_guard lock(mutex_);
  if (!reading_) return;
  reader_.reset();
  next_slot_ = -1;
  slots_read_ = 0;
  reading_ = false;
  mutex_.unlock();  // the hold BeginRead took
}

int CEventLog::CountRecords() {
  if (!BeginRead()) return 0;
  int count = 0;
  LogRecord record;
  while (ReadNext(record)) ++count;
  EndRead();
  return count;
}

int CEventLog::Resize(int old_count, int new_count) {
  if (old_count == new_count) return 1;
  if (new_count < kMinMaxOfLogs || new_count > kMaxMaxOfLogs) return 0;
  // Held from the copy to the replacement, so a write cannot land in the old file after its
  // records were copied.
  std::lock_guard lock(mutex_);
  if (!BeginRead()) return 0;
  std::vector<LogSlot> oldest_first;
  LogSlot slot;
  while (ReadSlot(slot))
    if (halv::LogSlotTime(slot) != 0) oldest_first.push_back(slot);
  EndRead();
  if (!ReplaceLocked(BuildLogFile(oldest_first, new_count))) return 0;
  max_of_logs_ = new_count;
  return 1;
}

void CEventLog::ApplyViewerChoice(int count_in_motion_events, int count_in_remote_connections,
                                  int max_of_logs) {
  SetCountInMotionEvents(count_in_motion_events);
  SetCountInRemoteConnections(count_in_remote_connections);
  std::lock_guard lock(mutex_);
  if (max_of_logs != max_of_logs_) Resize(max_of_logs_, max_of_logs);
}

int CEventLog::SaveSettings(const std::filesystem::path& settings_path) const {
  const int max_of_logs = MaxOfLogs();
  const int motion = CountInMotionEvents();
  const int connections = CountInRemoteConnections();
  const bool ok = halv::ini::EditProfile(settings_path, [&](halv::ini::IniDocument& ini) {
    ini.SetInt(kSection, "nMaxOfLogs", max_of_logs);
    ini.SetInt(kSection, "fCountInMotionEvents", motion);
    ini.SetInt(kSection, "fCountInRemoteConnections", connections);
  });
  return ok ? 1 : 0;
}

std::string CEventLog::ErrorText() const {
  std::lock_guard lock(mutex_);
  return error_text_;
}

std::filesystem::path CEventLog::LogPath() const {
  std::lock_guard lock(mutex_);
  return log_path_;
}

int CEventLog::MaxOfLogs() const {
  std::lock_guard lock(mutex_);
  return max_of_logs_;
}

void CEventLog::SetErrnoText(int err) {
  std::lock_guard lock(mutex_);
  error_text_ = std::generic_category().message(err);
}

void CEventLog::SetLookedUpError(std::string_view key, int id) {
  std::string text;
  if (const CLanguage* language = language_.load())
    text = language->LangText(key, id);
  else
    text = std::string(halv::FindStringText(halv::OstravaneStringTable(), id).value_or(""));
  std::lock_guard lock(mutex_);
  error_text_ = std::move(text);
}
