/*
 * Maps a file name to a content type by its last extension. The lookup asks the built-in table
 * first, then a parsed map, and falls back to the default type; the one-argument form supplies a
 * map loaded from /etc/mime.types on its first call. Loading reads a bounded regular file whole
 * and hands the text to the parser, which drops whatever does not pass its checks, so a damaged
 * table loses entries but raises no error.
 */
#include "station/notify/mime_types.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <utility>

#include "platform/unique_fd.h"

namespace halv {

namespace {

constexpr size_t kMaxExtensionBytes = 32;
constexpr size_t kMaxTypeBytes = 127;

// The types of the files the station attaches, so they never depend on the system's table.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kBuiltIn{{
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"bmp", "image/bmp"},
    {"png", "image/png"},
    {"avi", "video/x-msvideo"},
    {"txt", "text/plain"},
    {"log", "text/plain"},
}};

bool IsTokenChar(unsigned char c) {
  // RFC 2045 token characters, without the tspecials.
  return c > 32 && c < 127 &&
         std::string_view("()<>@,;:\\\"/[]?=").find(static_cast<char>(c)) == std::string_view::npos;
}

bool IsContentType(std::string_view type) {
  if (type.empty() || type.size() > kMaxTypeBytes) return false;
  const size_t slash = type.find('/');
  // Something must stand on both sides of the slash: "text/" and "/plain" fail here. A second
  // slash, as in "a/b/c", fails in the loop below, since '/' is no token character.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == type.size()) return false;
  for (size_t i = 0; i < type.size(); ++i) {
    if (i == slash) continue;
    if (!IsTokenChar(static_cast<unsigned char>(type[i]))) return false;
  }
  return true;
}

bool IsExtension(std::string_view ext) {
  if (ext.empty() || ext.size() > kMaxExtensionBytes) return false;
  return std::all_of(ext.begin(), ext.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '+' || c == '-' || c == '_' || c == '.';
  });
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

MimeTypeMap ParseMimeTypes(std::string_view text) {
  MimeTypeMap map;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // A last line without '\n' puts pos one past the size, which ends the loop.
    pos = end + 1;
    if (line.size() > kMaxMimeTypesLineBytes) continue;
    if (const size_t hash = line.find('#'); hash != std::string_view::npos)
      line = line.substr(0, hash);
    std::string type;
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
      const size_t start = i;
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
      if (start == i) break;
      const std::string_view word = line.substr(start, i - start);
      // The first word must be the type: a bad one drops the whole line, while a bad extension
      // after it drops only itself.
      if (type.empty()) {
        if (!IsContentType(word)) break;
        type = Lower(word);
      } else if (IsExtension(word)) {
        map.try_emplace(Lower(word), type);
      }
    }
  }
  return map;
}

MimeTypeMap LoadMimeTypesFile(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return {};
  struct stat st {};
  // The checks run on the open descriptor, so they hold for the very file that is read, even if
  // the path is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<unsigned long long>(st.st_size) > kMaxMimeTypesFileBytes)
    return {};
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    // An early end of file or a read error keeps what has arrived; the resize below cuts off the
    // unused zero bytes.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  return ParseMimeTypes(text);
}

std::string ContentTypeForName(std::string_view file_name, const MimeTypeMap& system_types) {
  // Without this cut, "a.d/readme" would give the extension "d/readme".
  if (const size_t slash = file_name.find_last_of('/'); slash != std::string_view::npos)
    file_name.remove_prefix(slash + 1);
  const size_t dot = file_name.find_last_of('.');
  if (dot == std::string_view::npos || dot + 1 == file_name.size())
    return std::string(kDefaultContentType);
  const std::string ext = Lower(file_name.substr(dot + 1));
  for (const auto& [e, type] : kBuiltIn)
    if (e == ext) return std::string(type);
  if (auto it = system_types.find(ext); it != system_types.end()) return it->second;
  return std::string(kDefaultContentType);
}

std::string ContentTypeForName(std::string_view file_name) {
  // The initialisation runs once even when several threads call first. A load that failed stays an
  // empty map, and later changes to the file are not seen until the process restarts.
  static const MimeTypeMap system_types = LoadMimeTypesFile("/etc/mime.types");
  return ContentTypeForName(file_name, system_types);
}

}  // namespace halv
