// Opening the files of the web folder for sending: only regular files that really lie inside the
// folder (symbolic links resolved), never a dot file, never the camera picture under another
// name, never a file too large to send.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "platform/unique_fd.h"
#include "tandrel/tandrel.h"

namespace tandrel {

// The largest file sent.
inline constexpr int64_t kMaxFileSize = 16 * 1024 * 1024;

struct OpenedFile {
  halv::UniqueFd fd;
  uint64_t size = 0;
};

// `relative` (already checked by FileOfRequestPath) in `folder`; no fd when it may not be sent.
OpenedFile OpenWebFile(const std::filesystem::path& folder, std::string_view relative);

// The camera picture, opened while `picture_lock` is held so that it is never met half-replaced.
// `missing` tells a picture that is not there (yet) from one that may not be sent.
OpenedFile OpenPicture(const std::filesystem::path& folder, std::mutex& picture_lock,
                       bool& missing);

}  // namespace tandrel
