// Free space of the volume holding a path, as the storage check and the recording settings need
// it: the bytes this user may still write (the reserve kept for root not counted).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace halv {

// Bytes available to this user on the volume of `path`; none when the path does not exist or
// the volume cannot be asked.
std::optional<uint64_t> FreeDiskBytes(const std::filesystem::path& path);

// The same in whole megabytes of 1048576 bytes, rounded down.
std::optional<uint64_t> FreeDiskMegabytes(const std::filesystem::path& path);

}  // namespace halv
