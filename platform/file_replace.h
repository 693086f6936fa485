// Replacing a file's contents so that a reader, a crash or a full disk only ever leaves the old
// file or the whole new one: write a temporary file beside it, flush it to disk, rename it over
// the old one, flush the folder. Settings, indexes, bitmaps and pictures are all saved this way.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace halv {

// Temporary files are named <file> + kReplaceTempInfix + six random characters, so a writer that
// holds the file's lock can recognise and remove the leftovers of one that died.
inline constexpr std::string_view kReplaceTempInfix = ".tmp.";

struct ReplaceOptions {
  // Mode of a file that did not exist, set exactly whatever the umask says: private unless a
  // caller asks otherwise; none gives what a plain create gives (0666 less the umask).
  std::optional<mode_t> newFileMode = 0600;
  // An existing file keeps its permission bits (else the new-file mode applies to it too).
  bool keepExistingMode = true;
  // Runs after the temporary file is complete and flushed, just before the rename: a seam for
  // tests that kill the writer at the worst moment.
  std::function<void()> beforeRename;
};

// False on any failure; the old file is then untouched and no temporary file is left behind.
bool ReplaceFileContents(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                         const ReplaceOptions& options = {});
inline bool ReplaceFileContents(const std::filesystem::path& path, std::string_view bytes,
                                const ReplaceOptions& options = {}) {
  return ReplaceFileContents(
      path, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), options);
}

// Flushes a folder's entries (a rename or link in it) to disk; errors are ignored, since the data
// itself is already safe by then.
void SyncFolder(const std::filesystem::path& dir);

}  // namespace halv
