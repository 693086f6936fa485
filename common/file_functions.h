// Folders, paths and careful file handling shared by every program: making folders, splitting
// paths, the per-user data folder, the local address, and existence, deletion and renaming that
// never overwrite what they should not. Paths are Linux paths; a folder may end with '/' or not.
#pragma once

#include <span>
#include <string>
#include <string_view>

// 1 when `path` is a folder this user can write into (a probe file "kx%6d.tst" is created and
// removed again), or when it did not exist and was created (0700: for this user only); else 0.
int EnsureFolder(std::string_view path);

// Creates `path` with every missing parent (like mkdir -p, each new folder 0700) and checks the
// last folder with EnsureFolder. 1/0.
int MakePath(std::string_view path);

// The last IPv4 address of an interface that is up and not loopback, in dotted form. 1 when one was
// found; else 0 and `out` empty.
int GetLocalIpAddress(std::string& out);

// Splits at the last '/': the folder before it (without that '/', or "/" for a file in the root)
// and the file name after it. 0 when the path holds no '/' (the outputs are left alone).
int SplitPath(std::string_view path, std::string* folder, std::string* fileName);

// The per-user application-data folder ($XDG_DATA_HOME, else ~/.local/share) and 1. When no home
// can be found: 0 and an empty text; no folder is invented.
int GetAppDataFolder(std::string& out);

// 1 when `path` names a file (not a folder) that can be opened for reading; empty or missing: 0.
int FileExists(std::string_view path);

// Deletes the file when it is there. 1 when no file is left at `path` (deleted, or there was
// none); 0 when it exists and could not be deleted.
int DeleteIfExists(std::string_view path);

// Renames `oldPath` to `newPath` only when nothing exists at `newPath`; an existing target is
// never overwritten, even one that appears at the same moment. 1 done, 0 otherwise.
int RenameIfFree(std::string_view oldPath, std::string_view newPath);

namespace halv {

// folder + '/' + name, with exactly one '/' between them (an empty folder gives the name).
std::string JoinPath(std::string_view folder, std::string_view name);

}  // namespace halv
