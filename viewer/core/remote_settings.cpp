/*
 * Moves the viewer's settings between an ini document and plain members. Values are brought into
 * range when read and written as they stand. Load fills everything from one read of the file,
 * while the narrower load and save methods handle a single section. Those that write go through
 * ini::EditProfile and return 0 until Load has supplied a file path.
 */
#include "viewer/core/remote_settings.h"

#include <algorithm>
#include <utility>

#include "common/file_functions.h"
#include "common/stored_password.h"
#include "platform/ini_file.h"

namespace halv::lindqvar {

namespace {

constexpr std::string_view kPreference = "Preference";
constexpr std::string_view kHistory = "History";
constexpr std::string_view kAdvance = "Advance";

// Any non-zero number counts as set, so 2 and -1 both become 1.
int Flag(int value) { return value != 0 ? 1 : 0; }

// The fallback serves a missing key only; a number outside the range goes to the nearest limit. A
// stored nTimeout of 0 becomes 1, not the default 3.
int Clamped(const ini::IniDocument& doc, std::string_view key, int fallback, int lowest,
            int highest) {
  return std::clamp(doc.GetInt(kPreference, key, fallback), lowest, highest);
}

// A relative folder would depend on the directory the program was started from, so it is replaced
// like an empty one.
std::string StorageOrDefault(std::string value, const std::string& fallback) {
  if (value.empty() || !std::filesystem::path(value).is_absolute()) return fallback;
  return value;
}

}  // namespace

std::string DefaultStoragePath(const std::filesystem::path& data_folder) {
  return JoinPath(data_folder.string(), "records");
}

std::vector<std::string> ReadHistory(const ini::IniDocument& doc) {
  // Clamping comes before the conversion to size_t: a negative count would otherwise ask reserve
  // for an enormous size.
  const int count = std::clamp(doc.GetInt(kHistory, "NumOfHistory", 0), 0, kMaxHistory);
  std::vector<std::string> history;
  history.reserve(static_cast<std::size_t>(count));
  // Keys count from 1. A missing one gives an empty entry, so the list still has `count` entries.
  for (int i = 1; i <= count; ++i)
    history.push_back(doc.GetString(kHistory, "History" + std::to_string(i), ""));
  return history;
}

void WriteHistory(ini::IniDocument& doc, const std::vector<std::string>& history) {
  // A longer list is cut at its end, which holds the newest entries. AddHistoryEntry trims from
  // the front instead, so lists that went through it lose nothing here.
  const std::size_t count = std::min(history.size(), static_cast<std::size_t>(kMaxHistory));
  doc.SetInt(kHistory, "NumOfHistory", static_cast<int>(count));
  for (std::size_t i = 0; i < count; ++i)
    doc.Set(kHistory, "History" + std::to_string(i + 1), history[i]);
}

bool AddHistoryEntry(std::vector<std::string>& history, std::string_view entry) {
  // A repeated server keeps its old place and is not moved to the newest end, so it can still be
  // the next one dropped.
  if (std::find(history.begin(), history.end(), entry) != history.end()) return false;
  while (history.size() >= static_cast<std::size_t>(kMaxHistory)) history.erase(history.begin());
  history.emplace_back(entry);
  return true;
}

// The host is expected without brackets, as SplitHostPort returns it; a colon in it decides
// whether they are added, which keeps the port separable.
std::string FormatHostPort(std::string_view host, int port) {
  std::string out;
  if (host.find(':') != std::string_view::npos) {
    out.append("[").append(host).append("]");
  } else {
    out.append(host);
  }
  return out.append(":").append(std::to_string(port));
}

HostPortText SplitHostPort(std::string_view entry) {
  if (entry.starts_with('[')) {
    const std::size_t close = entry.find(']');
    if (close != std::string_view::npos) {
      std::string_view rest = entry.substr(close + 1);
      if (rest.starts_with(':')) rest.remove_prefix(1);
      // For "[::1]:81" the bracket closes at 4, so three characters from 1 give "::1" and the rest
      // gives "81". With nothing after the bracket the port is empty; an entry whose bracket never
      // closes is split at its first colon below.
      return {std::string(entry.substr(1, close - 1)), std::string(rest)};
    }
  }
  const std::size_t colon = entry.find(':');
  if (colon == std::string_view::npos) return {"", std::string(entry)};
  return {std::string(entry.substr(0, colon)), std::string(entry.substr(colon + 1))};
}

// The fresh AdvanceValues supplies each fallback, so the defaults are kept only in the struct.
AdvanceValues ReadAdvance(const ini::IniDocument& doc) {
  AdvanceValues v;
  v.m_nVideoSize = Flag(doc.GetInt(kAdvance, "m_nVideoSize", v.m_nVideoSize));
  v.m_nVQuality =
      std::clamp(doc.GetInt(kAdvance, "m_nVQuality", v.m_nVQuality), kQualityBest, kQualityWorst);
  v.m_nFrameRate = doc.GetInt(kAdvance, "m_nFrameRate", v.m_nFrameRate);
  return v;
}

void WriteAdvance(ini::IniDocument& doc, const AdvanceValues& values) {
  doc.SetInt(kAdvance, "m_nVideoSize", values.m_nVideoSize);
  doc.SetInt(kAdvance, "m_nVQuality", values.m_nVQuality);
  doc.SetInt(kAdvance, "m_nFrameRate", values.m_nFrameRate);
}

std::string ReadMaskData(std::string_view stored) {
  return ReadStoredPassword(stored, "MaskData", OldPasswordForm::kScrambled);
}

// Can be called again: fallbacks come from a fresh object, not from the current members, so a key
// missing from the new file does not keep its earlier value.
void CRemoteSettings::Load(const std::filesystem::path& settings_file,
                           const std::filesystem::path& data_folder) {
  settings_file_ = settings_file;
  default_storage_ = DefaultStoragePath(data_folder);
  const ini::IniDocument doc = ini::ReadProfile(settings_file);
  const CRemoteSettings d;  // the defaults

  bAlarm = Flag(doc.GetInt(kPreference, "bAlarm", d.bAlarm));
  sAlarmFile = doc.GetString(kPreference, "sAlarmFile", d.sAlarmFile);
  fHasMask = Flag(doc.GetInt(kPreference, "fHasMask", d.fHasMask));
  password_ = ReadMaskData(doc.GetString(kPreference, "MaskData", ""));
  nMinFreeSpace =
      Clamped(doc, "nMinFreeSpace", d.nMinFreeSpace, kMinFreeSpaceLowest, kMinFreeSpaceHighest);
  // default_storage_ must be set before this. The empty fallback sends a missing key down the same
  // path as an empty one.
  sStoragePath = StorageOrDefault(doc.GetString(kPreference, "sStoragePath", ""), default_storage_);
  nFileLength = Clamped(doc, "nFileLength", d.nFileLength, kFileLengthLowest, kFileLengthHighest);
  nTimeout = Clamped(doc, "nTimeout", d.nTimeout, kTimeoutLowest, kTimeoutHighest);
  fShowUp = Flag(doc.GetInt(kPreference, "fShowUp", d.fShowUp));
  sIP = doc.GetString(kPreference, "sIP", d.sIP);
  nPort = doc.GetInt(kPreference, "nPort", d.nPort);
  // Unlike the clamped numbers, a port out of range returns to the default: 70000 becomes 81, not
  // 65535.
  if (nPort < kPortLowest || nPort > kPortHighest) nPort = d.nPort;
  bRecycle = Flag(doc.GetInt(kPreference, "bRecycle", d.bRecycle));
  nRecordType = Flag(doc.GetInt(kPreference, "nRecordType", d.nRecordType));
  fDisplayEventOnly = Flag(doc.GetInt(kPreference, "fDisplayEventOnly", d.fDisplayEventOnly));

  advance = ReadAdvance(doc);
  history = ReadHistory(doc);
}

// Covers [Preference] only. Changes to `advance` or `history` are not written here and need
// SaveAdvance or AddHistory.
int CRemoteSettings::Save() const {
  if (settings_file_.empty()) return 0;
  const bool done = ini::EditProfile(settings_file_, [this](ini::IniDocument& doc) {
    doc.SetInt(kPreference, "bAlarm", bAlarm);
    doc.Set(kPreference, "sAlarmFile", sAlarmFile);
    doc.SetInt(kPreference, "fHasMask", fHasMask);
    doc.SetInt(kPreference, "nMinFreeSpace", nMinFreeSpace);
    doc.Set(kPreference, "sStoragePath", sStoragePath);
    doc.SetInt(kPreference, "nFileLength", nFileLength);
    doc.SetInt(kPreference, "nTimeout", nTimeout);
    doc.SetInt(kPreference, "fShowUp", fShowUp);
    doc.Set(kPreference, "sIP", sIP);
    doc.SetInt(kPreference, "nPort", nPort);
    doc.SetInt(kPreference, "bRecycle", bRecycle);
    doc.SetInt(kPreference, "nRecordType", nRecordType);
    doc.SetInt(kPreference, "fDisplayEventOnly", fDisplayEventOnly);
  });
  return done ? 1 : 0;
}

void CRemoteSettings::LoadAdvance() {
  // Without a file the current values stay as they are, and LoadHistory behaves the same way.
  if (!settings_file_.empty()) advance = ReadAdvance(ini::ReadProfile(settings_file_));
}

int CRemoteSettings::SaveAdvance() const {
  if (settings_file_.empty()) return 0;
  return ini::EditProfile(settings_file_,
                          [this](ini::IniDocument& doc) { WriteAdvance(doc, advance); })
             ? 1
             : 0;
}

void CRemoteSettings::LoadHistory() {
  if (!settings_file_.empty()) history = ReadHistory(ini::ReadProfile(settings_file_));
}

int CRemoteSettings::AddHistory(std::string_view entry) {
  if (settings_file_.empty()) return 0;
  std::vector<std::string> list;
  const bool done = ini::EditProfile(settings_file_, [&](ini::IniDocument& doc) {
    // The list is read inside the edit, not taken from `history`, so entries written to the file
    // since the last load are kept.
    list = ReadHistory(doc);
    AddHistoryEntry(list, entry);
    WriteHistory(doc, list);
  });
  if (!done) return 0;
  // Replaced only after the write succeeded, so a failure leaves the list in memory as it was. An
  // entry already present also returns 1.
  history = std::move(list);
  return 1;
}

RemotePreferencesValues CRemoteSettings::PreferencesValues() const {
  // The values are matched by position and must follow the member order of
  // RemotePreferencesValues. Swapping two neighbouring ints, such as nTimeout and nFileLength,
  // would still compile.
  return {bAlarm,      sAlarmFile,  nMinFreeSpace, sStoragePath, nTimeout,
          nFileLength, nRecordType, bRecycle,      fShowUp};
}

PreferencesChanges CRemoteSettings::StorePreferences(const RemotePreferencesValues& values) {
  PreferencesChanges changes;
  // The comparisons must come before the assignments below, or no difference would be found.
  changes.min_free_space = values.nMinFreeSpace != nMinFreeSpace;
  changes.storage_folder = values.sStoragePath != sStoragePath;
  changes.recording = values.nFileLength != nFileLength || values.nRecordType != nRecordType ||
                      values.bRecycle != bRecycle;
  bAlarm = values.bAlarm;
  sAlarmFile = values.sAlarmFile;
  nMinFreeSpace = values.nMinFreeSpace;
  sStoragePath = values.sStoragePath;
  nTimeout = values.nTimeout;
  nFileLength = values.nFileLength;
  nRecordType = values.nRecordType;
  bRecycle = values.bRecycle;
  fShowUp = values.fShowUp;
  // Saved last, so the file gets the new values. If saving fails, the members keep them and the
  // change flags still hold; only `saved` is false.
  changes.saved = Save() == 1;
  return changes;
}

}  // namespace halv::lindqvar
