// Content types of attachments by file extension: a few built-in types for the files the station
// itself sends, then the system's /etc/mime.types, else "application/octet-stream".
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace halv {

inline constexpr std::string_view kDefaultContentType = "application/octet-stream";
// A mime.types file larger than this is not read; longer lines are skipped.
inline constexpr size_t kMaxMimeTypesFileBytes = 4 * 1024 * 1024;
inline constexpr size_t kMaxMimeTypesLineBytes = 4096;

// Extension (lower case, without the dot) to content type.
using MimeTypeMap = std::map<std::string, std::string, std::less<>>;

// Parses the mime.types format: "type/subtype ext ext ..." per line, "#" comments. Lines whose type
// is not a well-formed "token/token", extensions that are not short names, and over-long lines are
// skipped; the first mention of an extension wins.
MimeTypeMap ParseMimeTypes(std::string_view text);

// Reads and parses a mime.types file; empty when it is missing, unreadable or too large.
MimeTypeMap LoadMimeTypesFile(const std::filesystem::path& path);

// The content type of a file name by its last extension (any case): the built-in table first, then
// `system_types`, else kDefaultContentType.
std::string ContentTypeForName(std::string_view file_name, const MimeTypeMap& system_types);

// The same with /etc/mime.types, read once per process.
std::string ContentTypeForName(std::string_view file_name);

}  // namespace halv
