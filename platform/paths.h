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

// Why a folder was not taken as a private one.
enum class FolderRefusal {
  kNone,          // taken
  kCannotMake,    // it could not be made, or (a symlink) its target does not exist
  kNotAFolder,    // something else is there
  kSymlink,       // a symlink where none is followed
  kOtherOwner,    // it (or, for a symlink, the link or its target) belongs to another user
  kOpenToOthers,  // group or others may write into it
};

// The refusal as the end of a sentence ("is owned by another user"); empty for kNone.
std::string_view FolderRefusalText(FolderRefusal why);

enum class Symlinks { kRefuse, kFollowOwned };

// Makes `dir` exist as a folder owned by this user that nobody else may write into (a new one
// with mode 0700; the read and search bits of an existing real folder are taken away). With
// kFollowOwned a symlink placed by this user (or root) is followed and its target is checked
// instead: it must be a folder of this user that group and others cannot write; its mode is
// left as the user set it. kNone when the folder may be used.
FolderRefusal MakePrivateFolder(const std::filesystem::path& dir, Symlinks symlinks);

// The per-user runtime folder for sockets and locks, where the programs of the suite meet:
// $XDG_RUNTIME_DIR/halvorantis, else /tmp/halvorantis-<uid>. When that one is refused (another
// user made it first, it is open to others, a symlink or not a folder), every program takes
// DataFolder("halvorantis")/run instead, which nobody else can make first. `folder` is none when
// neither can be used; `refused` and `why` say why the first choice was not taken.
struct RuntimeFolderChoice {
  std::optional<std::filesystem::path> folder;
  std::filesystem::path refused;
  FolderRefusal why = FolderRefusal::kNone;
};
RuntimeFolderChoice ChooseRuntimeFolder();

// ChooseRuntimeFolder().folder.
std::optional<std::filesystem::path> RuntimeFolder();

}  // namespace halv::paths
