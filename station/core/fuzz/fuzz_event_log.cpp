// Opens arbitrary bytes as Log.Dat and checks what the event log makes of them: either the file is
// refused (too short for its header: deleted, log off) or it is left as a sound ring of the
// configured size, every slot empty or a record, whose read pass yields whole records with UTF-8
// texts, and a write lands in the slot after the newest. Input: one byte choosing the ring size
// and flags, then the file.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "station/core/event_log.h"
#include "station/core/log_record.h"
#include "station/core/station_ports.h"

namespace {

namespace fs = std::filesystem;

void Check(bool condition) {
  if (!condition) std::abort();
}

// One private folder for the whole run, removed at exit.
struct Folder {
  Folder() {
    std::string tmpl = (fs::temp_directory_path() / "halv-fuzz-eventlog-XXXXXX").string();
    Check(::mkdtemp(tmpl.data()) != nullptr);
    path = tmpl;
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int32_t HeaderOf(const std::string& file) {
  Check(file.size() >= 4);
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(file[static_cast<size_t>(i)]);
  return static_cast<int32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                              (static_cast<uint32_t>(bytes[3]) << 24));
}

bool SlotEmpty(const std::string& file, int slot) {
  const size_t at = halv::LogSlotOffset(static_cast<uint64_t>(slot));
  return file.compare(at, 4, std::string(4, '\0')) == 0;
}

// A slot as any reader of the format takes it: empty (time 0), or a record of one of the four
// types whose text ends inside its field.
bool SlotSound(const std::string& file, int slot) {
  const size_t at = halv::LogSlotOffset(static_cast<uint64_t>(slot));
  if (SlotEmpty(file, slot)) return true;
  const int32_t type = HeaderOf(file.substr(at + 4, 4));
  return type >= 0 && type <= 3 && file.find('\0', at + 8) < at + 8 + halv::kLogTextField;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Folder folder;
  if (size < 1) return 0;
  const int max_of_logs = (data[0] & 1) ? 150 : 100;
  const fs::path ini = folder.path / "halvorantis.ini";
  const fs::path dat = folder.path / "Log.Dat";
  {
    std::ofstream out(ini, std::ios::binary | std::ios::trunc);
    out << "[Log]\nnMaxOfLogs=" << max_of_logs << "\nfCountInMotionEvents=" << ((data[0] >> 1) & 1)
        << "\n";
  }
  {
    std::ofstream out(dat, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }

  CEventLog log([] { return std::time_t{1'150'000'000}; });
  if (!log.Open(ini, folder.path)) {
    Check(size - 1 < halv::kLogHeaderBytes && !fs::exists(dat) && log.IsDisabled());
    Check(log.Write(halv::LOG_OPERATION, "x") == 0 && log.BeginRead() == 0);
    return 0;
  }

  const std::string file = ReadAll(dat);
  Check(file.size() == halv::LogFileBytes(static_cast<uint64_t>(max_of_logs)));
  const int32_t header = HeaderOf(file);
  Check(header >= -1 && header < max_of_logs);
  Check(!fs::exists(folder.path / "Log.Dat1"));
  for (int i = 0; i < max_of_logs; ++i) Check(SlotSound(file, i));

  int count = 0;
  Check(log.BeginRead() == 1);
  LogRecord record;
  while (log.ReadNext(record)) {
    Check(record.time != 0 && halv::IsValidUtf8(record.text));
    ++count;
  }
  log.EndRead();
  Check(count <= max_of_logs && log.CountRecords() == count);

  const int slot = (header == -1 || header + 1 >= max_of_logs) ? 0 : header + 1;
  const bool filled = !SlotEmpty(file, slot);
  Check(log.Write(halv::LOG_OPTION, "Modify the motion detection area.") == 1);
  const std::string after = ReadAll(dat);
  Check(after.size() == file.size() && HeaderOf(after) == slot);
  Check(log.CountRecords() == count + (filled ? 0 : 1));
  return 0;
}
