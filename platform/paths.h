// Where things live: the program folder (the executable's own, holding skins, language files and
// the sibling programs), the per-user data folders and the per-user runtime folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace halv::paths {

// The folder of the running executable.
std::filesystem::path ProgramFolder();

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share, else the home folder of
// the passwd entry + /.local/share. None when no home can be found.
std::optional<std::filesystem::path> DataHome();

// DataHome()/name, created with its parents when missing (the leaf with mode 0700).
// Data folders are "halvorantis" for the station and the player and "lindqvar" for the viewer.
std::optional<std::filesystem::path> DataFolder(std::string_view name);

// The per-user runtime folder for sockets, locks and shared memory names:
// $XDG_RUNTIME_DIR/halvorantis, else /tmp/halvorantis-<uid>. Created with mode 0700; refused
// (none) when it exists but belongs to another user, is not a real folder, or cannot be made
// private.
std::optional<std::filesystem::path> RuntimeFolder();

// Makes `dir` exist as a folder owned by this user with mode 0700 (tightening the mode of our own
// folder when needed). False when it is a symlink, not a folder, or owned by someone else.
bool EnsurePrivateFolder(const std::filesystem::path& dir);

}  // namespace halv::paths
