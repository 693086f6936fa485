// CRemoteSettings: the viewer's settings file. [Preference] holds the viewer's own keys (storage,
// recording, alarm, connection, the program lock), [Advance] the stream parameters asked from the
// server, [History] the Connect dialog's quick list of servers. [Snap] is read and written by
// ui_common/snap_settings.h. Reading never fails: a missing file or key gives the default, a value
// outside what the dialogs accept is brought into their range.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halv::ini {
class IniDocument;
}

namespace halv::lindqvar {

// The ranges the dialogs accept; values read from the file are clamped to them.
inline constexpr int kPortLowest = 0;
inline constexpr int kPortHighest = 65535;
inline constexpr int kTimeoutLowest = 1;  // seconds
inline constexpr int kTimeoutHighest = 300;
inline constexpr int kMinFreeSpaceLowest = 300;  // MB (the label says 400; 300 is accepted)
inline constexpr int kMinFreeSpaceHighest = 256000;
inline constexpr int kFileLengthLowest = 5;  // minutes
inline constexpr int kFileLengthHighest = 60;
inline constexpr int kQualityBest = 1;
inline constexpr int kQualityWorst = 12;
// Longest host, folder and alarm-file texts the dialogs take, in characters.
inline constexpr std::size_t kMaxFieldChars = 256;
// Entries of the quick list kept in [History].
inline constexpr int kMaxHistory = 20;
// The frame rates the Advanced Settings dialog offers, in list order.
inline constexpr std::array<int, 9> kFrameRates = {15, 12, 10, 8, 5, 4, 3, 2, 1};

inline constexpr int kRecordRoundTheClock = 0;
inline constexpr int kRecordEvents = 1;

// [Advance]: the stream parameters, which become the viewer's StreamParams when it connects.
struct AdvanceValues {
  int m_nVideoSize = 0;  // 0 full size, 1 half size
  int m_nVQuality = 7;   // 1 (best) to 12
  int m_nFrameRate = 5;  // frames a second; a rate the list does not offer is kept as it is
  friend bool operator==(const AdvanceValues&, const AdvanceValues&) = default;
};

// What the Preferences dialog shows and gives back.
struct RemotePreferencesValues {
  int bAlarm = 0;
  std::string sAlarmFile;
  int nMinFreeSpace = 1024;
  std::string sStoragePath;
  int nTimeout = 3;
  int nFileLength = 5;
  int nRecordType = kRecordRoundTheClock;
  int bRecycle = 1;
  int fShowUp = 0;
  friend bool operator==(const RemotePreferencesValues&, const RemotePreferencesValues&) = default;
};

// What changed when the Preferences dialog's values were stored, for the storage and the client.
struct PreferencesChanges {
  bool min_free_space = false;
  bool storage_folder = false;  // compared exactly: folder names differing in case are different
  bool recording = false;       // file length, record mode or recycling
  bool saved = false;           // the settings file was written
};

// A server of the quick list split into the Connect dialog's two texts.
struct HostPortText {
  std::string host;
  std::string port;
  friend bool operator==(const HostPortText&, const HostPortText&) = default;
};

// Data folder + "/records".
std::string DefaultStoragePath(const std::filesystem::path& data_folder);

// The quick list as [History] holds it, oldest first: NumOfHistory entries (at most 20).
std::vector<std::string> ReadHistory(const ini::IniDocument& doc);
// Writes NumOfHistory and History1..History<n>; names beyond n are left alone (never read).
void WriteHistory(ini::IniDocument& doc, const std::vector<std::string>& history);
// Adds `entry` as the newest: an entry equal to it (exactly) leaves the list as it is; a full
// list drops its oldest. True when the list changed.
bool AddHistoryEntry(std::vector<std::string>& history, std::string_view entry);

// "host:port"; a host with a ':' (an IPv6 literal) in brackets: "[::1]:81".
std::string FormatHostPort(std::string_view host, int port);
// Splits a quick-list entry: "[literal]:port" gives the literal without its brackets; anything
// else splits at the first ':' (no ':' at all: empty host, the whole text as the port).
HostPortText SplitHostPort(std::string_view entry);

// [Advance] read with its defaults, the quality clamped to 1..12 and the size to 0 or 1.
AdvanceValues ReadAdvance(const ini::IniDocument& doc);
void WriteAdvance(ini::IniDocument& doc, const AdvanceValues& values);

// MaskData in plain text: the protected form of this user's store or the old scrambled form;
// anything else (a protected form that does not open, garbage) is empty, logged by key name only.
std::string ReadMaskData(std::string_view stored);

class CRemoteSettings {
 public:
  // Reads [Preference], [Advance] and [History]; keeps the file for Save. `data_folder` gives the
  // default storage folder, taken also for an empty or relative sStoragePath.
  void Load(const std::filesystem::path& settings_file, const std::filesystem::path& data_folder);
  // Writes [Preference] ("%d" for numbers) in one locked change that leaves every other key as it
  // is. fHasMask is written back, MaskData never (the viewer does not change the password, and so
  // never writes it in any form). 1 done; 0 without a file (before Load) or when it failed.
  int Save() const;

  // [Advance] read again from the file into `advance` / written from it.
  void LoadAdvance();
  int SaveAdvance() const;
  // [History] read again from the file into `history`.
  void LoadHistory();
  // Adds `entry` to the quick list of the file as it is now and writes [History] back (unchanged
  // bytes for an entry already there); `history` follows the file. 1 done, 0 failed.
  int AddHistory(std::string_view entry);

  RemotePreferencesValues PreferencesValues() const;
  // Stores the dialog's values (after its OK), says what changed and saves the settings.
  PreferencesChanges StorePreferences(const RemotePreferencesValues& values);

  const std::filesystem::path& SettingsFile() const { return settings_file_; }
  const std::string& DefaultStorage() const { return default_storage_; }
  // The program lock's password in plain text.
  const std::string& Password() const { return password_; }

  // [Preference], with the defaults of a missing file.
  int bAlarm = 0;
  std::string sAlarmFile;
  int fHasMask = 0;
  int nMinFreeSpace = 1024;
  std::string sStoragePath;
  int nFileLength = 5;
  int nTimeout = 3;
  int fShowUp = 0;
  std::string sIP = "127.0.0.1";
  int nPort = 81;
  int bRecycle = 1;
  int nRecordType = kRecordRoundTheClock;
  int fDisplayEventOnly = 0;

  AdvanceValues advance;
  std::vector<std::string> history;  // oldest first, as [History] holds it

 private:
  std::filesystem::path settings_file_;
  std::string default_storage_;
  std::string password_;
};

}  // namespace halv::lindqvar
