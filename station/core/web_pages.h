// The web pages the station serves: installed beside the program (its "Web" folder, read-only for
// a normal user), served from the web folder the station can write to (where it also writes the
// camera picture). At start the station brings the web folder's pages up to date.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace halv {

struct WebPagesCopy {
  std::vector<std::string> copied;  // the names brought in, sorted
  std::vector<std::string> errors;  // one line per file or folder that could not be handled
};

// Copies the regular files of `installed` (not its sub-folders, not links, no name starting with
// a dot, never the camera picture) into `web_folder`, made when missing, where the file there is
// missing or older. Each copy is written under a temporary name and renamed into place, so a client
// never gets half a page and a link planted under a page's name is replaced, not written
// through; it keeps the installed file's time, so an unchanged page is not copied again.
WebPagesCopy InstallWebPages(const std::filesystem::path& installed,
                             const std::filesystem::path& web_folder);

}  // namespace halv
