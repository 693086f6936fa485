// The protected store for passwords kept in settings files (the access password, the mail and FTP
// passwords). Values are sealed with AES-256-GCM under a per-user key file, so the station, the
// viewer and the player of one user read each other's values, and nobody else reads them.
//
// Protected form: "PV1:" + base64(nonce(12) | ciphertext | tag(16)). It always fits an INI value
// (at most kMaxProtectedTextBytes), so a written value is never cut on its way to the file.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace halv {

inline constexpr std::string_view kProtectedPrefix = "PV1:";
// Longest text an INI value holds; the protected form never exceeds it.
inline constexpr size_t kMaxProtectedTextBytes = 259;
// Longest plain text whose protected form still fits kMaxProtectedTextBytes.
inline constexpr size_t kMaxProtectablePlainBytes = 161;

// 32 key bytes, wiped when they go out of scope.
class ProtectionKey {
 public:
  static constexpr size_t kSize = 32;
  ProtectionKey() = default;
  explicit ProtectionKey(std::span<const unsigned char, kSize> bytes);
  ~ProtectionKey();
  ProtectionKey(const ProtectionKey& other);
  ProtectionKey& operator=(const ProtectionKey& other);

  std::span<const unsigned char, kSize> bytes() const { return bytes_; }
  std::span<unsigned char, kSize> mutable_bytes() { return bytes_; }

 private:
  std::array<unsigned char, kSize> bytes_{};
};

enum class KeyFileError {
  kNone,
  kNoLocation,  // no data home, or the key folder is not a private folder of ours
  kNotOurs,     // not a regular file, or owned by another user
  kTooOpen,     // readable or writable by group or others
  kWrongSize,   // not exactly 32 bytes: left as it is, never replaced
  kIoError,     // could not be read, written or created
};

struct KeyFileResult {
  std::optional<ProtectionKey> key;
  KeyFileError error = KeyFileError::kNone;
};

// DataHome()/halvorantis/protect.key; none without a data home.
std::optional<std::filesystem::path> DefaultProtectionKeyPath();

// Reads the key file, or creates it with fresh random bytes when it does not exist. Processes
// racing to create it all end up with the one key that won. A key file that exists but is not
// fit (foreign, too open, wrong size) is reported and never overwritten.
KeyFileResult LoadOrCreateProtectionKey(const std::filesystem::path& keyFile);

// A short, secret-free description of a key-file error, for the log.
std::string_view KeyFileErrorText(KeyFileError error);

// Seals `plain` under `key` with a fresh random nonce. None when the plain text is longer than
// kMaxProtectablePlainBytes or the cipher fails.
std::optional<std::string> ProtectWithKey(const ProtectionKey& key, std::string_view plain);

// Opens a protected form made under `key`. None for anything else: another key, a changed byte,
// bad base64, a short or over-long text.
std::optional<std::string> UnprotectWithKey(const ProtectionKey& key, std::string_view text);

// The same with the user's key file (created on first use).
std::optional<std::string> ProtectText(std::string_view plain);
std::optional<std::string> UnprotectText(std::string_view text);

// True when `text` has the shape of a protected form (prefix, bounded length, strict base64 of at
// least a nonce and a tag). It says nothing about whether it opens.
bool IsProtectedForm(std::string_view text);

}  // namespace halv
