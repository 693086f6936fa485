/*
 * Turns a file name within a folder into an open descriptor and its size, or an empty result when
 * a check fails. Both openers resolve the folder first, open with O_NOFOLLOW and end in Checked,
 * which inspects the descriptor itself, not the name. OpenWebFile also resolves the file and tests
 * the result, while OpenPicture leaves its fixed name unresolved, so a link there fails to open.
 */
#include "tandrel/web_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

namespace tandrel {
namespace {

std::string RealPath(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

// The descriptor when it is a regular file small enough to send.
OpenedFile Checked(halv::UniqueFd fd) {
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
      info.st_size > kMaxFileSize)
    return {};
  return OpenedFile{std::move(fd), static_cast<uint64_t>(info.st_size)};
}

}  // namespace

OpenedFile OpenWebFile(const std::filesystem::path& folder, std::string_view relative) {
  const std::string root = RealPath(folder.string());
  if (root.empty() || relative.empty()) return {};
  const std::string file = RealPath(root + "/" + std::string(relative));
  // With root /srv/web the prefix is /srv/web/, so /srv/web2/a does not match; a root of / already
  // ends in its slash.
  const std::string prefix = root == "/" ? root : root + "/";
  if (file.size() <= prefix.size() || !file.starts_with(prefix)) return {};
  // What the link resolved to must pass the same rules as the asked name.
  const std::string_view inside = std::string_view(file).substr(prefix.size());
  if (inside == kPictureName || inside.front() == '.' ||
      inside.find("/.") != std::string_view::npos)
    return {};
  return Checked(halv::UniqueFd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)));
}

OpenedFile OpenPicture(const std::filesystem::path& folder, std::mutex& picture_lock,
                       bool& missing) {
  const std::string root = RealPath(folder.string());
  // A folder that cannot be resolved counts as missing too, so the caller may wait for it.
  missing = true;
  if (root.empty()) return {};
  const std::string file = root + "/" + std::string(kPictureName);
  halv::UniqueFd fd;
  int error = 0;
  {
    std::lock_guard lock(picture_lock);
    fd.reset(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    // Copied at once, since later calls may change errno.
    error = errno;
  }
  missing = !fd.valid() && error == ENOENT;
  return Checked(std::move(fd));
}

}  // namespace tandrel
