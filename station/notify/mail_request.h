// One notification mail as the station composes it, and its file in the mail queue's folder.
//
// A request that waits or is being retried lives on disk as <queue>/<sequence>.mail, its pictures
// as JPEG files in the folder <queue>/<sequence>/ beside it. The pictures keep the names the mail
// shows ("%Y%m%d-%H%M%S.jpg"); the per-request folder keeps two mails whose pictures were taken
// in the same seconds apart.
//
// The file is text, every field length-prefixed so that any byte may appear in a value:
//   "HALVMAIL 1\n"
//   then, in this order, each field as <decimal byte count> ":" <bytes> "\n":
//     attempts, sender name, from, recipient count, recipient name, recipient address, subject,
//     body, picture size, picture count, then one field per picture name.
// Numbers are written in decimal inside their field. The loader checks every count against a
// limit and against the bytes left before it reads, refuses a picture name that could leave the
// request's folder, and refuses anything after the last field. No password is ever stored: the
// queue takes the account from its settings when it sends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halv {

inline constexpr int kMailMaxPictures = 5;
// Limits of one field on disk and in a request the queue accepts.
inline constexpr size_t kMailMaxTextBytes = 1024;  // names, addresses, subject
inline constexpr size_t kMailMaxBodyBytes = 16 * 1024;
inline constexpr size_t kMailMaxFileBytes = 64 * 1024;

class CMailRequest {
 public:
  std::string sender_name;  // display name of the From address
  std::string from;         // sender address
  int32_t recipient_count = 0;
  std::string recipient_name;
  std::string recipient_address;  // one address, or several separated by ";" or ","
  std::string subject;
  std::string body;
  // Pictures to take (0 to 5); once taken, the names actually stored.
  int32_t picture_count = 0;
  std::vector<std::string> picture_names;
  std::filesystem::path folder;  // where the pictures are; set by the queue
  int32_t picture_size = 0;      // 0 the frame's own size, 1 320 x 240, 2 160 x 120, 3 80 x 60
  // Delivery attempts that failed for a passing reason so far.
  int32_t attempts = 0;

  friend bool operator==(const CMailRequest&, const CMailRequest&) = default;
};

// The file form of `request` (its folder is not stored: it is the file's sibling folder).
std::string SerializeMailRequest(const CMailRequest& request);
// The request of a file's bytes; none when anything is malformed or out of its limits.
std::optional<CMailRequest> ParseMailRequest(std::span<const uint8_t> bytes);

// A picture name the queue accepts: a plain file name ending in ".jpg", no separator, no "..".
bool IsSafePictureName(std::string_view name);

// <queue>/<sequence>.mail and <queue>/<sequence>/ for a request's sequence number.
std::filesystem::path MailRequestFile(const std::filesystem::path& queue_folder, uint64_t sequence);
std::filesystem::path MailPictureFolder(const std::filesystem::path& queue_folder,
                                        uint64_t sequence);
// The sequence number of a request file's name; none for any other name.
std::optional<uint64_t> MailRequestSequence(const std::filesystem::path& file);

}  // namespace halv
