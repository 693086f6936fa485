// CLogFile: the one technical log of a program ("Ostravane.Log", "Lindqvar.Log", ...). Every
// object writes into the same file through program-wide state, so any class may derive from it
// to log. Lines are "%Y-%m-%d %H:%M:%S - " + text + CR LF in local time; at 100 lines the file is
// moved to its path + "1" (replacing an older one) and started anew. The files are created 0600.
#pragma once

#include <filesystem>
#include <string_view>

class CLogFile {
 public:
  // Lines a file holds before it is rotated.
  static constexpr int kMaxLines = 100;

  CLogFile() = default;
  virtual ~CLogFile() = default;
  CLogFile(const CLogFile&) = default;
  CLogFile& operator=(const CLogFile&) = default;

  // Starts logging into `path` (disabled until Enable): counts its lines, creates it empty when it
  // is missing, and rotates it at once when it already holds 100 lines or more. An empty path
  // turns logging off.
  static void Open(const std::filesystem::path& path = {});
  static void Enable(bool enable);
  // Appends one line when enabled. A file deleted behind the program's back is not recreated; the
  // line is lost.
  static void Write(std::string_view text);
  // Moves the current lines to path + "1" and empties the log.
  static void Rotate();
  // CR LF pairs in the file (0 when there is no file).
  static int CountLines();
  // Stops logging. Safe while other threads write: they find logging off.
  static void Close();
};
